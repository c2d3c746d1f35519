// Border painting: frame geometry, colour byte orders per format, frames
// wider than the image, and Execute's copy-then-frame by format class.
#include "GeometryTestSupport.h"

#include "CPaintBorder.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ovra {
namespace test {
namespace {

using namespace PixelFormat;

// Inside a frame of width W on a w x h image: the painter's own geometry,
// written out independently as "distance to the nearest edge below W",
// except that a one-pixel-wide image has no frame at all.
bool InFrame(int64_t x, int64_t y, int64_t w, int64_t h, int64_t frame)
{
    // Only the width is tested: a 5 x 1 image still counts as framed for a frame of 1, because row
    // 0 meets y < frame.
    if (w < 2)
        return false;
    // The operands are signed because w - frame may be negative: with w = 3 and frame = 9, x >= -6
    // holds for every column, where an unsigned difference would wrap to a huge limit. A frame of
    // 0 matches no pixel. Width 10 with frame 3 gives columns 0 to 2 and 7 to 9.
    return x < frame || y < frame || x >= w - frame || y >= h - frame;
}

// Every pixel is either the painted value (in the frame) or its old bytes.
void ExpectFrame(const CImageBitmap& before, const CImageBitmap& after, uint32_t frame,
                 const std::vector<uint8_t>& painted)
{
    const uint32_t w = after.GetSizeX();
    const uint32_t h = after.GetSizeY();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::vector<uint8_t> expected = InFrame(x, y, w, h, frame) ? painted : PixelBytes(before, x, y);
            // Whole vectors are compared, so painted must hold exactly one pixel's bytes for the
            // format. A failed ASSERT leaves only this helper; the calling test goes on with its
            // next case.
            ASSERT_EQ(PixelBytes(after, x, y), expected) << "pixel " << x << "," << y;
        }
    // Padding bytes are never painted.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t i = 0; i < after.GetPaddingX(); ++i) {
            // Padding starts right after the last pixel: 9 RGB8 pixels with 3 padding bytes put it
            // at offsets 27 to 29 of each line.
            const size_t offset = static_cast<size_t>(w) * BytesPerPixel(after) + i;
            ASSERT_EQ(after.GetRawData(y)[offset], before.GetRawData(y)[offset]);
        }
}

void Clone(const CImageBitmap& from, CImageBitmap& to)
{
    // The ASSERT needs a void function, so a refused resize is recorded and returns before the
    // copy, without stopping the caller. The lambda turns the type's out parameter into a value
    // usable as an argument.
    ASSERT_TRUE(to.Resize(
        [&] {
            uint32_t t = 0;
            from.GetPixelType(t);
            return t;
        }(),
        from.GetSizeX(), from.GetSizeY(), from.GetPaddingX(), from.GetPaddingY()));
    std::copy(from.GetRawData(0), from.GetRawData(0) + from.GetRawDataSize(), to.GetRawData(0));
}

TEST(PaintBorder, NamesAndClass)
{
    CPaintBorder& painter = BorderPainter();
    EXPECT_EQ(painter.GetName(), "paintborder");
    EXPECT_EQ(painter.GetDescription(), "PaintBorder");
    EXPECT_EQ(painter.GetClass(), 5);
    // Repeated calls must return the same object, not merely an equal one.
    EXPECT_EQ(&painter, &BorderPainter());
}

TEST(PaintBorder, TenByTenBgraWidthThree)
{
    std::mt19937 random(1);
    CImageBitmap image, before;
    MakeRandom(image, BGRA8Packed, 10, 10, 0, 0, random);
    // The copy has to come first, since the painter overwrites the image in place.
    Clone(image, before);
    // On 10 x 10 a frame of 3 leaves the 4 x 4 pixels from column and row 3 to 6. The word's top
    // byte, 0xFF, is expected as the fourth byte of each BGRA pixel.
    CPaintBorder::PaintBorder8(&image, 3, 0xFF000000u);
    ExpectFrame(before, image, 3, {0, 0, 0, 255});
}

// The painted bytes are listed in memory order, one whole pixel long.
struct SColourCase
{
    uint32_t type;
    std::vector<uint8_t> painted;
};

