// The high-quality linear demosaic against a per-pixel model of its kernels,
// against the kernels applied in floating point by cv::filter2D, and its
// vector paths (SSE2, AVX2) each against its scalar path.
#include "BilinearReference.h"

#include "CSimpleDemosaicBilinear.h"
#include "CSimpleDemosaicHQLinear.h"
#include "OpenCVBayerCodes.h"

#include "../imageproc/ImageProcTestSupport.h"

#include <opencv2/imgproc.hpp>

namespace ovra {
namespace test {
namespace {

using Pixel = std::array<int32_t, 4>;

// Tells which formats round the halved kernel term up. The other 8-bit orders and all 16-bit
// formats drop the half, so a model with one common rule would be off by one for some inputs.
bool RoundedOrder(const SFormat& f)
{
    return f.bits == 8 && (f.code == PixelFormat::BayerGR8 || f.code == PixelFormat::BayerRG8);
}

// The numerator may be negative where the outer samples outweigh the centre. Truncating or
// flooring makes no difference below zero, because the clamp turns both into 0. Example: 1275 / 8
// = 159, and 3570 / 8 = 446 is cut to 255 at 8 bits.
int32_t DivideTowardZeroAndClamp(int32_t numerator, const SFormat& f)
{
    const int32_t q = numerator / 8;
    const int32_t maximum = f.bits == 8 ? 255 : 65535;
    return std::min(std::max(q, 0), maximum);
}

// r, g, b of an inner site by the kernels.
std::array<int32_t, 3> ReferenceHQ(const IImageBitmap& in, const SFormat& f, int x, int y)
{
    // Reads a sample relative to the site. The kernels reach two samples out, so the caller must
    // keep x and y at least 2 from every edge; a negative coordinate would wrap in the cast to
    // unsigned.
    auto s = [&](int dx, int dy) { return SampleOf(in, static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)); };
    const bool rounded = RoundedOrder(f);
    // For a sum of 1 this gives 1 in the rounded orders and 0 in the others. Both forms depend on
    // v not being negative.
    auto half = [&](int32_t v) { return rounded ? (v + 1) / 2 : v / 2; }; // v >= 0
    const int32_t p = s(0, 0);
    const int32_t sd = s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1);
    std::array<int32_t, 3> rgb{};
    // Colours are indexed 0 red, 1 green, 2 blue, the same order as the result array, so the
    // site's own sample is stored unchanged.
    const int colour = SiteColour(f, x, y);
    rgb[colour] = p;
    if (colour == 1) {
        // At a green site the left and right neighbours have one missing colour and those above
        // and below the other, so SiteColour of a neighbour picks the channel. The weights add up
        // to 5 + 8 + 1 - 2 - 4 = 8, which is why a flat area comes back unchanged after the
        // division by 8. The second formula is the same with the axes swapped.
        rgb[SiteColour(f, x + 1, y)] = DivideTowardZeroAndClamp(
            5 * p + 4 * (s(-1, 0) + s(1, 0)) + half(s(0, -2) + s(0, 2)) - s(-2, 0) - s(2, 0) - sd, f);
        rgb[SiteColour(f, x, y + 1)] = DivideTowardZeroAndClamp(
            5 * p + 4 * (s(0, -1) + s(0, 1)) + half(s(-2, 0) + s(2, 0)) - s(0, -2) - s(0, 2) - sd, f);
    } else {
        // At a red or blue site the four samples two steps away have the site's own colour. They
        // are subtracted to carry the local change of that colour into the missing channels.
        const int32_t d2 = s(-2, 0) + s(2, 0) + s(0, -2) + s(0, 2);
        rgb[1] = DivideTowardZeroAndClamp(4 * p + 2 * (s(-1, 0) + s(1, 0) + s(0, -1) + s(0, 1)) - d2, f);
        // The index 2 - colour exchanges red and blue. The product 3 * d2 is formed before
        // halving: for d2 = 1 the term is 2 in the rounded orders and 1 in the others, and since
        // it is subtracted, rounding up lowers the result.
        rgb[2 - colour] = DivideTowardZeroAndClamp(6 * p + 2 * sd - half(3 * d2), f);
    }
    return rgb;
}

// Selects the rule for one pixel in input coordinates. For cropped output the caller adds the two
// removed lines and columns first, so type 2 never reaches the frame cases below.
Pixel ExpectedHQ(const IImageBitmap& in, const SFormat& f, int32_t borderType, int x, int y)
{
    const int w = static_cast<int>(in.GetSizeX());
    const int h = static_cast<int>(in.GetSizeY());
    // With a width or height of 3 or 4 this is true for every pixel, so such images follow the
    // border rule throughout.
    const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
    if (!frame)
        return WithAlpha(ReferenceHQ(in, f, x, y), f);
    if (borderType == 1)
        return WithAlpha({0, 0, 0}, f);
    if (borderType == 3)
        return WithAlpha(ReferenceColorized(in, f, x, y), f);
    // Type 0 and unknown types such as 9 both end here, with the frame interpolated bilinearly.
    return WithAlpha(ReferenceBilinear(in, f, x, y), f);
}

TEST(DemosaicHQLinear, MatchesTheKernelsForEveryFormatSizeAndBorderType)
{
    CSimpleDemosaicHQLinear demosaic;
    // A running seed gives each image its own samples while keeping a failure repeatable.
    uint32_t seed = 500;
    for (const auto& f : BayerFormats()) {
        // 9 is not a defined border type and must act like 0.
        for (int32_t borderType : {0, 1, 2, 3, 9}) {
            const auto params = BorderParams(borderType);
            for (uint32_t w = 3; w <= 12; ++w) {
                for (uint32_t h = 3; h <= 10; ++h) {
                    // The padding of 0, 1 or 2 changes with the width, so code that took the line
                    // length for the width would read shifted samples.
                    const auto in = MakeRandomBayer(f, w, h, seed++, w % 3);
                    for (bool sse : {false, true}) {
                        demosaic.SetUsingSSE(sse);
                        CImageBitmap out;
                        const bool ok = demosaic.Execute(in.get(), &out, params.get(), nullptr);
                        // Cropping removes two lines or columns on each side, so 5 is the smallest
                        // size that leaves a pixel: 5 - 4 = 1.
                        if (borderType == 2 && (w < 5 || h < 5)) {
                            ASSERT_FALSE(ok) << "crop without interior";
                            continue;
                        }
                        ASSERT_TRUE(ok);
                        const uint32_t cut = borderType == 2 ? 2 : 0;
                        ASSERT_EQ(out.GetSizeX(), w - 2 * cut);
                        ASSERT_EQ(out.GetSizeY(), h - 2 * cut);
                        for (uint32_t y = 0; y < out.GetSizeY(); ++y)
                            for (uint32_t x = 0; x < out.GetSizeX(); ++x)
                                ASSERT_EQ(PixelOf(out, x, y), ExpectedHQ(*in, f, borderType, static_cast<int>(x + cut),
                                                                         static_cast<int>(y + cut)))
                                    << f.name << " " << w << "x" << h << " border " << borderType << " sse " << sse
                                    << " (" << x << "," << y << ")";
                    }
                }
            }
        }
    }
}

// Images tall enough for the inner lines to be split into bands on threads
// of their own: every pixel still follows the kernels.
TEST(DemosaicHQLinear, TallImagesSplitIntoBandsMatchTheKernels)
{
    CSimpleDemosaicHQLinear demosaic;
    demosaic.SetUsingSSE(false);
    uint32_t seed = 900;
    for (const auto& f : BayerFormats())
        for (int32_t borderType : {0, 2}) {
            const auto params = BorderParams(borderType);
            const uint32_t w = 11, h = 301;
            const auto in = MakeRandomBayer(f, w, h, seed++, 0);
            CImageBitmap out;
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
            // A cropped output starts at input pixel (2, 2); without this shift the model would be
            // asked about the wrong site colour.
            const uint32_t cut = borderType == 2 ? 2 : 0;
            for (uint32_t y = 0; y < out.GetSizeY(); ++y)
                for (uint32_t x = 0; x < out.GetSizeX(); ++x)
                    ASSERT_EQ(PixelOf(out, x, y),
                              ExpectedHQ(*in, f, borderType, static_cast<int>(x + cut), static_cast<int>(y + cut)))
                        << f.name << " border " << borderType << " (" << x << "," << y << ")";
        }
}

// Scalar and SSE2 paths of every order and depth, split into any number of
// bands, on odd and even sizes: the same bytes as one band.
TEST(DemosaicHQLinear, EveryBandCountEqualsOneBand)
{
    uint32_t seed = 1300;
    for (const auto& f : BayerFormats())
        for (bool sse : {false, true})
            for (int32_t borderType : {0, 2})
                for (const auto& size : {std::pair<uint32_t, uint32_t>{37, 23}, {40, 41}, {83, 6}}) {
                    // The comparison happens inside a shared helper, so the trace is what ties a
                    // failure to its format, path, border type and size. The 83 x 6 image has just
                    // two inner lines, fewer than many band counts.
                    SCOPED_TRACE(::testing::Message() << f.name << " sse " << sse << " border " << borderType << " "
                                                      << size.first << "x" << size.second);
                    CSimpleDemosaicHQLinear demosaic;
                    demosaic.SetUsingSSE(sse);
                    const auto params = BorderParams(borderType);
                    const auto in = MakeRandomBayer(f, size.first, size.second, seed++, size.first % 3);
                    // The first callback runs the demosaic again on the same input for each band
                    // count, and the second compares the outputs. The input is made once outside,
                    // so a difference can only come from the split.
                    ExpectEqualForEveryBandCount(
                        [&](CImageBitmap& out) { return demosaic.Execute(in.get(), &out, params.get(), nullptr); },
                        [](const CImageBitmap& a, const CImageBitmap& b) { return SameImage(a, b); });
                }
}

// Each vector width alone, so that on a processor with AVX2 the SSE2
// groups cover whole lines too and not only the columns after the wider
// groups.
using DemosaicHQLinearWidths = CVectorWidthTest;
// Runs the suite below once per entry of kVectorWidths, with WidthName labelling each run.
INSTANTIATE_TEST_SUITE_P(Widths, DemosaicHQLinearWidths, ::testing::ValuesIn(kVectorWidths), WidthName);

TEST_P(DemosaicHQLinearWidths, EqualsScalarForWidths3To80)
{
    CSimpleDemosaicHQLinear scalar;
    // Pinning one object to scalar code gives the reference, while the other is held to the width
    // under test. Both then process the same input.
    scalar.LimitLanes(simd::ELanes::Scalar);
    CSimpleDemosaicHQLinear vector;
    vector.LimitLanes(Width());
    uint32_t seed = 900;
    for (const auto& f : BayerFormats(8)) {
        for (int32_t borderType : {0, 1, 2, 3}) {
            const auto params = BorderParams(borderType);
            // 5 is the smallest width with an inner column. Going up one by one to 80 covers many
            // lengths of the remainder left after the last full vector group.
            for (uint32_t w = 5; w <= 80; ++w) {
                for (uint32_t h : {5u, 6u, 9u}) {
                    // Extremes as well as random samples, so the clamps and
                    // the 16-bit lane range are exercised.
                    std::mt19937 rng(seed++);
                    const auto in = MakeBayer(
                        f, w, h,
                        [&](uint32_t, uint32_t) {
                            // The two low bits choose the kind of sample: 0 gives 0, 1 gives 255,
                            // and 2 or 3 take the next byte of the random number. About half of
                            // the samples are therefore extremes. The numerators can then range
                            // from -6 * 255 = -1530 to 14 * 255 = 3570.
                            const uint32_t r = rng();
                            return (r & 3) == 0 ? 0u : ((r & 3) == 1 ? 255u : (r >> 8) & 0xFF);
                        },
                        w % 2);
                    CImageBitmap a;
                    CImageBitmap b;
                    ASSERT_TRUE(scalar.Execute(in.get(), &a, params.get(), nullptr));
                    ASSERT_TRUE(vector.Execute(in.get(), &b, params.get(), nullptr));
                    ASSERT_TRUE(SameImage(a, b)) << f.name << " w " << w << " h " << h << " border " << borderType;
                }
            }
        }
    }
}

// The four kernels in floating point, applied to the whole mosaic by
// cv::filter2D and picked per site: within 1 of the integer kernels.
TEST(DemosaicHQLinear, InnerPixelsWithinOneOfFloatKernels)
{
    // Each kernel is written line by line as 5 x 5 weights that add up to 8. They are symmetric,
    // so it does not matter that filter2D correlates instead of convolving.
    const float g[25] = {0, 0, -1, 0, 0, 0, 0, 2, 0, 0, -1, 2, 4, 2, -1, 0, 0, 2, 0, 0, 0, 0, -1, 0, 0};
    const float h[25] = {0, 0, 0.5f, 0, 0, 0, -1, 0, -1, 0, -1, 4, 5, 4, -1, 0, -1, 0, -1, 0, 0, 0, 0.5f, 0, 0};
    const float d[25] = {0, 0, -1.5f, 0, 0, 0, 2, 0, 2, 0, -1.5f, 0, 6, 0, -1.5f, 0, 2, 0, 2, 0, 0, 0, -1.5f, 0, 0};
    // The Mat constructor wants a non-const pointer and only wraps the array; the division by 8
    // produces a separate matrix, so the constants are not written.
    const cv::Mat toGreen = cv::Mat(5, 5, CV_32F, const_cast<float*>(g)) / 8.0f;
    const cv::Mat fromHorizontal = cv::Mat(5, 5, CV_32F, const_cast<float*>(h)) / 8.0f;
    // Transposing swaps left and right with up and down, which turns the kernel for the horizontal
    // neighbours' colour into the one for the vertical neighbours.
    const cv::Mat fromVertical = fromHorizontal.t();
    const cv::Mat fromDiagonal = cv::Mat(5, 5, CV_32F, const_cast<float*>(d)) / 8.0f;

    CSimpleDemosaicHQLinear demosaic;
    for (const auto& f : BayerFormats()) {
        const int w = 41;
        const int hgt = 29;
        const auto in = MakeRandomBayer(f, w, hgt, 77);
        CImageBitmap out;
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
        // A float holds any 16-bit sample exactly, so one matrix type serves both depths.
        cv::Mat mosaic(hgt, w, CV_32F);
        for (int y = 0; y < hgt; ++y)
            for (int x = 0; x < w; ++x)
                mosaic.at<float>(y, x) = static_cast<float>(SampleOf(*in, x, y));
        cv::Mat fg, fh, fv, fd;
        // Each filter runs over all sites regardless of colour, so many of its results mean
        // nothing. The loop below takes from each image only the sites that its kernel fits.
        cv::filter2D(mosaic, fg, CV_32F, toGreen);
        cv::filter2D(mosaic, fh, CV_32F, fromHorizontal);
        cv::filter2D(mosaic, fv, CV_32F, fromVertical);
        cv::filter2D(mosaic, fd, CV_32F, fromDiagonal);
        const float maximum = f.bits == 8 ? 255.0f : 65535.0f;
        // This rounds to the nearest integer while the demosaic drops the fraction: 1277 / 8 =
        // 159.625 becomes 160 here and 159 there. That gap is the reason for the tolerance of 1.
        auto fit = [&](float v) { return static_cast<int32_t>(std::lround(std::min(std::max(v, 0.0f), maximum))); };
        int32_t worst = 0;
        // The outer two lines and columns are left out because filter2D extrapolates there and the
        // demosaic uses its border rule.
        for (int y = 2; y < hgt - 2; ++y) {
            for (int x = 2; x < w - 2; ++x) {
                std::array<int32_t, 3> expected{};
                const int colour = SiteColour(f, x, y);
                expected[colour] = SampleOf(*in, x, y);
                if (colour == 1) {
                    expected[SiteColour(f, x + 1, y)] = fit(fh.at<float>(y, x));
                    expected[SiteColour(f, x, y + 1)] = fit(fv.at<float>(y, x));
                } else {
                    expected[1] = fit(fg.at<float>(y, x));
                    expected[2 - colour] = fit(fd.at<float>(y, x));
                }
                const auto actual = PixelOf(out, x, y);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(actual[c] - expected[c]));
            }
        }
        EXPECT_LE(worst, 1) << f.name;
    }
}

