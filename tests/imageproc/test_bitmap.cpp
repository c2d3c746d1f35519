// CImageBitmap geometry and buffer life, and the checks algorithms make on
// bitmaps before they read or write them.
#include "ImageProcTestSupport.h"

#include "CImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ovra {
namespace {

struct SGeometryCase
{
    const char* label;
    uint32_t pixelType, sizeX, sizeY, paddingX, paddingY;
    uint32_t rawSize, lineSize;
    uint32_t probeLine, probeOffset;
};

const SGeometryCase kGeometry[] = {
    {"Mono8 640x480", PixelFormat::Mono8, 640, 480, 0, 0, 307200, 640, 479, 479 * 640},
    {"RGB8 3x2 padded", PixelFormat::RGB8Packed, 3, 2, 1, 4, 24, 10, 1, 10},
    // 12 bits per pixel: the image rounds up once, every line on its own.
    {"Mono12Packed 5x2", PixelFormat::Mono12Packed, 5, 2, 0, 0, 15, 8, 1, 7},
    {"Mono12Packed 5x3 line 2", PixelFormat::Mono12Packed, 5, 3, 0, 0, 23, 8, 2, 15},
    {"BGRA8 7x3 padX 3 padY 5", PixelFormat::BGRA8Packed, 7, 3, 3, 5, 98, 31, 2, 62},
    {"RGB16 odd 5x1", PixelFormat::RGB16Packed, 5, 1, 0, 0, 30, 30, 0, 0},
    {"padding only", PixelFormat::Mono8, 0, 3, 2, 1, 7, 2, 2, 4},
};

TEST(ImageProcBitmap, GeometryTable)
{
    for (const SGeometryCase& c : kGeometry) {
        SCOPED_TRACE(c.label);
        CImageBitmap bitmap;
        ASSERT_TRUE(bitmap.Resize(c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY));
        EXPECT_EQ(bitmap.GetRawDataSize(), c.rawSize);
        EXPECT_EQ(bitmap.GetLineSize(), c.lineSize);
        EXPECT_EQ(bitmap.GetRawData(c.probeLine) - bitmap.GetRawData(0), static_cast<ptrdiff_t>(c.probeOffset));
        uint32_t x = 0, y = 0, px = 0, py = 0, type = 0;
        EXPECT_TRUE(bitmap.GetSize(x, y));
        EXPECT_TRUE(bitmap.GetPadding(px, py));
        EXPECT_TRUE(bitmap.GetPixelType(type));
        EXPECT_EQ(x, c.sizeX);
        EXPECT_EQ(y, c.sizeY);
        EXPECT_EQ(px, c.paddingX);
        EXPECT_EQ(py, c.paddingY);
        EXPECT_EQ(type, c.pixelType);
        // The whole buffer is there and zeroed (ASan: exactly rawSize bytes).
        for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
            ASSERT_EQ(bitmap.GetRawData(0)[i], 0) << i;
        // An image without pixels holds nothing to work on.
        EXPECT_EQ(InputFits(&bitmap), c.sizeX != 0 && c.sizeY != 0);
    }
}

TEST(ImageProcBitmap, ContentsStayWhileTheRawSizeStays)
{
    CImageBitmap bitmap;
    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 8, 4, 0, 0));
    test::FillPattern(bitmap);
    std::vector<uint8_t> before(bitmap.GetRawData(0), bitmap.GetRawData(0) + 32);

    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 8, 4, 0, 0));
    EXPECT_EQ(std::memcmp(bitmap.GetRawData(0), before.data(), 32), 0);
    // Another geometry of the same raw size keeps the bytes too.
    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono16, 4, 4, 0, 0));
    EXPECT_EQ(std::memcmp(bitmap.GetRawData(0), before.data(), 32), 0);
    EXPECT_EQ(bitmap.GetLineSize(), 8u);

    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 9, 4, 0, 0));
    ASSERT_EQ(bitmap.GetRawDataSize(), 36u);
    for (uint32_t i = 0; i < 36; ++i)
        EXPECT_EQ(bitmap.GetRawData(0)[i], 0);
}

// A buffer that grows within what the bitmap holds is not reallocated, and
// Resize still hands out zeros for every new raw size, smaller or larger.
TEST(ImageProcBitmap, ResizeReusesTheBufferAndStillClears)
{
    CImageBitmap bitmap;
    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 64, 8, 0, 0));
    const uint8_t* first = bitmap.GetRawData(0);
    for (uint32_t width : {16u, 64u, 40u}) {
        SCOPED_TRACE(width);
        test::FillPattern(bitmap);
        ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, width, 8, 0, 0));
        EXPECT_EQ(bitmap.GetRawData(0), first);
        for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
            ASSERT_EQ(bitmap.GetRawData(0)[i], 0) << i;
    }
}

