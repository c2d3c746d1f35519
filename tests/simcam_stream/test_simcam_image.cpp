// The camera's image encoder, checked against the pixel values: the wire
// layout of each format written out by hand here, and the fast renderer the
// sender uses against the plain encoder.

#include <gtest/gtest.h>

#include "GvspConstants.h"
#include "GvspImage.h"

namespace ovra::test {
namespace {

constexpr uint16_t kBlock = 77;

uint32_t V(uint32_t x, uint32_t y, uint32_t channel, uint32_t bits)
{
    return PixelValue(kBlock, x, y, channel, bits);
}

TEST(SimCamImage, EightBitFormatsAreOneBytePerPixelInLineOrder)
{
    for (uint32_t format : {gvsp::kMono8, gvsp::kBayerRG8}) {
        const SImageGeometry g{6, 3, 10, 20, format};
        const auto image = ExpectedImage(g, kBlock);
        ASSERT_EQ(image.size(), 18u);
        EXPECT_EQ(image[0], V(10, 20, 0, 8));
        EXPECT_EQ(image[7], V(11, 21, 0, 8));
        EXPECT_EQ(image[17], V(15, 22, 0, 8));
    }
}

TEST(SimCamImage, SixteenBitContainersAreLittleEndianAndMasked)
{
    const struct
    {
        uint32_t format;
        uint32_t bits;
    } cases[] = {{gvsp::kMono10, 10}, {gvsp::kMono12, 12}, {gvsp::kBayerRG12, 12}, {gvsp::kMono16, 16}};
    for (const auto& c : cases) {
        const SImageGeometry g{4, 2, 0, 0, c.format};
        const auto image = ExpectedImage(g, kBlock);
        ASSERT_EQ(image.size(), 16u);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t v = V(i % 4, i / 4, 0, c.bits);
            EXPECT_LT(v, 1u << c.bits);
            EXPECT_EQ(image[2 * i] | image[2 * i + 1] << 8, v) << "pixel " << i;
        }
    }
}

TEST(SimCamImage, Mono12PackedPacksTwoPixelsInThreeBytes)
{
    const SImageGeometry g{4, 1, 0, 0, gvsp::kMono12Packed};
    const auto image = ExpectedImage(g, kBlock);
    ASSERT_EQ(image.size(), 6u);
    for (uint32_t pair = 0; pair < 2; ++pair) {
        const uint32_t p0 = V(2 * pair, 0, 0, 12), p1 = V(2 * pair + 1, 0, 0, 12);
        EXPECT_EQ(image[3 * pair], p0 >> 4);
        EXPECT_EQ(image[3 * pair + 1], (p0 & 0xF) | (p1 & 0xF) << 4);
        EXPECT_EQ(image[3 * pair + 2], p1 >> 4);
    }
    // BayerGR12Packed has the same wire layout.
    EXPECT_EQ(ExpectedImage({4, 1, 0, 0, gvsp::kBayerGR12Packed}, kBlock), image);
    // An odd pixel count ends in two bytes: the high bits, then the low nibble.
    const auto odd = ExpectedImage({3, 1, 0, 0, gvsp::kMono12Packed}, kBlock);
    ASSERT_EQ(odd.size(), 5u);
    EXPECT_EQ(odd[3], V(2, 0, 0, 12) >> 4);
    EXPECT_EQ(odd[4], V(2, 0, 0, 12) & 0xF);
}

TEST(SimCamImage, Rgb8IsRedGreenBlue)
{
    const auto image = ExpectedImage({2, 1, 5, 0, gvsp::kRGB8}, kBlock);
    ASSERT_EQ(image.size(), 6u);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(image[3 + c], V(6, 0, c, 8)) << "channel " << c;
}

TEST(SimCamImage, BlocksAndPositionsGiveDifferentBytes)
{
    const SImageGeometry g{64, 64, 0, 0, gvsp::kMono8};
    const auto a = ExpectedImage(g, 1), b = ExpectedImage(g, 2);
    EXPECT_NE(a, b);
    // A packet placed one 256-byte step off must not match by accident.
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + 256, a.begin() + 256));
}

