// The file save: every written file read back with OpenCV's reader and
// compared byte for byte (JPEG within a tolerance), and every refusal gives
// false without leaving a file.
#include "ColourTestSupport.h"

#include "CFileSave.h"
#include "CKQFColorGimpParams.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <sys/stat.h>

namespace ovra {
namespace {

using namespace PixelFormat;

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
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(m.ptr(y), image.GetRawData(y), m.cols * m.elemSize());
    if (swapRgb) {
        const int channels = m.channels();
        const size_t sample = m.elemSize1();
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                uint8_t* p = m.ptr(y) + (x * channels) * sample;
                for (size_t b = 0; b < sample; ++b)
                    std::swap(p[b], p[2 * sample + b]);
            }
    }
    return m;
}

bool Identical(const cv::Mat& a, const cv::Mat& b)
{
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

struct SRoundTrip
{
    const char* name;
    uint32_t type;
    const char* extension;
    int matType;
    bool swap;
    uint16_t sampleLimit; // 16-bit samples masked to this (0: no masking)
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
    };
    for (const SRoundTrip& c : cases) {
        for (uint32_t padding : {0u, 5u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " padding " << padding);
            test::CTempDir dir;
            CImageBitmap image;
            test::MakeBitmap(image, c.type, 13, 7, padding, padding);
            test::FillRandom(image, c.type);
            if (c.sampleLimit) {
                for (uint32_t y = 0; y < 7; ++y) {
                    uint8_t* line = image.GetRawData(y);
                    for (uint64_t i = 0; i + 1 < LinePixelBytes(c.type, 13); i += 2)
                        line[i + 1] &= 0x0F;
                }
            }
            const std::string path = dir.File("image" + std::string(c.extension));
            ASSERT_TRUE(Save(image, path));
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
    for (uint32_t i = 0; i < image.GetRawDataSize(); i += 3) {
        image.GetRawData(0)[i] = 255;
        image.GetRawData(0)[i + 1] = 0;
        image.GetRawData(0)[i + 2] = 0;
    }
    ASSERT_TRUE(Save(image, dir.File("red.bmp")));
    const cv::Mat back = cv::imread(dir.File("red.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC3);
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
    EXPECT_EQ(back.at<uint16_t>(0, 0), 0xABC << 4);
    EXPECT_EQ(back.at<uint16_t>(0, 1), 0x123 << 4);
}

TEST(FileSave, JpegWithinTolerance)
{
    test::CTempDir dir;
    CImageBitmap image;
    test::MakeBitmap(image, RGB8Packed, 32, 16);
    for (uint32_t i = 0; i < image.GetRawDataSize(); i += 3) {
        image.GetRawData(0)[i] = 200;
        image.GetRawData(0)[i + 1] = 100;
        image.GetRawData(0)[i + 2] = 50;
    }
    for (const char* extension : {".jpg", ".jpeg"}) {
        ASSERT_TRUE(Save(image, dir.File(std::string("c") + extension)));
        const cv::Mat back = cv::imread(dir.File(std::string("c") + extension), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_8UC3);
        ASSERT_EQ(back.cols, 32);
        ASSERT_EQ(back.rows, 16);
        const cv::Scalar mean = cv::mean(back);
        EXPECT_NEAR(mean[0], 50, 4);
        EXPECT_NEAR(mean[1], 100, 4);
        EXPECT_NEAR(mean[2], 200, 4);
    }
}

TEST(FileSave, RefusalsLeaveNoFile)
{
    test::CTempDir dir;
    ASSERT_EQ(mkdir(dir.File("dir.v2").c_str(), 0700), 0);
    CImageBitmap mono, mono16, yuv, planar, empty;
    test::MakeBitmap(mono, Mono8, 4, 4);
    test::MakeBitmap(mono16, Mono16, 4, 4);
    test::MakeBitmap(yuv, YUV422Packed, 4, 4);
    test::MakeBitmap(planar, RGB8Planar, 4, 4);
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
        EXPECT_FALSE(test::FileExists(c.path));
    }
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