// When each colour is constant, every kernel must return it exactly. At a green site the green
// weights cancel, 5 + 1 - 2 - 4 = 0, and the two neighbours of the wanted colour weigh 8 of 8. The
// halved sums are even here, so both rounding rules agree.
TEST(DemosaicHQLinear, PerSiteConstantMosaicIsExactEverywhere)
{
    CSimpleDemosaicHQLinear demosaic;
    for (const auto& f : BayerFormats()) {
        // Both types interpolate the frame, so the check can cover the whole image. Black or
        // raw-colour frames would not hold the constants.
        for (int32_t borderType : {0, 9}) {
            const auto params = BorderParams(borderType);
            // Widths 3 and 4 have no inner column and test the bilinear frame alone; the larger
            // ones join it to kernel pixels.
            for (uint32_t w : {3u, 4u, 5u, 21u, 34u}) {
                const auto in = MakeBayer(f, w, 7,
                                          [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); });
                CImageBitmap out;
                ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
                const Pixel expected = WithAlpha({static_cast<int32_t>(SiteConstant(f, 0)),
                                                  static_cast<int32_t>(SiteConstant(f, 1)),
                                                  static_cast<int32_t>(SiteConstant(f, 2))},
                                                 f);
                for (uint32_t y = 0; y < 7; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        ASSERT_EQ(PixelOf(out, x, y), expected) << f.name << " (" << x << "," << y << ")";
            }
        }
    }
}

