// The file save: every written file read back with OpenCV's reader and
// compared byte for byte (JPEG within a tolerance), and every refusal or
// failed write gives false without leaving a file.
#include "ColourTestSupport.h"

#include "CFileSave.h"
#include "CKQFColorGimpParams.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace ovra {
namespace {

using namespace PixelFormat;

// Each call builds its own CFileSave and params, so no state passes from one save to the next. The
// EXPECT does not stop the helper: if the path is not accepted, the test is marked failed and
// Execute still runs and gives its result.
bool Save(const IImageBitmap& image, const std::string& path)
{
    CFileSave save;
    CFileSaveParams params;
    EXPECT_TRUE(params.SetStringNodeValue("FilePath", path));
    return save.Execute(&image, nullptr, &params, nullptr);
}

// The expected matrix of an image: rows of pixel bytes, channels as stored
// (BGR order in the file's matrix).
cv::Mat Expected(const IImageBitmap& image, int matType, bool swapRgb)
{
    cv::Mat m(static_cast<int>(image.GetSizeY()), static_cast<int>(image.GetSizeX()), matType);
    // Copies row by row, and only the pixel bytes of each row, so padding at the end of an image
    // line never enters the expected matrix.
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(m.ptr(y), image.GetRawData(y), m.cols * m.elemSize());
    // Needs at least three channels, because it exchanges the first and third sample of each
    // pixel. A fourth channel, alpha, stays where it is.
    if (swapRgb) {
        const int channels = m.channels();
        const size_t sample = m.elemSize1();
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                uint8_t* p = m.ptr(y) + (x * channels) * sample;
                // Swapping byte by byte serves both depths: with 16-bit samples, bytes 0 and 1
                // change places with bytes 4 and 5, which keeps the byte order inside each sample.
                for (size_t b = 0; b < sample; ++b)
                    std::swap(p[b], p[2 * sample + b]);
            }
    }
    return m;
}

