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
    const struct { uint32_t format; uint32_t bits; } cases[] = {
        {gvsp::kMono10, 10}, {gvsp::kMono12, 12}, {gvsp::kBayerRG12, 12}, {gvsp::kMono16, 16}};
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

TEST(SimCamImage, FastRendererMatchesThePlainEncoderForEveryFormat)
{
    for (const auto& f : StreamablePixelFormats()) {
        for (const SImageGeometry g : {SImageGeometry{37, 5, 3, 1, f.code}, SImageGeometry{64, 16, 0, 0, f.code},
                                       SImageGeometry{1, 1, 0, 0, f.code}}) {
            CImagePattern pattern;
            ASSERT_TRUE(pattern.Prepare(g));
            for (uint16_t block : {uint16_t(1), uint16_t(4242), uint16_t(65535)}) {
                std::vector<uint8_t> fast(pattern.Size());
                pattern.Render(block, fast.data());
                EXPECT_EQ(fast, ExpectedImage(g, block)) << f.name << " " << g.width << "x" << g.height;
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
    const struct { uint32_t value, bits; SImageTone tone; uint32_t toned; } cases[] = {
        {100, 8, {}, 100},
        {100, 8, {0.25, {}, 0}, 25},
        {101, 8, {0.5, {}, 0}, 51},                     // rounded
        {200, 8, {2.0, {}, 0}, 255},                    // clipped
        {4000, 12, {2.0, {}, 0}, 4095},
        {100, 8, {1.0, identity, 4095}, 100},
        {100, 8, {1.0, descending, 4095}, 155},
        {0x123, 12, {1.0, identity, 4095}, 0x120},     // an 8-bit-indexed table drops the low bits
        {60, 8, {2.0, descending, 4095}, 135},          // scaled first, then mapped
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