TEST(SimCamImage, FastRendererMatchesThePlainEncoderForEveryFormatAndPattern)
{
    SImageTone dimmed;
    dimmed.brightness = 0.5;
    for (const auto& f : StreamablePixelFormats()) {
        for (uint32_t p = 0; TestPatternOf(p); ++p) {
            const ETestPattern pattern = *TestPatternOf(p);
            for (const SImageGeometry g :
                 {SImageGeometry{37, 5, 3, 1, f.code, pattern}, SImageGeometry{64, 70, 0, 0, f.code, pattern},
                  SImageGeometry{1, 1, 0, 0, f.code, pattern}}) {
                CImagePattern renderer;
                ASSERT_TRUE(renderer.Prepare(g));
                for (uint16_t block : {uint16_t(1), uint16_t(4242), uint16_t(65535)}) {
                    for (const SImageTone& tone : {SImageTone{}, dimmed}) {
                        std::vector<uint8_t> fast(renderer.Size());
                        renderer.Render(block, fast.data(), tone);
                        ASSERT_EQ(fast, ExpectedImage(g, block, tone))
                            << f.name << " pattern " << p << " " << g.width << "x" << g.height << " block " << block
                            << " brightness " << tone.brightness;
                    }
                }
            }
        }
    }
}

// Exposure and gain scale the scene, clipped at full scale; the look-up
// table maps the top bits of the scaled value. Its identity ramp changes an
// 8-bit value not at all.
TEST(SimCamImage, ToneScalesClipsAndMapsThroughTheTable)
{
    std::vector<uint32_t> identity(256), descending(256);
    for (uint32_t i = 0; i < 256; ++i) {
        identity[i] = 16 * i;
        descending[i] = 16 * (255 - i);
    }
    const struct
    {
        uint32_t value, bits;
        SImageTone tone;
        uint32_t toned;
    } cases[] = {
        {100, 8, {}, 100},
        {100, 8, {0.25, {}, 0}, 25},
        {101, 8, {0.5, {}, 0}, 51},  // rounded
        {200, 8, {2.0, {}, 0}, 255}, // clipped
        {4000, 12, {2.0, {}, 0}, 4095},
        {100, 8, {1.0, identity, 4095}, 100},
        {100, 8, {1.0, descending, 4095}, 155},
        {0x123, 12, {1.0, identity, 4095}, 0x120}, // an 8-bit-indexed table drops the low bits
        {60, 8, {2.0, descending, 4095}, 135},     // scaled first, then mapped
    };
    for (const auto& c : cases)
        EXPECT_EQ(TonedValue(c.value, c.bits, c.tone), c.toned) << c.value << " at " << c.bits << " bits";

    // The neutral tone is the plain pattern; any other renders through it.
    const SImageGeometry g{37, 5, 3, 1, gvsp::kMono12Packed};
    CImagePattern pattern;
    ASSERT_TRUE(pattern.Prepare(g));
    std::vector<uint8_t> rendered(pattern.Size());
    const SImageTone dimmed{0.5, descending, 4095};
    pattern.Render(kBlock, rendered.data(), dimmed);
    EXPECT_EQ(rendered, ExpectedImage(g, kBlock, dimmed));
    EXPECT_NE(rendered, ExpectedImage(g, kBlock));
    const auto toned = ExpectedImage({4, 1, 0, 0, gvsp::kMono8}, kBlock, dimmed);
    EXPECT_EQ(toned[2], TonedValue(V(2, 0, 0, 8), 8, dimmed));
}