// The resize for a writer of every pixel byte clears what lies beside the
// pixels (line padding, trailing padding, the unused bits of a packed last
// byte), so that an output it sizes equals one that Resize sized.
TEST(ImageProcBitmap, ResizeForOverwriteClearsAllButThePixels)
{
    struct SCase
    {
        const char* label;
        uint32_t pixelType, sizeX, sizeY, paddingX, paddingY;
    };
    const SCase cases[] = {
        {"no padding", PixelFormat::RGB8Packed, 5, 3, 0, 0},
        {"line padding", PixelFormat::Mono8, 5, 3, 2, 0},
        {"trailing padding", PixelFormat::BGRA8Packed, 3, 2, 0, 7},
        {"packed odd end", PixelFormat::Mono12Packed, 3, 3, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CImageBitmap reference, fast;
        ASSERT_TRUE(reference.Resize(c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY));
        // A buffer that held other bytes before, so nothing is zero by chance.
        ASSERT_TRUE(fast.Resize(PixelFormat::Mono8, 200, 1, 0, 0));
        std::memset(fast.GetRawData(0), 0xA5, fast.GetRawDataSize());
        ASSERT_TRUE(fast.ResizeForOverwrite(c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY));
        ASSERT_EQ(fast.GetRawDataSize(), reference.GetRawDataSize());
        EXPECT_EQ(fast.GetLineSize(), reference.GetLineSize());
        const uint64_t pixelBytes = LinePixelBytes(c.pixelType, c.sizeX);
        const bool wholeBytes = pixelBytes * 8 == uint64_t(BitsPerPixel(c.pixelType)) * c.sizeX;
        for (uint32_t y = 0; y < c.sizeY && wholeBytes; ++y) {
            std::memset(fast.GetRawData(y), 0, pixelBytes); // the writer's part
        }
        if (!wholeBytes)
            continue; // packed lines share bytes: the whole buffer was cleared
        EXPECT_EQ(std::memcmp(fast.GetRawData(0), reference.GetRawData(0), fast.GetRawDataSize()), 0);
    }
    // A packed image ending inside a byte is cleared whole.
    CImageBitmap packed;
    ASSERT_TRUE(packed.Resize(PixelFormat::Mono8, 64, 1, 0, 0));
    std::memset(packed.GetRawData(0), 0xA5, packed.GetRawDataSize());
    ASSERT_TRUE(packed.ResizeForOverwrite(PixelFormat::Mono12Packed, 3, 3, 0, 0));
    for (uint32_t i = 0; i < packed.GetRawDataSize(); ++i)
        ASSERT_EQ(packed.GetRawData(0)[i], 0) << i;
}

TEST(ImageProcBitmap, EmptyAndResetBitmaps)
{
    CImageBitmap bitmap;
    EXPECT_EQ(bitmap.GetRawDataSize(), 0u);
    EXPECT_EQ(bitmap.GetRawData(0), nullptr);

    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 10, 10, 0, 0));
    ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 0, 10, 0, 0));
    EXPECT_EQ(bitmap.GetRawData(0), nullptr);
    EXPECT_EQ(bitmap.GetRawDataSize(), 0u);

    ASSERT_TRUE(bitmap.Resize(PixelFormat::RGB8Packed, 3, 2, 1, 4));
    bitmap.Reset();
    uint32_t x = 7, y = 7, type = 7;
    EXPECT_TRUE(bitmap.GetSize(x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_TRUE(bitmap.GetPixelType(type));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(bitmap.GetRawDataSize(), 0u);
    EXPECT_EQ(bitmap.GetLineSize(), 0u);
    EXPECT_EQ(bitmap.GetRawData(0), nullptr);
}

// Sizes whose 32-bit arithmetic would wrap describe a buffer far smaller
// than the lines written into it: they are refused and leave the bitmap empty.
TEST(ImageProcBitmap, SizesBeyond32BitsAreRefused)
{
    struct SCase
    {
        uint32_t pixelType, sizeX, sizeY, paddingX, paddingY;
    };
    const SCase cases[] = {
        {PixelFormat::BGRA8Packed, 65536, 65536, 0, 0},           // 2^34 bytes, wraps to 0
        {PixelFormat::RGB16Packed, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, // bits overflow 64 bits too
        {PixelFormat::Mono8, 1, 2, 0xFFFFFFFF, 0},                // paddings alone
        {PixelFormat::Mono8, 0, 0, 0, 0xFFFFFFFF},                // 2^32 - 1 fits exactly: refused only by memory
        {PixelFormat::Mono16, 0x80000000, 0, 0, 0},               // no lines, but a line size of 2^32
    };
    for (const SCase& c : cases) {
        CImageBitmap bitmap;
        ASSERT_TRUE(bitmap.Resize(PixelFormat::Mono8, 4, 4, 0, 0));
        SBitmapGeometry geometry{c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY};
        uint64_t raw = 0, line = 0;
        const bool fits = GeometrySizes(geometry, raw, line);
        if (fits) {
            EXPECT_LE(raw, 0xFFFFFFFFull);
            continue; // a 4 GiB allocation is not what this test is about
        }
        EXPECT_FALSE(bitmap.Resize(c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY));
        EXPECT_EQ(bitmap.GetRawDataSize(), 0u);
        EXPECT_EQ(bitmap.GetRawData(0), nullptr);
        EXPECT_EQ(bitmap.GetSizeX(), 0u);
    }
}

TEST(ImageProcBitmap, InputFitsRejectsBuffersSmallerThanTheirGeometry)
{
    // A camera leader claiming more lines than the driver buffer holds.
    test::CFixedBitmap shortBuffer(PixelFormat::Mono8, 64, 64, 64 * 63);
    EXPECT_FALSE(InputFits(&shortBuffer));
    test::CFixedBitmap exact(PixelFormat::Mono8, 64, 64, 64 * 64);
    EXPECT_TRUE(InputFits(&exact));
    test::CFixedBitmap larger(PixelFormat::Mono8, 64, 64, 64 * 64 + 100);
    EXPECT_TRUE(InputFits(&larger));
    EXPECT_FALSE(InputFits(nullptr));
}

TEST(ImageProcBitmap, PrepareOutputRefusesBitmapsThatDoNotTakeTheSize)
{
    test::CFixedBitmap received(PixelFormat::Mono8, 4, 4, 16, 0x77);
    EXPECT_FALSE(PrepareOutput(&received, {PixelFormat::BGRA8Packed, 64, 64, 0, 0}));
    EXPECT_EQ(received.Bytes(), std::vector<uint8_t>(16, 0x77));
    EXPECT_FALSE(PrepareOutput(nullptr, {PixelFormat::Mono8, 1, 1, 0, 0}));

    CImageBitmap own;
    EXPECT_TRUE(PrepareOutput(&own, {PixelFormat::BGRA8Packed, 64, 64, 2, 3}));
    EXPECT_EQ(own.GetRawDataSize(), 64u * (64 * 4 + 2) + 3);
    EXPECT_FALSE(PrepareOutput(&own, {PixelFormat::BGRA8Packed, 65536, 65536, 0, 0}));
}

TEST(ImageProcBitmap, StableInputCopiesOnlyWhenInputIsOutput)
{
    CImageBitmap a, b;
    ASSERT_TRUE(a.Resize(PixelFormat::Mono8, 5, 3, 1, 2));
    test::FillPattern(a);
    CStableInput separate(&a, &b);
    EXPECT_EQ(separate.Get(), &a);

    CStableInput same(&a, &a);
    ASSERT_NE(same.Get(), nullptr);
    ASSERT_NE(same.Get(), &a);
    a.Reset(); // the copy does not depend on the original any more
    const IImageBitmap& copy = *same.Get();
    EXPECT_EQ(copy.GetRawDataSize(), 5u * 3 + 3 + 2);
    CImageBitmap reference;
    ASSERT_TRUE(reference.Resize(PixelFormat::Mono8, 5, 3, 1, 2));
    test::FillPattern(reference);
    EXPECT_EQ(std::memcmp(copy.GetRawData(0), reference.GetRawData(0), reference.GetRawDataSize()), 0);
}

TEST(ImageProcBitmap, BayerOrderAndColourHelpers)
{
    BayerOrder order;
    uint32_t bits = 0;
    ASSERT_TRUE(BayerOrderOf(PixelFormat::BayerBG16, order, bits));
    EXPECT_EQ(order, BayerOrder::BG);
    EXPECT_EQ(bits, 16u);
    EXPECT_FALSE(BayerOrderOf(PixelFormat::BayerRG12, order, bits));
    EXPECT_FALSE(BayerOrderOf(PixelFormat::BayerGR10Packed, order, bits));
    EXPECT_EQ(BayerCode(BayerOrder::GB, 8), PixelFormat::BayerGB8);
    // RG: R G / G B
    EXPECT_EQ(BayerColourAt(BayerOrder::RG, 0, 0), BayerColour::Red);
    EXPECT_EQ(BayerColourAt(BayerOrder::RG, 1, 0), BayerColour::Green);
    EXPECT_EQ(BayerColourAt(BayerOrder::RG, 0, 1), BayerColour::Green);
    EXPECT_EQ(BayerColourAt(BayerOrder::RG, 1, 1), BayerColour::Blue);
    // GB: G B / R G
    EXPECT_EQ(BayerColourAt(BayerOrder::GB, 1, 0), BayerColour::Blue);
    EXPECT_EQ(BayerColourAt(BayerOrder::GB, 0, 1), BayerColour::Red);
    EXPECT_TRUE(IsMonochrome(PixelFormat::Mono12Packed));
    EXPECT_FALSE(IsMonochrome(PixelFormat::BayerGR8));
    EXPECT_FALSE(IsMonochrome(PixelFormat::Mono14));
    EXPECT_EQ(SampleDepthBits(PixelFormat::RGB8Planar), 8u);
    EXPECT_EQ(SampleDepthBits(PixelFormat::BayerBG10Packed), 10u);
    EXPECT_EQ(SampleDepthBits(PixelFormat::RGB12Planar), 12u);
    EXPECT_EQ(SampleDepthBits(PixelFormat::YUV422Packed), 16u);
}

} // namespace
} // namespace ovra