TEST(DemosaicHQLinear, ClampingAndHalfTermCases)
{
    const SFormat gr8 = BayerFormats()[0];
    const SFormat gb8 = BayerFormats()[2];
    CSimpleDemosaicHQLinear demosaic;
    for (bool sse : {false, true}) {
        demosaic.SetUsingSSE(sse);
        // Red site (3, 2) of GR8 (odd column, even line).
        auto redSite = [&](uint32_t centre, uint32_t near, uint32_t far) {
            // In a 7 x 5 image the site (3, 2) lies on the only inner line, so its result comes
            // from the kernels and not from the border rule.
            return MakeBayer(gr8, 7, 5, [=](uint32_t x, uint32_t y) {
                const int dx = static_cast<int>(x) - 3;
                const int dy = static_cast<int>(y) - 2;
                if (dx == 0 && dy == 0)
                    return centre;
                if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
                    return near;
                if ((std::abs(dx) == 2 && dy == 0) || (dx == 0 && std::abs(dy) == 2))
                    return far;
                // The remaining sites are not read by the kernels at (3, 2), so their value has no
                // effect.
                return 0u;
            });
        };
        CImageBitmap out;
        // Only the outer samples are set, so both sums are negative: green is -1020 / 8 and blue
        // is -1530 / 8, and both clamp to 0.
        auto in = redSite(0, 0, 255);
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
        EXPECT_EQ(PixelOf(out, 3, 2), (Pixel{0, 0, 0, 255}));
        in = redSite(255, 255, 0);
        // Green reaches 3060 / 8 = 382 and blue 3570 / 8 = 446, so both clamp to 255, while red is
        // the sample itself.
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
        EXPECT_EQ(PixelOf(out, 3, 2), (Pixel{255, 255, 255, 255}));
        // Green site (2, 2) of value 255 alone: 1275 / 8 = 159 for both.
        in = MakeBayer(gr8, 5, 5, [](uint32_t x, uint32_t y) { return x == 2 && y == 2 ? 255u : 0u; });
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
        EXPECT_EQ(PixelOf(out, 2, 2), (Pixel{159, 255, 159, 255}));
    }
    // Half terms: U2 + D2 = 1 at a green site. GR8 rounds the half up, GB8
    // floors it: 5*8 + 4*2*8 + h(1) - 2*8 - 4*8 = 56 + h(1); 57 / 8 vs 56 / 8.
    auto halfCase = [](const SFormat& f) {
        return MakeBayer(f, 5, 5, [](uint32_t x, uint32_t y) {
            if (x == 2 && y == 0)
                return 1u;
            if (x == 2 && y == 4)
                return 0u;
            return 8u;
        });
    };
    CImageBitmap a;
    CImageBitmap b;
    auto grIn = halfCase(gr8);
    auto gbIn = halfCase(gb8);
    demosaic.SetUsingSSE(false);
    ASSERT_TRUE(demosaic.Execute(grIn.get(), &a, nullptr, nullptr));
    ASSERT_TRUE(demosaic.Execute(gbIn.get(), &b, nullptr, nullptr));
    EXPECT_EQ(ReferenceHQ(*grIn, gr8, 2, 2)[0], (56 + 1) / 8);
    EXPECT_EQ(PixelOf(a, 2, 2)[0], ReferenceHQ(*grIn, gr8, 2, 2)[0]);
    // The horizontal neighbours of this green site are red in GR8 but blue in GB8, so the same
    // kernel result is found in channel 2 here and in channel 0 above.
    EXPECT_EQ(PixelOf(b, 2, 2)[2], ReferenceHQ(*gbIn, gb8, 2, 2)[2]);
}

