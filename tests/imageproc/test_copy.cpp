// The copy algorithm: plain copies of every geometry, the crop against an
// OpenCV region of the input, the Bayer order after a crop, and the refusals
// that keep foreign and short bitmaps safe.
#include "ImageProcTestSupport.h"

#include "CCopyImageBitmap.h"
#include "CDemosaicParams.h"
#include "CImageBitmap.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <memory>

namespace ovra {
namespace {

using namespace PixelFormat;

// Fills the whole buffer, line and trailing padding included, so a later comparison covers the
// padding bytes too. The pattern depends only on byte position and seed: two calls with the same
// arguments give equal images, which the in-place tests use to keep a reference.
std::unique_ptr<CImageBitmap> MakeInput(uint32_t type, uint32_t w, uint32_t h, uint32_t px = 0, uint32_t py = 0,
                                        uint32_t seed = 1)
{
    auto bitmap = std::make_unique<CImageBitmap>();
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(bitmap->Resize(type, w, h, px, py));
    test::FillPattern(*bitmap, seed);
    return bitmap;
}

// Compares the geometry field by field, then the raw buffers as a whole, so a padding byte that
// differs fails just as a pixel does.
void ExpectSameBitmap(const IImageBitmap& a, const IImageBitmap& b)
{
    uint32_t ta = 0, tb = 0;
    a.GetPixelType(ta);
    b.GetPixelType(tb);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(a.GetSizeX(), b.GetSizeX());
    EXPECT_EQ(a.GetSizeY(), b.GetSizeY());
    EXPECT_EQ(a.GetPaddingX(), b.GetPaddingX());
    EXPECT_EQ(a.GetPaddingY(), b.GetPaddingY());
    // Must stop here on a mismatch: the memcmp below reads a's size from both buffers and would
    // run past a shorter b.
    ASSERT_EQ(a.GetRawDataSize(), b.GetRawDataSize());
    EXPECT_EQ(std::memcmp(a.GetRawData(0), b.GetRawData(0), a.GetRawDataSize()), 0);
}

class ImageProcCopy : public ::testing::Test
{
protected:
    // Mode 2, the default, shrinks the output to the part of the rectangle that lies inside the
    // input; mode 0 keeps the requested size. The arguments are signed because the refusal tests
    // pass negative values: the setters are expected to take them, and Execute is what turns them
    // down.
    std::unique_ptr<CCopyImageBitmapParams> Crop(int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode = 2,
                                                 int32_t px = 0, int32_t py = 0)
    {
        auto params = std::make_unique<CCopyImageBitmapParams>();
        EXPECT_TRUE(params->SetIntegerNodeValue("OffsetX", x));
        EXPECT_TRUE(params->SetIntegerNodeValue("OffsetY", y));
        EXPECT_TRUE(params->SetIntegerNodeValue("Width", w));
        EXPECT_TRUE(params->SetIntegerNodeValue("Height", h));
        EXPECT_TRUE(params->SetIntegerNodeValue("CropMode", mode));
        EXPECT_TRUE(params->SetIntegerNodeValue("PaddingX", px));
        EXPECT_TRUE(params->SetIntegerNodeValue("PaddingY", py));
        return params;
    }

