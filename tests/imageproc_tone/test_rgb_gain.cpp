// RGB gains: the plain variant per format against an in-test reference, the
// SSE2 variant equal to it for gains up to 3.9, and the documented
// differences (the 3.9 limit, the kept fourth byte) checked as differences.
#include "ToneTestSupport.h"

#include "CSimpleAdjustRGBGain.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

using namespace PixelFormat;

// Each of these formats runs through the plain and the SSE sweeps below. Mono12Packed is left out
// on purpose: the last test uses it as a format that is copied unchanged.
const uint32_t kFormats[] = {Mono8,      BayerGR8,   BayerRG8,    BayerGB8,    BayerBG8,
                             Mono16,     BayerGR16,  BayerRG16,   BayerGB16,   BayerBG16,
                             RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed, RGB16Packed};

// Channel (0 red, 1 green, 2 blue, 3 fourth byte) of sample s of pixel x, y.
int ChannelOf(uint32_t type, uint32_t s, uint32_t x, uint32_t y)
{
    BayerOrder order;
    uint32_t bits;
    // A Bayer pixel holds a single sample, so its channel comes from the position in the mosaic
    // and s plays no part.
    if (BayerOrderOf(type, order, bits)) {
        const BayerColour colour = BayerColourAt(order, x, y);
        return colour == BayerColour::Red ? 0 : colour == BayerColour::Green ? 1 : 2;
    }
    // Has to come before the BGR case, where 2 - 3 would give -1 and index outside the three
    // gains.
    if (s == 3)
        return 3;
    // Mono samples follow the red gain; green and blue have no effect on them.
    if (type == Mono8 || type == Mono16)
        return 0;
    if (type == BGR8Packed || type == BGRA8Packed)
        return 2 - static_cast<int>(s);
    return static_cast<int>(s);
}

// The plain variant's result for a sample: trunc(gain * 64) in fixed point,
// saturated; NaN and negative gains act as 0.
uint32_t Reference(uint32_t sample, double gain, uint32_t maximum)
{
    // Written as a negation so that NaN, for which every comparison is false, lands here together
    // with zero and negative gains.
    if (!(gain > 0))
        return 0;
    // Gains drop to steps of 1/64: 3.3 becomes 211/64, and 0.01 becomes 0, which blackens the
    // channel. The cap keeps an infinite gain finite, since 0 * infinity would be NaN and could
    // not be converted below. It also shows in 16-bit results: sample 1 with gain 1e300 gives
    // 32768, not 65535.
    const double g = std::trunc(std::min(gain, 32768.0) * 64.0);
    // Sample 50 with gain 3.3 gives 50 * 211 / 64 = 164.8, so 164, where the unrounded gain would
    // give 165.
    const double v = std::floor(sample * g / 64.0);
    return v > maximum ? maximum : static_cast<uint32_t>(v);
}

struct SRun
{
    CImageBitmap input, output;
};

void RunGains(SRun& run, uint32_t type, uint32_t w, uint32_t h, const double gains[3], bool sse, uint32_t padX = 0,
              uint32_t seed = 5)
{
    test::MakeRandom(run.input, type, w, h, padX, 1, seed);
    // The output is marked before the run so that ExpectPlain can tell whether the padding was
    // written to.
    test::MakeMarked(run.output, type, w, h, padX, 1);
    CSimpleAdjustRGBGain algorithm;
    algorithm.SetUsingSSE(sse);
    CSimpleAdjustRGBGainParams params;
    params.SetRedGain(gains[0]);
    params.SetGreenGain(gains[1]);
    params.SetBlueGain(gains[2]);
    // A fatal assertion in a helper leaves only the helper, so the calling test still goes on to
    // ExpectPlain.
    ASSERT_TRUE(algorithm.Execute(&run.input, &run.output, &params, nullptr));
}