TEST(PaintBorder, ColourWordByteOrderPerFormat)
{
    // Colour word bytes from the highest down: 0x00, 0x11, 0x22, 0x33.
    const uint32_t colour = 0x00112233u;
    // The zero top byte tells the two 4-byte formats apart: RGBA gets 255 in its fourth byte
    // whatever the word says, while BGRA stores the word's own 0x00.
    const SColourCase cases[] = {
        {RGBA8Packed, {0x11, 0x22, 0x33, 255}},
        {BGRA8Packed, {0x33, 0x22, 0x11, 0x00}},
        {RGB8Packed, {0x11, 0x22, 0x33}},
        {BGR8Packed, {0x33, 0x22, 0x11}},
    };
    std::mt19937 random(2);
    for (const SColourCase& c : cases) {
        SCOPED_TRACE(c.type);
        CImageBitmap image, before;
        // The 3 padding bytes per line give ExpectFrame's padding check something to compare; with
        // zero padding that loop never runs.
        MakeRandom(image, c.type, 9, 7, 3, 2, random);
        Clone(image, before);
        CPaintBorder::PaintBorder8(&image, 2, colour);
        ExpectFrame(before, image, 2, c.painted);
    }
}

TEST(PaintBorder, EightBitRoutineLeavesOtherFormatsAlone)
{
    std::mt19937 random(3);
    for (uint32_t type : {Mono8, BayerRG8, Mono16, RGB16Packed, RGB8Planar}) {
        CImageBitmap image, before;
        MakeRandom(image, type, 8, 8, 1, 1, random);
        Clone(image, before);
        CPaintBorder::PaintBorder8(&image, 2, 0xFF000000u);
        // The comparison covers the full buffer, so a stray write into padding would fail as well.
        EXPECT_TRUE(std::equal(image.GetRawData(0), image.GetRawData(0) + image.GetRawDataSize(), before.GetRawData(0)))
            << std::hex << type;
    }
}

TEST(PaintBorder, SixteenBitOneWordOrThreeWords)
{
    std::mt19937 random(4);
    struct SCase
    {
        uint32_t type;
        std::vector<uint8_t> painted;
    } cases[] = {
        {Mono16, {0x34, 0x12}},
        {BayerGB16, {0x34, 0x12}},
        {YUV422Packed, {0x34, 0x12}},
        {RGB16Packed, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        CImageBitmap image, before;
        MakeRandom(image, c.type, 8, 8, 2, 0, random);
        Clone(image, before);
        // Three different words show which ones are used: 16-bit pixels take only the first, and
        // 48-bit pixels take all three in order. Each is stored low byte first, so 0x1234 becomes
        // 0x34, 0x12.
        CPaintBorder::PaintBorder16(&image, 1, 0x1234, 0x5678, 0x9ABC);
        ExpectFrame(before, image, 1, c.painted);
    }
    // Neither 16 nor 48 bits per pixel: nothing.
    CImageBitmap image, before;
    MakeRandom(image, BGRA8Packed, 8, 8, 0, 0, random);
    Clone(image, before);
    CPaintBorder::PaintBorder16(&image, 1, 0, 0, 0);
    EXPECT_TRUE(std::equal(image.GetRawData(0), image.GetRawData(0) + image.GetRawDataSize(), before.GetRawData(0)));
}

// Frames as wide as or wider than the image, images lower than two frames,
// one-pixel images: every index stays in the image (ASan watches the exact
// buffers) and the frame covers what the geometry says.
TEST(PaintBorder, FramesWiderThanTheImageStayInside)
{
    std::mt19937 random(5);
    // The sizes cover both sides of the point where opposite edges meet: at width 5 a frame of 2
    // still leaves column 2 free, and a frame of 3 overlaps itself there. Width 1 must stay
    // unchanged even for a frame of 9, and so must every size for a frame of 0.
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u})
        for (uint32_t h : {1u, 2u, 3u, 5u, 6u})
            for (uint32_t frame : {0u, 1u, 2u, 3u, 4u, 9u}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " W=" << frame);
                CImageBitmap image, before;
                MakeRandom(image, RGB8Packed, w, h, 0, 0, random);
                Clone(image, before);
                CPaintBorder::PaintBorder8(&image, frame, 0x00000000u);
                ExpectFrame(before, image, frame, {0, 0, 0});
                CImageBitmap words, wordsBefore;
                MakeRandom(words, Mono16, w, h, 0, 0, random);
                Clone(words, wordsBefore);
                CPaintBorder::PaintBorder16(&words, frame, 7, 0, 0);
                ExpectFrame(wordsBefore, words, frame, {7, 0});
            }
}