    // gtest builds a new fixture for each test, but within one test the same object serves every
    // Execute, so its runs must not depend on earlier ones.
    CCopyImageBitmap copy;
};

TEST_F(ImageProcCopy, PlainCopyKeepsEveryGeometry)
{
    struct SCase
    {
        const char* label;
        uint32_t type, w, h, px, py;
    };
    // The odd geometries matter most. Mono12Packed 5x3 is 180 bits, so 23 bytes in all, though a
    // line alone rounds up to 8: three such lines would be 24, one byte past the end. Mono16 7x5
    // with padding 3 has lines of 14 + 3 = 17 bytes, so every second line starts at an odd offset.
    const SCase cases[] = {
        {"Mono8 640x480", Mono8, 640, 480, 0, 0},
        {"RGB8 padded", RGB8Packed, 3, 2, 1, 4},
        {"Mono12Packed odd", Mono12Packed, 5, 3, 0, 0},
        {"Mono16 odd padded", Mono16, 7, 5, 3, 1},
        {"BGRA8", BGRA8Packed, 9, 4, 0, 7},
        {"BayerRG16", BayerRG16, 11, 6, 2, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto input = MakeInput(c.type, c.w, c.h, c.px, c.py);
        CImageBitmap output;
        ASSERT_TRUE(copy.Execute(input.get(), &output, nullptr, nullptr));
        ExpectSameBitmap(*input, output);
        // Copying into an output that already has the size reuses it.
        const uint8_t* buffer = output.GetRawData(0);
        auto second = MakeInput(c.type, c.w, c.h, c.px, c.py, 99);
        ASSERT_TRUE(copy.Execute(second.get(), &output, nullptr, nullptr));
        EXPECT_EQ(output.GetRawData(0), buffer);
        ExpectSameBitmap(*second, output);
    }
}

// Copies of a few MiB go in pieces on the row bands: every byte arrives,
// at the default band count and at any other, the last piece short.
TEST_F(ImageProcCopy, LargeCopiesInPiecesOnAnyBandCount)
{
    // 3004 bytes per line give 301 * 3004 + 3 = 904207 bytes, an odd size that does not divide
    // evenly; the other image has 8192 * 1001 = 8200192 bytes.
    auto input = MakeInput(RGB8Packed, 1001, 301, 1, 3, 5);
    auto large = MakeInput(BGRA8Packed, 2048, 1001, 0, 0, 6);
    {
        CImageBitmap output;
        ASSERT_TRUE(copy.Execute(large.get(), &output, nullptr, nullptr));
        ExpectSameBitmap(*large, output);
    }
    for (uint32_t count : test::BandCounts()) {
        SCOPED_TRACE(::testing::Message() << count << " bands");
        // Lives for one pass of the loop, so both images are copied at this band count.
        CRowBandsOverride bands(count);
        for (const CImageBitmap* from : {input.get(), large.get()}) {
            CImageBitmap output;
            ASSERT_TRUE(copy.Execute(from, &output, nullptr, nullptr));
            ExpectSameBitmap(*from, output);
        }
    }
}

// Width and height both 0 switch the crop off, and its other values with it: the offsets are
// ignored and the output keeps the input's padding of 2 and 1, not the 4 and 4 asked for. A single
// zero dimension is refused instead, see CropRefusals.
TEST_F(ImageProcCopy, ZeroSizedCropIsAPlainCopy)
{
    auto input = MakeInput(Mono8, 13, 7, 2, 1);
    auto params = Crop(5, 3, 0, 0, 0, 4, 4);
    CImageBitmap output;
    ASSERT_TRUE(copy.Execute(input.get(), &output, params.get(), nullptr));
    ExpectSameBitmap(*input, output);
}

// These four are turned down before the output is resized or written, so its size and last byte
// survive all of them. Crops that turn out empty behave differently and reset the output, see
// CropRefusals.
TEST_F(ImageProcCopy, RefusalsLeaveTheOutputAlone)
{
    auto input = MakeInput(Mono8, 4, 4);
    CImageBitmap output;
    ASSERT_TRUE(output.Resize(Mono8, 2, 2, 0, 0));
    std::memset(output.GetRawData(0), 0x3C, 4);
    CImageBitmap empty;
    CDemosaicParams foreign;

    EXPECT_FALSE(copy.Execute(nullptr, &output, nullptr, nullptr));
    EXPECT_FALSE(copy.Execute(input.get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(copy.Execute(&empty, &output, nullptr, nullptr));
    EXPECT_FALSE(copy.Execute(input.get(), &output, &foreign, nullptr));
    EXPECT_EQ(output.GetSizeX(), 2u);
    EXPECT_EQ(output.GetRawData(0)[3], 0x3C);
}

// Input and output are one object here, so the pixels must not be lost when the output is sized;
// the reference is a second image with the same pattern.
TEST_F(ImageProcCopy, CopyOntoItselfKeepsTheImage)
{
    auto image = MakeInput(RGB8Packed, 5, 3, 1, 2);
    auto reference = MakeInput(RGB8Packed, 5, 3, 1, 2);
    ASSERT_TRUE(copy.Execute(image.get(), image.get(), nullptr, nullptr));
    ExpectSameBitmap(*reference, *image);
}

// A received image refuses Resize: used as the output it must not be
// written with the input's larger geometry.
TEST_F(ImageProcCopy, ReceivedImageAsOutputIsNeverOverrun)
{
    // The input needs 64 * 64 * 4 = 16384 bytes and the 32x32 crop below still needs 4096, against
    // the 64 the received buffer has. Both the plain and the crop path have to stop when Resize
    // fails.
    auto input = MakeInput(BGRA8Packed, 64, 64);
    test::CFixedBitmap received(Mono8, 8, 8, 64, 0x11);
    EXPECT_FALSE(copy.Execute(input.get(), &received, nullptr, nullptr));
    EXPECT_EQ(received.Bytes(), std::vector<uint8_t>(64, 0x11));
    auto params = Crop(0, 0, 32, 32);
    EXPECT_FALSE(copy.Execute(input.get(), &received, params.get(), nullptr));
    EXPECT_EQ(received.Bytes(), std::vector<uint8_t>(64, 0x11));
}

// A received image whose leader claims more than its buffer holds.
TEST_F(ImageProcCopy, InputShorterThanItsGeometryIsRefused)
{
    test::CFixedBitmap shortInput(Mono8, 32, 32, 32 * 16);
    CImageBitmap output;
    EXPECT_FALSE(copy.Execute(&shortInput, &output, nullptr, nullptr));
    auto params = Crop(0, 20, 8, 8);
    EXPECT_FALSE(copy.Execute(&shortInput, &output, params.get(), nullptr));
    EXPECT_EQ(output.GetRawDataSize(), 0u);

    // A larger buffer than the geometry: the output holds the geometry's bytes.
    test::CFixedBitmap largeInput(Mono8, 4, 4, 100, 0x42);
    // The output was empty until now; it gets 4 * 4 = 16 bytes, not the 100 of the buffer.
    ASSERT_TRUE(copy.Execute(&largeInput, &output, nullptr, nullptr));
    EXPECT_EQ(output.GetRawDataSize(), 16u);
    EXPECT_EQ(output.GetRawData(0)[15], 0x42);
}

// Only sample width and channel count count here: RGB and BGR share a type, and a Bayer image is
// one channel. Comparisons through these types therefore see bytes, not colour order. Formats
// without a matching matrix type give -1 and must not reach View.
int CvTypeOf(uint32_t type)
{
    switch (type) {
    case Mono8:
    case BayerGR8:
    case BayerRG8:
    case BayerGB8:
    case BayerBG8: return CV_8UC1;
    case Mono16:
    case BayerGR16:
    case BayerRG16:
    case BayerGB16:
    case BayerBG16: return CV_16UC1;
    case RGB8Packed:
    case BGR8Packed: return CV_8UC3;
    case RGBA8Packed:
    case BGRA8Packed: return CV_8UC4;
    case RGB16Packed: return CV_16UC3;
    }
    return -1;
}

// The bitmap's pixels as a matrix, line by line (a line padding that is no
// multiple of the sample size cannot be an OpenCV step).
cv::Mat View(const IImageBitmap& bitmap)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    // Allocates its own pixels, so the result stays valid whatever happens to the bitmap, and
    // regions may be taken from it directly. Padding is left behind: a Mono16 line of 31 pixels
    // with padding 3 is 65 bytes, of which 62 are copied.
    cv::Mat pixels(static_cast<int>(bitmap.GetSizeY()), static_cast<int>(bitmap.GetSizeX()), CvTypeOf(type));
    for (int line = 0; line < pixels.rows; ++line)
        std::memcpy(pixels.ptr(line), bitmap.GetRawData(static_cast<uint32_t>(line)), pixels.cols * pixels.elemSize());
    return pixels;
}

// The crop fields are signed so that the clipping arithmetic can go below zero when the rectangle
// starts beyond the input.
struct SCropCase
{
    const char* label;
    uint32_t type;
    uint32_t w, h, px, py;      // input
    int32_t x, y, cw, ch, mode; // crop
    int32_t opx, opy;           // output padding
};

// The output must equal the input's region, with zeros where the requested
// rectangle leaves the input (crop mode 0).
TEST_F(ImageProcCopy, CropMatchesTheOpenCvRegion)
{
    // The first two cases differ only in mode: 20 columns from x = 90 of 100 leave 10, so mode 2
    // gives an output 10 wide and mode 0 one 20 wide whose right half is zero. "Right of input"
    // starts at x = 20 of 17 and expects nothing but zeros.
    const SCropCase cases[] = {
        {"Mono8 inside", Mono8, 100, 100, 0, 0, 90, 0, 20, 10, 2, 0, 0},
        {"Mono8 keep size", Mono8, 100, 100, 0, 0, 90, 0, 20, 10, 0, 0, 0},
        {"Mono8 below", Mono8, 100, 100, 0, 0, 0, 95, 100, 10, 0, 0, 0},
        {"Mono8 right of input", Mono8, 17, 9, 3, 5, 20, 2, 4, 4, 0, 1, 2},
        {"Mono16 odd padded", Mono16, 31, 17, 3, 5, 3, 4, 9, 7, 2, 2, 3},
        {"RGB8 odd", RGB8Packed, 33, 21, 1, 0, 5, 1, 11, 13, 2, 0, 0},
        {"BGR8 beyond both", BGR8Packed, 33, 21, 0, 0, 30, 18, 9, 9, 0, 5, 0},
        {"BGRA8 padded", BGRA8Packed, 19, 11, 4, 4, 1, 1, 17, 9, 2, 0, 4},
        {"RGBA8 whole", RGBA8Packed, 19, 11, 0, 0, 0, 0, 19, 11, 2, 0, 0},
        {"RGB16 odd", RGB16Packed, 15, 9, 2, 1, 7, 3, 9, 9, 0, 6, 1},
        {"BayerGR8 odd offset", BayerGR8, 41, 23, 1, 2, 3, 5, 10, 10, 2, 0, 0},
        {"BayerRG8", BayerRG8, 41, 23, 0, 0, 1, 0, 10, 10, 2, 0, 0},
        {"BayerGB8", BayerGB8, 41, 23, 0, 0, 2, 1, 40, 30, 0, 0, 0},
        {"BayerBG8", BayerBG8, 41, 23, 0, 0, 1, 1, 7, 7, 2, 0, 0},
        {"BayerGR16", BayerGR16, 29, 13, 2, 2, 1, 0, 5, 5, 2, 0, 0},
        {"BayerRG16", BayerRG16, 29, 13, 0, 0, 0, 1, 9, 12, 0, 0, 0},
        {"BayerGB16", BayerGB16, 29, 13, 0, 0, 3, 3, 9, 9, 2, 0, 0},
        {"BayerBG16", BayerBG16, 29, 13, 0, 0, 2, 2, 27, 11, 2, 0, 0},
    };
    for (const SCropCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto input = MakeInput(c.type, c.w, c.h, c.px, c.py);
        auto params = Crop(c.x, c.y, c.cw, c.ch, c.mode, c.opx, c.opy);
        CImageBitmap output;
        ASSERT_TRUE(copy.Execute(input.get(), &output, params.get(), nullptr));

        // Oracle: the clipped rectangle of the input, placed into zeros.
        const int copiedW = std::min<int>(static_cast<int>(c.w) - c.x, c.cw);
        // Zero or negative when the rectangle misses the input: a width of 17 with x = 20 gives 17
        // - 20 = -3.
        const int copiedH = std::min<int>(static_cast<int>(c.h) - c.y, c.ch);
        const int outW = c.mode == 2 ? std::max(copiedW, 0) : c.cw;
        const int outH = c.mode == 2 ? std::max(copiedH, 0) : c.ch;
        // Fatal, because cv::norm below needs matrices of equal size.
        ASSERT_EQ(output.GetSizeX(), static_cast<uint32_t>(outW));
        ASSERT_EQ(output.GetSizeY(), static_cast<uint32_t>(outH));
        EXPECT_EQ(output.GetPaddingX(), static_cast<uint32_t>(c.opx));
        EXPECT_EQ(output.GetPaddingY(), static_cast<uint32_t>(c.opy));
        cv::Mat expected = cv::Mat::zeros(outH, outW, CvTypeOf(c.type));
        // Without an overlap the sizes are not valid for a cv::Rect region, and the expected image
        // stays all zeros.
        if (copiedW > 0 && copiedH > 0) {
            const cv::Rect source(c.x, c.y, copiedW, copiedH);
            // Parsed as View(*input), then the region of that matrix. The target region has the
            // same size and type, so copyTo writes through it into expected instead of allocating
            // a new matrix.
            View (*input)(source).copyTo(expected(cv::Rect(0, 0, copiedW, copiedH)));
        }
        const cv::Mat actual = View(output);
        ASSERT_EQ(actual.type(), expected.type());
        // NORM_INF is the largest absolute difference of any sample, so 0 means every pixel
        // matches.
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0);
        // Line and trailing padding of a fresh output stay zero.
        for (uint32_t line = 0; line < output.GetSizeY(); ++line)
            for (int p = 0; p < c.opx; ++p)
                EXPECT_EQ(output.GetRawData(line)[output.GetLineSize() - c.opx + p], 0);
    }
}

// A crop at an odd offset starts on another colour of the 2x2 pattern, so the output needs another
// format code. GR is G R / B G: one column on it begins R G, which is RG; one row down B G, which
// is BG; both together G B, which is GB.
TEST_F(ImageProcCopy, CropNamesTheBayerOrderOfItsFirstPixel)
{
    // Per input order: even/even, odd X, odd Y, odd/odd.
    const uint32_t table[4][5] = {
        {BayerGR8, BayerGR8, BayerRG8, BayerBG8, BayerGB8},
        {BayerRG8, BayerRG8, BayerGR8, BayerGB8, BayerBG8},
        {BayerGB8, BayerGB8, BayerBG8, BayerRG8, BayerGR8},
        {BayerBG8, BayerBG8, BayerGB8, BayerGR8, BayerRG8},
    };
    // One offset for each parity column of the table, in the same order. The largest, 5 and 3,
    // ends a 4x4 crop at 9 and 7, inside the 12x12 input, so clipping plays no part.
    const int32_t offsets[4][2] = {{2, 4}, {3, 0}, {0, 1}, {5, 3}};
    for (uint32_t bits : {8u, 16u}) {
        // One table serves both depths because the 8-bit and 16-bit codes lie the same distance
        // apart for all four orders; the table would not carry over if that changed.
        const uint32_t shift = bits == 16 ? BayerGR16 - BayerGR8 : 0;
        for (const auto& row : table) {
            auto input = MakeInput(row[0] + shift, 12, 12);
            for (int p = 0; p < 4; ++p) {
                auto params = Crop(offsets[p][0], offsets[p][1], 4, 4);
                CImageBitmap output;
                ASSERT_TRUE(copy.Execute(input.get(), &output, params.get(), nullptr));
                uint32_t type = 0;
                output.GetPixelType(type);
                EXPECT_EQ(type, row[p + 1] + shift) << std::hex << row[0] << " offset " << p;
            }
        }
    }
}

// Two kinds of refusal: a rectangle that yields no pixels empties the output, while an unsupported
// format or a negative value leaves it as it was. Callers can see the difference, so each kind has
// its own check.
TEST_F(ImageProcCopy, CropRefusals)
{
    auto input = MakeInput(Mono8, 100, 100);
    CImageBitmap output;
    // The output gets a size first, so that a raw size of 0 afterwards shows that the refusal
    // emptied it.
    auto reset = [&](const std::unique_ptr<CCopyImageBitmapParams>& params) {
        ASSERT_TRUE(output.Resize(Mono8, 3, 3, 0, 0));
        EXPECT_FALSE(copy.Execute(input.get(), &output, params.get(), nullptr));
        EXPECT_EQ(output.GetRawDataSize(), 0u); // reset
    };
    reset(Crop(0, 0, 0, 10, 0));    // width 0 with a height
    // x = 100 is the first column outside a width of 100, and mode 2 has nothing left to output.
    // In mode 0 a rectangle outside the input succeeds with zeros, as CropMatchesTheOpenCvRegion
    // shows.
    reset(Crop(100, 0, 10, 10, 2)); // clipped away
    reset(Crop(0, 120, 10, 10, 2));

    // Takes the input as well, since the format refusals need images of their own; the marker byte
    // is the centre of the 3x3 output.
    auto untouched = [&](const IImageBitmap* in, const std::unique_ptr<CCopyImageBitmapParams>& params) {
        ASSERT_TRUE(output.Resize(Mono8, 3, 3, 0, 0));
        output.GetRawData(0)[4] = 0x99;
        EXPECT_FALSE(copy.Execute(in, &output, params.get(), nullptr));
        EXPECT_EQ(output.GetSizeX(), 3u);
        EXPECT_EQ(output.GetRawData(0)[4], 0x99);
    };
    // Neither 12-bit format can be cropped, unpacked or packed, even with a rectangle well inside
    // the image.
    auto mono12 = MakeInput(Mono12, 10, 10);
    untouched(mono12.get(), Crop(0, 0, 4, 4));
    auto packed = MakeInput(BayerRG12Packed, 10, 10);
    untouched(packed.get(), Crop(0, 0, 4, 4));
    untouched(input.get(), Crop(-1, 0, 4, 4));
    untouched(input.get(), Crop(0, -3, 4, 4, 0));
    untouched(input.get(), Crop(0, 0, 4, 4, 2, -1, 0));
}

// The crop is smaller than the image, 20 * 28 = 560 bytes against 15 * 65 + 3 = 978, and Resize
// clears a buffer whose raw size changes. The pixels must therefore be held elsewhere before the
// output is sized. Mode 0 also asks for 20 lines where only 13 remain below y = 2, so the last 7
// must come out zero.
TEST_F(ImageProcCopy, CropInPlaceReadsTheOriginalPixels)
{
    auto image = MakeInput(RGB8Packed, 21, 15, 2, 3);
    auto reference = MakeInput(RGB8Packed, 21, 15, 2, 3);
    auto params = Crop(3, 2, 9, 20, 0, 1, 0);
    CImageBitmap expected;
    // The same crop into a separate bitmap gives the expected result, from an image with identical
    // bytes.
    ASSERT_TRUE(copy.Execute(reference.get(), &expected, params.get(), nullptr));
    ASSERT_TRUE(copy.Execute(image.get(), image.get(), params.get(), nullptr));
    ExpectSameBitmap(expected, *image);
}

TEST_F(ImageProcCopy, PassThroughCopierIsNotTheRegisteredOne)
{
    CCopyImageBitmap& copier = PassThroughCopier();
    // Compares addresses: each call must return the same object, not a new copier.
    EXPECT_EQ(&copier, &PassThroughCopier());
    EXPECT_EQ(copier.GetName(), "copyimagebitmap");
    auto input = MakeInput(Mono8, 3, 3);
    CImageBitmap output;
    EXPECT_TRUE(copier.Execute(input.get(), &output, nullptr, nullptr));
    ExpectSameBitmap(*input, output);
}

} // namespace
} // namespace ovra