// Checks every sample of the output against the reference; the fourth byte
// against `alpha` (-1: the input's value).
void ExpectPlain(const SRun& run, uint32_t type, const double gains[3], int alpha)
{
    const uint32_t bytesPerSample = SampleDepthBits(type) == 8 ? 1 : 2;
    // RGBA8Packed gives 32 / 8 / 1 = 4 samples, RGB16Packed 48 / 8 / 2 = 3.
    const uint32_t samples = BitsPerPixel(type) / 8 / bytesPerSample;
    const uint32_t maximum = bytesPerSample == 1 ? 255 : 65535;
    for (uint32_t y = 0; y < run.input.GetSizeY(); ++y)
        for (uint32_t x = 0; x < run.input.GetSizeX(); ++x)
            for (uint32_t s = 0; s < samples; ++s) {
                // Byte offset in the row: for RGB16Packed, sample 1 of pixel 2 is at (2 * 3 + 1) *
                // 2 = 14. Sample16 below takes the sample index instead.
                const uint32_t at = (x * samples + s) * bytesPerSample;
                uint32_t in = run.input.GetRawData(y)[at], out = run.output.GetRawData(y)[at];
                if (bytesPerSample == 2) {
                    in = test::Sample16(run.input, x * samples + s, y);
                    out = test::Sample16(run.output, x * samples + s, y);
                }
                const int channel = ChannelOf(type, s, x, y);
                // Channel 3 is sorted out first because gains has only three entries.
                const uint32_t expected = channel == 3 ? (alpha < 0 ? in : static_cast<uint32_t>(alpha))
                                                       : Reference(in, gains[channel], maximum);
                ASSERT_EQ(out, expected) << std::hex << type << std::dec << " at " << x << "," << y << " sample " << s
                                         << " in " << in;
            }
    EXPECT_TRUE(test::PaddingUntouched(run.output));
}

TEST(RGBGain, PlainVariantEveryFormat)
{
    // The sets mix gains that saturate, gains that truncate to 0 and gains above 3.9, which the
    // plain variant must apply in full.
    const double gainSets[][3] = {{2.0, 0.5, 1.5}, {0.0, 7.25, 1.0}, {1000.0, 0.01, 3.3}};
    for (uint32_t type : kFormats)
        for (const auto& gains : gainSets) {
            SRun run;
            // The odd width and height end the rows and columns in the middle of a Bayer pair.
            RunGains(run, type, 7, 5, gains, false, 3);
            ExpectPlain(run, type, gains, 255);
        }
}

TEST(RGBGain, SSEEqualsPlainUpTo3_9)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> gain(0.0, 3.9);
    // Widths 1 to 40 cover rows shorter than a 16-byte vector as well as longer ones with varying
    // tails. The width also serves as the image seed.
    for (uint32_t type : kFormats)
        for (uint32_t w = 1; w <= 40; ++w) {
            // The distribution excludes its upper bound, so width 7 sets the limit itself, as the
            // blue gain.
            const double gains[3] = {gain(random), gain(random), w == 7 ? 3.9 : gain(random)};
            SRun sse;
            RunGains(sse, type, w, 3, gains, true, 0, w);
            // Colour samples as the plain variant; the fourth byte is kept.
            ExpectPlain(sse, type, gains, -1);
        }
}