TEST(PaintBorder, FiveByFiveRgbWidthThreePaintsEverything)
{
    std::mt19937 random(6);
    CImageBitmap image;
    MakeRandom(image, RGB8Packed, 5, 5, 0, 0, random);
    // Column 2 lies within 3 pixels of both sides, so no pixel keeps its old bytes and no earlier
    // copy is needed. The top byte 0xFF has no place in a 3-byte pixel.
    CPaintBorder::PaintBorder8(&image, 3, 0xFF010203u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            ASSERT_EQ(PixelBytes(image, x, y), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PaintBorder, NullAndEmptyBitmapsAreIgnored)
{
    // The null calls have no result to check; they pass by returning normally.
    CPaintBorder::PaintBorder8(nullptr, 1, 0);
    CPaintBorder::PaintBorder16(nullptr, 1, 0, 0, 0);
    CImageBitmap empty;
    CPaintBorder::PaintBorder8(&empty, 1, 0);
    CPaintBorder::PaintBorder16(&empty, 1, 0, 0, 0);
    EXPECT_EQ(empty.GetRawDataSize(), 0u);
}

// Execute: a copy, then a one-pixel black frame only on colour and 16/48-bit
// formats.
TEST(PaintBorder, ExecuteFramesByFormatClass)
{
    // The painted bytes are read only when framed is true, so unframed cases leave them empty.
    struct SCase
    {
        uint32_t type;
        bool framed;
        std::vector<uint8_t> painted;
    } cases[] = {
        {Mono8, false, {}},
        {BayerBG8, false, {}},
        {Mono12, false, {}},
        {BayerRG12Packed, false, {}},
        {RGB10Packed, false, {}},
        {BGR8Packed, true, {0, 0, 0}},
        {RGBA8Packed, true, {0, 0, 0, 255}},
        {BGRA8Packed, true, {0, 0, 0, 255}},
        {Mono16, true, {0, 0}},
        {BayerGR16, true, {0, 0}},
        {RGB16Packed, true, {0, 0, 0, 0, 0, 0}},
    };
    std::mt19937 random(7);
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type);
        CImageBitmap input, output;
        MakeRandom(input, c.type, 6, 5, 2, 3, random);
        ASSERT_TRUE(BorderPainter().Execute(&input, &output, nullptr, nullptr));
        // This must hold before the buffers are compared: std::equal takes its length from the
        // output alone and would read past a shorter input.
        ASSERT_EQ(output.GetRawDataSize(), input.GetRawDataSize());
        if (!c.framed) {
            EXPECT_TRUE(
                std::equal(output.GetRawData(0), output.GetRawData(0) + output.GetRawDataSize(), input.GetRawData(0)));
            continue;
        }
        // The input serves as the earlier image, so this also relies on Execute leaving it
        // unchanged.
        ExpectFrame(input, output, 1, c.painted);
    }
}

TEST(PaintBorder, ExecuteFailsWhenTheCopyFails)
{
    CImageBitmap empty, output;
    EXPECT_FALSE(BorderPainter().Execute(&empty, &output, nullptr, nullptr));
    EXPECT_FALSE(BorderPainter().Execute(nullptr, &output, nullptr, nullptr));
    CImageBitmap input;
    // A valid input leaves the null output as the only reason for the next call to fail.
    MakeFilled(input, RGB8Packed, 4, 4, 0, 0, 9);
    EXPECT_FALSE(BorderPainter().Execute(&input, nullptr, nullptr, nullptr));
}

} // namespace
} // namespace test
} // namespace ovra