TEST(DemosaicHQLinear, SizesAndCrops)
{
    const SFormat rg8 = BayerFormats()[1];
    CSimpleDemosaicHQLinear demosaic;
    const auto crop = BorderParams(2);
    CImageBitmap out;
    auto in = MakeRandomBayer(rg8, 6, 7, 1);
    // Each side loses two lines and columns: 6 x 7 becomes 2 x 3.
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    EXPECT_EQ(out.GetSizeX(), 2u);
    EXPECT_EQ(out.GetSizeY(), 3u);
    in = MakeRandomBayer(rg8, 5, 5, 1);
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    EXPECT_EQ(out.GetSizeX(), 1u);

    // A crop of a 4-pixel-wide image has nothing to give: false, output kept.
    std::memset(out.GetRawData(0), 0x42, out.GetRawDataSize());
    in = MakeRandomBayer(rg8, 4, 9, 1);
    EXPECT_FALSE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    EXPECT_EQ(out.GetSizeX(), 1u);
    EXPECT_EQ(out.GetRawData(0)[0], 0x42);

    // 3 or 4 pixels wide or high: the plain bilinear image.
    CSimpleDemosaicBilinear bilinear;
    for (const auto& f : BayerFormats()) {
        // Every size has a side below 5, so no pixel has the full kernel around it and the whole
        // image is frame.
        for (auto size : {std::make_pair(3u, 8u), std::make_pair(4u, 4u), std::make_pair(9u, 3u)}) {
            in = MakeRandomBayer(f, size.first, size.second, size.first);
            CImageBitmap expected;
            ASSERT_TRUE(bilinear.Execute(in.get(), &expected, nullptr, nullptr));
            // The output still has the size of an earlier run, so Execute must resize it for the
            // comparison to hold.
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
            EXPECT_TRUE(SameImage(expected, out)) << f.name;
        }
    }
    // Received image as output: false, its buffer untouched.
    CFixedBitmap fixed(rg8.code, 9, 9, 81, 0x33);
    in = MakeRandomBayer(rg8, 9, 9, 2);
    EXPECT_FALSE(demosaic.Execute(in.get(), &fixed, nullptr, nullptr));
    for (uint8_t byte : fixed.Bytes())
        ASSERT_EQ(byte, 0x33);
}

} // namespace
} // namespace test
} // namespace ovra