TEST(RGBGain, DocumentedDifferences)
{
    const double gains[3] = {5.0, 5.0, 5.0};
    for (bool sse : {true, false}) {
        SRun run;
        test::MakeRandom(run.input, Mono8, 9, 1);
        // A constant 50 replaces the random samples so that the results can be given as plain
        // numbers.
        std::memset(run.input.GetRawData(0), 50, 9);
        CSimpleAdjustRGBGain algorithm;
        algorithm.SetUsingSSE(sse);
        CSimpleAdjustRGBGainParams params;
        params.SetRedGain(gains[0]);
        ASSERT_TRUE(algorithm.Execute(&run.input, &run.output, &params, nullptr));
        for (uint32_t x = 0; x < 9; ++x) // the vector part and the scalar tail alike
            EXPECT_EQ(run.output.GetRawData(0)[x], sse ? 194 : 250) << x;
    }
    // The fourth byte: 255 plain, the input's value with SSE, odd last pixel included.
    const double half[3] = {0.5, 0.5, 0.5};
    for (uint32_t type : {RGBA8Packed, BGRA8Packed})
        for (bool sse : {true, false}) {
            SRun run;
            RunGains(run, type, 3, 2, half, sse);
            ExpectPlain(run, type, half, sse ? -1 : 255);
        }
    // With the limit, the other formats also take 3.9 under SSE.
    const double big[3] = {100.0, 100.0, 100.0};
    SRun plain16, sse16;
    RunGains(plain16, Mono16, 4, 1, big, false);
    RunGains(sse16, Mono16, 4, 1, big, true);
    const double limited[3] = {3.9, 3.9, 3.9};
    ExpectPlain(plain16, Mono16, big, 255);
    // The SSE result for gain 100 must match the reference computed with 3.9.
    ExpectPlain(sse16, Mono16, limited, 255);
}

TEST(RGBGain, HostileGainsStayDefined)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Besides NaN and the infinities, 1e300 and 2e9 are too large for a 32-bit integer once scaled
    // by 64, and 1e-300 truncates to 0.
    const double gainSets[][3] = {{nan, 1e300, -2.0}, {-inf, inf, nan}, {-0.5, 2e9, 1e-300}};
    for (uint32_t type : {Mono8, BayerBG8, RGBA8Packed, RGB16Packed, BayerGR16})
        for (const auto& gains : gainSets)
            for (bool sse : {false, true}) {
                SRun run;
                RunGains(run, type, 11, 2, gains, sse);
                double expected[3];
                for (int c = 0; c < 3; ++c)
                    expected[c] = sse && gains[c] > 3.9 ? 3.9 : gains[c];
                ExpectPlain(run, type, expected, sse ? -1 : 255);
            }
}

TEST(RGBGain, IdentityUnsupportedAndBadCalls)
{
    CSimpleAdjustRGBGain algorithm;
    CSimpleAdjustRGBGainParams params;
    CImageBitmap input, output;
    test::MakeRandom(input, RGB8Packed, 5, 5, 1, 2);
    // The parameters are still at their defaults, which must act as a gain of 1 on every channel.
    ASSERT_TRUE(algorithm.Execute(&input, &output, &params, nullptr));
    EXPECT_TRUE(test::SameBytes(input, output));
    ASSERT_TRUE(params.SetFloatNodeValue("BlueGain", 1.0001));
    ASSERT_TRUE(algorithm.Execute(&input, &output, &params, nullptr));
    // 1.0001 * 64 truncates to 64: the samples stay, but the image was processed.
    EXPECT_TRUE(test::SamePixels(input, output));

    test::MakeRandom(input, Mono12Packed, 5, 5);
    // An unsupported format is no error: Execute succeeds and hands on the input, although the
    // blue gain is no longer exactly 1.
    ASSERT_TRUE(algorithm.Execute(&input, &output, &params, nullptr));
    EXPECT_TRUE(test::SameBytes(input, output));

    CSimpleAdjustRGBGain other;
    // A missing parameter object, input or output makes Execute return false. The fourth argument
    // may be null, as in all the successful calls.
    EXPECT_FALSE(algorithm.Execute(&input, &output, nullptr, nullptr));
    EXPECT_FALSE(algorithm.Execute(nullptr, &output, &params, nullptr));
    EXPECT_FALSE(algorithm.Execute(&input, nullptr, &params, nullptr));

    // In place on one bitmap.
    params.SetRedGain(2.0);
    CImageBitmap image, reference;
    test::MakeRandom(image, BayerRG8, 13, 3, 2, 0);
    // The separate output has to be computed first, because the in-place call overwrites the
    // source samples.
    ASSERT_TRUE(algorithm.Execute(&image, &reference, &params, nullptr));
    ASSERT_TRUE(algorithm.Execute(&image, &image, &params, nullptr));
    EXPECT_TRUE(test::SamePixels(image, reference));
}

} // namespace
} // namespace ovra