bool Identical(const cv::Mat& a, const cv::Mat& b)
{
    // This comes before the row loop so that memcmp never runs past the smaller matrix. It also
    // catches an unreadable file, for which imread returns an empty matrix whose size does not
    // match.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

// One row of the round-trip table: the pixel type to save, the extension that picks the format,
// and the matrix type the reader must return.
struct SRoundTrip
{
    const char* name;
    uint32_t type;
    const char* extension;
    int matType;
    // True for types stored red first, since OpenCV returns blue first.
    bool swap;
    // Any non-zero value has the same effect in the loop below: the top four bits of each sample
    // are cleared, which gives the 4095 of the 12-bit rows.
    uint16_t sampleLimit; // 16-bit samples masked to this (0: no masking)
    // An odd width gives rows that are not a multiple of four bytes: 13 RGB8 pixels take 39 bytes,
    // which BMP must pad to 40.
    uint32_t width = 13;
    uint32_t height = 7;
};

TEST(FileSave, FilesReadBackExactly)
{
    const SRoundTrip cases[] = {
        {"Mono8 png", Mono8, ".png", CV_8UC1, false, 0},
        {"Mono8 bmp", Mono8, ".bmp", CV_8UC1, false, 0},
        {"Mono8 tif", Mono8, ".tif", CV_8UC1, false, 0},
        {"BayerRG8 tiff", BayerRG8, ".tiff", CV_8UC1, false, 0},
        {"Mono16 png", Mono16, ".png", CV_16UC1, false, 0},
        {"Mono16 tif", Mono16, ".tif", CV_16UC1, false, 0},
        {"Mono12 tif", Mono12, ".tif", CV_16UC1, false, 4095},
        {"RGB8 bmp", RGB8Packed, ".bmp", CV_8UC3, true, 0},
        {"BGR8 png", BGR8Packed, ".png", CV_8UC3, false, 0},
        {"BGRA8 png", BGRA8Packed, ".png", CV_8UC4, false, 0},
        {"RGBA8 png", RGBA8Packed, ".png", CV_8UC4, true, 0},
        {"RGB16 png", RGB16Packed, ".png", CV_16UC3, true, 0},
        {"BGR12 tif", BGR12Packed, ".tif", CV_16UC3, false, 4095},
        {"RGB8 png", RGB8Packed, ".png", CV_8UC3, true, 0},
        {"RGB8 tif", RGB8Packed, ".tif", CV_8UC3, true, 0},
        {"BGRA8 tif", BGRA8Packed, ".tif", CV_8UC4, false, 0},
        {"BGR8 bmp", BGR8Packed, ".bmp", CV_8UC3, false, 0},
        // More compressed data than one PNG chunk holds.
        {"Mono16 png of several chunks", Mono16, ".png", CV_16UC1, false, 0, 301, 200},
        {"RGB16 tif", RGB16Packed, ".tif", CV_16UC3, true, 0, 64, 33},
    };
    for (const SRoundTrip& c : cases) {
        // Each case runs with and without padding in the bitmap; padding written to the file as
        // pixels would show up as a mismatch.
        for (uint32_t padding : {0u, 5u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " padding " << padding);
            test::CTempDir dir;
            CImageBitmap image;
            test::MakeBitmap(image, c.type, c.width, c.height, padding, padding);
            test::FillRandom(image, c.type);
            if (c.sampleLimit) {
                // Random bytes would exceed the 12-bit range, so the high byte of each
                // little-endian sample is masked: CD AB, or 0xABCD, becomes 0x0BCD. The expected
                // matrix is taken from the image afterwards, so these unpacked 12-bit types must
                // be stored with their values unshifted.
                for (uint32_t y = 0; y < c.height; ++y) {
                    uint8_t* line = image.GetRawData(y);
                    for (uint64_t i = 0; i + 1 < LinePixelBytes(c.type, c.width); i += 2)
                        line[i + 1] &= 0x0F;
                }
            }
            const std::string path = dir.File("image" + std::string(c.extension));
            ASSERT_TRUE(Save(image, path));
            // IMREAD_UNCHANGED keeps 16-bit depth, alpha and single-channel grey; the default mode
            // would convert everything to 8-bit BGR and hide differences.
            const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
            EXPECT_TRUE(Identical(back, Expected(image, c.matType, c.swap)));
        }
    }
}

TEST(FileSave, PureRedStaysRed)
{
    test::CTempDir dir;
    CImageBitmap image;
    test::MakeBitmap(image, RGB8Packed, 3, 2);
    // Runs through the whole buffer from row 0 in steps of three, which holds only while the rows
    // lie back to back: 3 x 2 pixels, 18 bytes.
    for (uint32_t i = 0; i < image.GetRawDataSize(); i += 3) {
        image.GetRawData(0)[i] = 255;
        image.GetRawData(0)[i + 1] = 0;
        image.GetRawData(0)[i + 2] = 0;
    }
    ASSERT_TRUE(Save(image, dir.File("red.bmp")));
    const cv::Mat back = cv::imread(dir.File("red.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC3);
    // The literal colour checks the channel order without relying on the swap in Expected. Row 1,
    // column 2 is the last pixel.
    EXPECT_EQ(back.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 255)); // B, G, R
}

TEST(FileSave, Mono12PackedBecomesSixteenBitsShifted)
{
    test::CTempDir dir;
    CImageBitmap image;
    test::MakeBitmap(image, Mono12Packed, 4, 2);
    // Two pixels in three bytes: 0xABC and 0x123 -> AB 3C 12.
    const uint8_t bytes[] = {0xAB, 0x3C, 0x12, 0x00, 0x10, 0xFF};
    std::memcpy(image.GetRawData(0), bytes, 6);
    std::memcpy(image.GetRawData(1), bytes, 6);
    ASSERT_TRUE(Save(image, dir.File("p.tif")));
    const cv::Mat back = cv::imread(dir.File("p.tif"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_16UC1);
    ASSERT_EQ(back.cols, 4);
    // The 12 bits move to the top of the 16-bit sample, so 0xABC reads back as 0xABC0 and 0x123 as
    // 0x1230, unlike unpacked Mono12, which keeps its values.
    EXPECT_EQ(back.at<uint16_t>(0, 0), 0xABC << 4);
    EXPECT_EQ(back.at<uint16_t>(0, 1), 0x123 << 4);
}

TEST(FileSave, JpegWithinTolerance)
{
    // A flat picture of (red 200, green 100, blue 50) in each channel order;
    // alpha is left out of the file, grey stays grey.
    const struct
    {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> pixel;
        int matType;
        cv::Scalar mean; // as read back: blue, green, red
    } cases[] = {
        {"RGB8", RGB8Packed, {200, 100, 50}, CV_8UC3, {50, 100, 200}},
        {"BGRA8", BGRA8Packed, {50, 100, 200, 7}, CV_8UC3, {50, 100, 200}},
        {"Mono8", Mono8, {120}, CV_8UC1, {120}},
    };
    for (const auto& c : cases) {
        for (const char* extension : {".jpg", ".jpeg"}) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << extension);
            test::CTempDir dir;
            CImageBitmap image;
            test::MakeBitmap(image, c.type, 32, 16);
            for (uint32_t i = 0; i < image.GetRawDataSize(); i += c.pixel.size())
                std::memcpy(image.GetRawData(0) + i, c.pixel.data(), c.pixel.size());
            const std::string path = dir.File(std::string("c") + extension);
            ASSERT_TRUE(Save(image, path));
            const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
            ASSERT_EQ(back.type(), c.matType);
            ASSERT_EQ(back.cols, 32);
            ASSERT_EQ(back.rows, 16);
            const cv::Scalar mean = cv::mean(back);
            // Only the channels read back are compared, as the grey case gives just one mean. A
            // red and blue mix-up would be off by 150, far outside the tolerance of 4.
            for (int channel = 0; channel < back.channels(); ++channel)
                EXPECT_NEAR(mean[channel], c.mean[channel], 4) << "channel " << channel;
        }
    }
}

// Files may grow only to a few KiB in this scope: a longer write fails as on
// a full disk (EFBIG in place of the signal the limit would raise).
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit drops, since its default action ends the process.
        // Both settings apply to the whole process, so the object should live only around the
        // save.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limit = m_old;
        // Only the soft limit is lowered; the hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the steps in reverse: the limit goes back first, while the signal is still ignored,
    // then the old handler returns.
    ~CFileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly in the middle of
    // another scope.
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    // False when the limit could not be read or set; a save would then succeed and the test would
    // prove nothing.
    bool IsSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_set = false;
};