// A demosaic of the colour bars gives the bars: every 2 x 2 quad of the
// mosaic inside a bar holds the bar's red, green and blue at full scale or
// zero, read at the sites of the format's mosaic (R G / G B for BayerRG,
// G R / B G for BayerGR). Colour formats carry the colours, mono the luma.
TEST(SimCamImage, ColourBarsDemosaicToTheirColours)
{
    const SBarColour bars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    constexpr uint32_t kWidth = 64, kHeight = 4, kBar = kWidth / 8;
    struct SSites
    {
        uint32_t format, bits;
        int red[2], blue[2];
    }; // quad offsets (dx, dy)
    const SSites mosaics[] = {{gvsp::kBayerRG8, 8, {0, 0}, {1, 1}},
                              {gvsp::kBayerRG12, 12, {0, 0}, {1, 1}},
                              {gvsp::kBayerGR12Packed, 12, {1, 0}, {0, 1}}};
    for (const auto& m : mosaics) {
        const SImageGeometry g{kWidth, kHeight, 0, 0, m.format, ETestPattern::ColourBars};
        const uint32_t full = (1u << m.bits) - 1;
        auto at = [&](uint32_t x, uint32_t y) { return PatternValue(g, kBlock, x, y, 0, m.bits); };
        for (uint32_t bar = 0; bar < 8; ++bar) {
            for (uint32_t qx = bar * kBar; qx < (bar + 1) * kBar; qx += 2) {
                const uint32_t red = at(qx + m.red[0], m.red[1]), blue = at(qx + m.blue[0], m.blue[1]);
                const uint32_t green1 = at(qx + 1 - m.red[0], m.red[1]), green2 = at(qx + 1 - m.blue[0], m.blue[1]);
                EXPECT_EQ(red, full * bars[bar].red) << "bar " << bar << " format " << m.format;
                EXPECT_EQ(blue, full * bars[bar].blue) << "bar " << bar << " format " << m.format;
                EXPECT_EQ(green1, full * bars[bar].green) << "bar " << bar << " format " << m.format;
                EXPECT_EQ(green2, full * bars[bar].green) << "bar " << bar << " format " << m.format;
            }
        }
    }
    const auto rgb = ExpectedImage({kWidth, 1, 0, 0, gvsp::kRGB8, ETestPattern::ColourBars}, kBlock);
    const auto mono = ExpectedImage({kWidth, 1, 0, 0, gvsp::kMono8, ETestPattern::ColourBars}, kBlock);
    const uint8_t luma[8] = {255, 226, 179, 150, 105, 76, 29, 0}; // 0.299 R + 0.587 G + 0.114 B, rounded
    for (uint32_t bar = 0; bar < 8; ++bar) {
        const uint32_t x = bar * kBar + kBar / 2;
        EXPECT_EQ(rgb[3 * x], 255 * bars[bar].red) << bar;
        EXPECT_EQ(rgb[3 * x + 1], 255 * bars[bar].green) << bar;
        EXPECT_EQ(rgb[3 * x + 2], 255 * bars[bar].blue) << bar;
        EXPECT_EQ(mono[x], luma[bar]) << bar;
    }
}

// The moving ramp: the strip along the top spells the block id in 16 cells,
// and the ramp below moves 8 pixels left from one block to the next.
TEST(SimCamImage, MovingRampCarriesTheBlockIdAndMoves)
{
    constexpr uint32_t kWidth = 128, kHeight = 64;
    const SImageGeometry g{kWidth, kHeight, 0, 0, gvsp::kMono8, ETestPattern::MovingRamp};
    for (uint16_t block : {uint16_t(1), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        const auto image = ExpectedImage(g, block);
        uint32_t decoded = 0;
        for (uint32_t cell = 0; cell < 16; ++cell) {
            const uint8_t v = image[(kHeight / 8) * kWidth + cell * kWidth / 16 + kWidth / 32];
            EXPECT_TRUE(v == 0 || v == 255) << int(v);
            decoded = decoded << 1 | (v > 127 ? 1u : 0u);
        }
        EXPECT_EQ(decoded, block);
        const auto next = ExpectedImage(g, static_cast<uint16_t>(block + 1));
        const uint32_t row = kHeight - 1;
        for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(next[row * kWidth + x], image[row * kWidth + (x + 8) % kWidth]) << "x " << x;
    }
    // The fast renderer draws test patterns the same way.
    CImagePattern pattern;
    ASSERT_TRUE(pattern.Prepare(g));
    std::vector<uint8_t> fast(pattern.Size());
    pattern.Render(77, fast.data());
    EXPECT_EQ(fast, ExpectedImage(g, 77));
}

TEST(SimCamImage, UnknownFormatsAndOversizeImagesAreRefused)
{
    EXPECT_FALSE(ImageSize({8, 8, 0, 0, 0x01080FFF}));
    EXPECT_FALSE(ImageSize({0xFFFFFFFF, 0xFFFFFFFF, 0, 0, gvsp::kRGB8}));
    CImagePattern pattern;
    EXPECT_FALSE(pattern.Prepare({8, 8, 0, 0, 0x01080FFF}));
    EXPECT_FALSE(pattern.Prepare({0, 8, 0, 0, gvsp::kMono8}));
}

} // namespace
} // namespace ovra::test