TEST(FileSave, WriteCutShortLeavesNoFile)
{
    test::CTempDir dir;
    CImageBitmap image;
    test::MakeBitmap(image, RGB8Packed, 200, 100);
    // Random pixels barely compress, so even the PNG and JPEG output of these 60000 bytes passes
    // the 4096-byte limit; a flat picture might fit under it.
    test::FillRandom(image, 3);
    for (const char* extension : {".png", ".bmp", ".tif", ".jpg"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir.File(std::string("cut") + extension);
        {
            // The inner scope lifts the limit before the second save, whose success shows that the
            // limit, not the image or the path, caused the failure.
            CFileSizeLimit limit(4096);
            ASSERT_TRUE(limit.IsSet());
            EXPECT_FALSE(Save(image, path));
        }
        EXPECT_FALSE(test::FileExists(path));
        // The same save succeeds without the limit.
        EXPECT_TRUE(Save(image, path));
    }
}

TEST(FileSave, RefusalsLeaveNoFile)
{
    test::CTempDir dir;
    // The dot in the folder name matters: a search for the last dot in the whole path would take
    // "v2/image" as the extension.
    ASSERT_EQ(mkdir(dir.File("dir.v2").c_str(), 0700), 0);
    CImageBitmap mono, mono16, yuv, planar, empty;
    test::MakeBitmap(mono, Mono8, 4, 4);
    test::MakeBitmap(mono16, Mono16, 4, 4);
    test::MakeBitmap(yuv, YUV422Packed, 4, 4);
    test::MakeBitmap(planar, RGB8Planar, 4, 4);
    // The cases point to the bitmaps above, so those must outlive the table. The bitmap named
    // empty is never given a size or type.
    struct SCase
    {
        const char* name;
        const IImageBitmap* image;
        std::string path;
    } cases[] = {
        {"upper-case extension", &mono, dir.File("image.JPG")},
        {"no extension", &mono, dir.File("image")},
        {"dot only in the folder", &mono, dir.File("dir.v2/image")},
        {"unknown extension", &mono, dir.File("image.gif")},
        {"YUV", &yuv, dir.File("image.png")},
        {"planar", &planar, dir.File("image.png")},
        {"empty bitmap", &empty, dir.File("image.png")},
        {"missing folder", &mono, dir.File("missing/image.png")},
        {"16 bits to BMP", &mono16, dir.File("image.bmp")},
        {"16 bits to JPEG", &mono16, dir.File("image.jpg")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Save(*c.image, c.path));
        // Several cases share image.png, so this check after each one also keeps a leftover file
        // from being blamed on a later case.
        EXPECT_FALSE(test::FileExists(c.path));
    }
    // Execute is called directly here because Save takes a reference and always passes its own
    // params, so it cannot produce a null image, null params or params of another class.
    CFileSave save;
    CFileSaveParams params;
    ASSERT_TRUE(params.SetStringNodeValue("FilePath", dir.File("x.png")));
    CKQFColorGimpParams foreign;
    EXPECT_FALSE(save.Execute(nullptr, nullptr, &params, nullptr));
    EXPECT_FALSE(save.Execute(&mono, nullptr, nullptr, nullptr));
    EXPECT_FALSE(save.Execute(&mono, nullptr, &foreign, nullptr));
    EXPECT_FALSE(test::FileExists(dir.File("x.png")));
}

} // namespace
} // namespace ovra
