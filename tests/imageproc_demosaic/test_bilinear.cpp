// The bilinear demosaic against a per-pixel model of its rules, its vector
// paths (SSE2, AVX2) each against its scalar path, and OpenCV's bilinear demosaic as an
// independent check of the inner pixels.
#include "BilinearReference.h"

#include "BayerSites.h"
#include "CCopyImageBitmapParams.h"
#include "CSimpleDemosaicBilinear.h"
#include "DemosaicBilinear.h"
#include "OpenCVBayerCodes.h"

#include "../imageproc/ImageProcTestSupport.h"

#include <opencv2/imgproc.hpp>

namespace ovra {
namespace test {
namespace {

// Expected pixel (x, y) of the whole-size output for a border type.
std::array<int32_t, 4> ExpectedBilinear(const IImageBitmap& in, const SFormat& f, int32_t borderType, int x, int y)
{
    // Signed copies of the size, so that they compare with the signed x and y without a sign
    // conversion. The coordinates are those of the input site, also when the output is cropped.
    const int w = static_cast<int>(in.GetSizeX());
    const int h = static_cast<int>(in.GetSizeY());
    // The frame is one site wide, whatever the border type.
    const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
    // Type 1 expects a black frame. WithAlpha still asks for alpha 255 at 8 bits, so a frame pixel
    // of four zero bytes would fail.
    if (frame && borderType == 1)
        return WithAlpha({0, 0, 0}, f);
    if (frame && borderType == 3)
        return WithAlpha(ReferenceColorized(in, f, x, y), f);
    // Types 0, 2 and 7 end here. For type 2 no frame site is ever asked for, because
    // MatchesReference shifts its coordinates inwards by one; types 0 and 7 get the mirrored-edge
    // rules on the frame too.
    return WithAlpha(ReferenceBilinear(in, f, x, y), f);
}

::testing::AssertionResult MatchesReference(const IImageBitmap& in, const IImageBitmap& out, const SFormat& f,
                                            int32_t borderType)
{
    // Type 2 loses one site on each side, so output pixel (x, y) belongs to input site (x + 1, y +
    // 1). A 3 x 3 input leaves a single pixel, compared with site (1, 1).
    const uint32_t cut = borderType == 2 ? 1 : 0;
    uint32_t type = 0;
    out.GetPixelType(type);
    const uint32_t expectedType = f.bits == 8 ? PixelFormat::BGRA8Packed : PixelFormat::RGB16Packed;
    // The subtraction is unsigned and needs an input of at least 2 x 2; the callers start at 3 x
    // 3. Padding must be 0 even when the input lines are padded.
    if (type != expectedType || out.GetSizeX() != in.GetSizeX() - 2 * cut ||
        out.GetSizeY() != in.GetSizeY() - 2 * cut || out.GetPaddingX() != 0 || out.GetPaddingY() != 0)
        return ::testing::AssertionFailure() << "output geometry";
    for (uint32_t y = 0; y < out.GetSizeY(); ++y) {
        for (uint32_t x = 0; x < out.GetSizeX(); ++x) {
            const auto expected = ExpectedBilinear(in, f, borderType, static_cast<int>(x + cut),
                                                   static_cast<int>(y + cut));
            const auto actual = PixelOf(out, x, y);
            if (expected != actual)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") expected "
                                                     << PixelText(expected) << " got " << PixelText(actual);
        }
    }
    return ::testing::AssertionSuccess();
}

// 7 lies outside the types that ExpectedBilinear treats specially, so it is expected to give the
// same picture as 0. BorderParams also checks that the set stores it unchanged.
const int32_t kBorderTypes[] = {0, 1, 2, 3, 7};

// Runs 8 formats, 5 border types and 70 sizes with the SSE switch off and on, each against the
// per-pixel model. One instance serves all the runs, so anything it wrongly carried over from one
// size, format or border type to the next would show as a mismatch.
TEST(DemosaicBilinear, MatchesTheRulesForEveryFormatSizeAndBorderType)
{
    CSimpleDemosaicBilinear demosaic;
    uint32_t seed = 1;
    for (const auto& f : BayerFormats()) {
        for (int32_t borderType : kBorderTypes) {
            const auto params = BorderParams(borderType);
            for (uint32_t w = 3; w <= 12; ++w) {
                for (uint32_t h = 3; h <= 9; ++h) {
                    // The running seed gives each combination its own samples, and the padding
                    // cycles through 0, 1 and 2, so that code taking the width for the line stride
                    // fails. Both switch settings work on the same input.
                    const auto in = MakeRandomBayer(f, w, h, seed++, (w + h) % 3);
                    for (bool sse : {false, true}) {
                        demosaic.SetUsingSSE(sse);
                        CImageBitmap out;
                        ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
                        ASSERT_TRUE(MatchesReference(*in, out, f, borderType))
                            << f.name << " " << w << "x" << h << " border " << borderType << " sse " << sse;
                    }
                }
            }
        }
    }
}

// Exact-size buffers on both sides: a vector load or store past the last
// line's end is an ASan report. Widths cover every remainder of the groups.
// Each vector width alone, so that on a processor with AVX2 the SSE2
// groups cover whole lines too and not only the columns after the wider
// groups.
using DemosaicBilinearWidths = CVectorWidthTest;
INSTANTIATE_TEST_SUITE_P(Widths, DemosaicBilinearWidths, ::testing::ValuesIn(kVectorWidths), WidthName);

// Compares two instances on the same input rather than either with the model: the scalar path has
// already been held against the rules for small sizes, so byte equality carries that result over
// to wider lines.
TEST_P(DemosaicBilinearWidths, EqualsScalarForWidths3To80)
{
    CSimpleDemosaicBilinear scalar;
    scalar.LimitLanes(simd::ELanes::Scalar);
    CSimpleDemosaicBilinear vector;
    vector.LimitLanes(Width());
    uint32_t seed = 100;
    for (const auto& f : BayerFormats(8)) {
        for (int32_t borderType : kBorderTypes) {
            const auto params = BorderParams(borderType);
            for (uint32_t w = 3; w <= 80; ++w) {
                // Height 3 has a single inner line, between two lines that mirror their
                // neighbours; 4 has one inner line of each parity, and 7 repeats both.
                for (uint32_t h : {3u, 4u, 7u}) {
                    const auto in = MakeRandomBayer(f, w, h, seed++, w % 2);
                    CImageBitmap a;
                    CImageBitmap b;
                    ASSERT_TRUE(scalar.Execute(in.get(), &a, params.get(), nullptr));
                    ASSERT_TRUE(vector.Execute(in.get(), &b, params.get(), nullptr));
                    // SameImage leaves line padding out and also compares type and size, so a
                    // wrong crop shows here as well.
                    ASSERT_TRUE(SameImage(a, b)) << f.name << " w " << w << " h " << h << " border " << borderType;
                }
            }
        }
    }
}

// The vector path of every order and depth, split into any number of bands,
// on odd and even sizes and with padded input: the same bytes as one band.
TEST(DemosaicBilinear, EveryBandCountEqualsOneBand)
{
    CSimpleDemosaicBilinear demosaic;
    uint32_t seed = 1700;
    for (const auto& f : BayerFormats())
        for (int32_t borderType : kBorderTypes)
            for (const auto& size : {std::pair<uint32_t, uint32_t>{37, 23}, {40, 41}, {83, 5}}) {
                // The comparison happens inside a helper shared with other tests, so the trace is
                // what ties a failure to its format, border type and size.
                SCOPED_TRACE(::testing::Message()
                             << f.name << " border " << borderType << " " << size.first << "x" << size.second);
                const auto params = BorderParams(borderType);
                // All three widths yield a padding above 0: 37 and 40 give 1, 83 gives 2. The 83 x
                // 5 image has few lines to share out among the bands.
                const auto in = MakeRandomBayer(f, size.first, size.second, seed++, size.first % 3);
                ExpectEqualForEveryBandCount(
                    [&](CImageBitmap& out) { return demosaic.Execute(in.get(), &out, params.get(), nullptr); },
                    [](const CImageBitmap& a, const CImageBitmap& b) { return SameImage(a, b); });
            }
}

// Only inner pixels are compared, since edge handling is a matter of each library's own rules. The
// null parameter set must yield an output of the input's full size, or the coordinates of the two
// pictures would not line up.
TEST(DemosaicBilinear, InnerPixelsWithinOneOfOpenCV)
{
    CSimpleDemosaicBilinear demosaic;
    for (const auto& f : BayerFormats()) {
        for (bool sse : {false, true}) {
            demosaic.SetUsingSSE(sse);
            const uint32_t w = 37;
            const uint32_t h = 23;
            const auto in = MakeRandomBayer(f, w, h, 7);
            CImageBitmap out;
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));

            cv::Mat mosaic(static_cast<int>(h), static_cast<int>(w), f.bits == 8 ? CV_8UC1 : CV_16UC1);
            // Copied line by line because the two strides may differ; a line is 37 bytes at 8 bits
            // and 74 at 16.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(mosaic.ptr(static_cast<int>(y)), in->GetRawData(y), w * f.bits / 8);
            BayerOrder order;
            uint32_t bits;
            ASSERT_TRUE(BayerOrderOf(f.code, order, bits));
            cv::Mat rgb;
            // The conversion to RGB puts red in channel 0, the same order in which PixelOf returns
            // its values, so index c means the same colour on both sides.
            cv::cvtColor(mosaic, rgb, OpenCVBayerCodes(order).toRGB);

            int32_t worst = 0;
            for (uint32_t y = 1; y + 1 < h; ++y) {
                for (uint32_t x = 1; x + 1 < w; ++x) {
                    const auto ours = PixelOf(out, x, y);
                    for (int c = 0; c < 3; ++c) {
                        const int32_t theirs = f.bits == 8
                                                   ? rgb.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x))[c]
                                                   : rgb.at<cv::Vec3w>(static_cast<int>(y), static_cast<int>(x))[c];
                        // A difference of one is allowed because the rules round pairs and then
                        // round again. For the samples 1, 0, 0, 0 the pairs give 1 and 0 and their
                        // mean 1, while one rounded mean of all four, (1 + 2) / 4, gives 0.
                        worst = std::max(worst, std::abs(ours[c] - theirs));
                    }
                }
            }
            EXPECT_LE(worst, 1) << f.name << " sse " << sse;
        }
    }
}

// With one value per colour, each mean must return that value unchanged. This holds at the edges
// too, because mirroring keeps the parity: column -1 becomes 1 and column w becomes w - 2, which
// are sites of the same colour. A wrong neighbour or a swapped colour therefore shows without any
// rounding to hide it.
TEST(DemosaicBilinear, PerSiteConstantMosaicIsExactEverywhere)
{
    CSimpleDemosaicBilinear demosaic;
    for (const auto& f : BayerFormats()) {
        for (bool sse : {false, true}) {
            demosaic.SetUsingSSE(sse);
            for (uint32_t w : {3u, 4u, 19u, 40u}) {
                const auto in = MakeBayer(f, w, 6,
                                          [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); });
                CImageBitmap out;
                ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
                // At 16 bits the expected values are 51403, 25703 and 12853, whose high and low
                // bytes differ, so swapped bytes are noticed.
                const std::array<int32_t, 4> expected = WithAlpha({static_cast<int32_t>(SiteConstant(f, 0)),
                                                                   static_cast<int32_t>(SiteConstant(f, 1)),
                                                                   static_cast<int32_t>(SiteConstant(f, 2))},
                                                                  f);
                for (uint32_t y = 0; y < 6; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        ASSERT_EQ(PixelOf(out, x, y), expected) << f.name << " (" << x << "," << y << ")";
            }
        }
    }
}

// Expected values are worked out by hand here, independent of the reference model, so that an
// error made in both the model and the library would still be caught.
TEST(DemosaicBilinear, EdgeCasesOfTheRules)
{
    // The first table entry has green at (0, 0), red at (1, 0), blue at (0, 1) and green at (1,
    // 1); the sites named below rely on that order.
    const SFormat gr8 = BayerFormats()[0];
    CSimpleDemosaicBilinear demosaic;
    demosaic.SetUsingSSE(false);

    // Red site (1, 0) on the first line: (10 + 10 + 11) / 3 truncates to 10.
    auto in = MakeBayer(gr8, 5, 4, [](uint32_t x, uint32_t y) { return y == 1 && x == 1 ? 11u : 10u; });
    CImageBitmap out;
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    // Index 1 is green. The mirrored sample below counts once: 31 / 3 is 10, whereas the inner
    // rule would take it twice and give 11.
    EXPECT_EQ(PixelOf(out, 1, 0)[1], 10);

    // Blue corner site (0, 3) of a 5 x 4 GR image: green avg(L, U) rounds up.
    in = MakeBayer(gr8, 5, 4, [](uint32_t x, uint32_t y) { return x == 1 && y == 3 ? 11u : 10u; });
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    // Left of column 0 mirrors to (1, 3), which holds 11, and above is 10, so green is (11 + 10 +
    // 1) / 2 = 11. All four diagonals fold onto the red site (1, 2), which is 10.
    EXPECT_EQ(PixelOf(out, 0, 3), (std::array<int32_t, 4>{10, 11, 10, 255}));

    // 3 x 3: the centre is green, red from above/below, blue from left/right.
    in = MakeBayer(gr8, 3, 3, [](uint32_t x, uint32_t y) { return 10 * (y * 3 + x) + 5; });
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    // The samples run 5, 15, 25, then 35, 45, 55, then 65, 75, 85, so all three colours of the
    // centre come to 45.
    EXPECT_EQ(PixelOf(out, 1, 1), (std::array<int32_t, 4>{(15 + 75 + 1) / 2, 45, (35 + 55 + 1) / 2, 255}));
    // At the corner both horizontal neighbours fold onto 15 and both vertical ones onto 35,
    // leaving the means equal to the single samples.
    EXPECT_EQ(PixelOf(out, 0, 0), (std::array<int32_t, 4>{15, 5, 35, 255}));

    // Crop: 3 x 3 gives the centre alone, 3 x N gives 1 x (N - 2).
    const auto crop = BorderParams(2);
    // The output still has the 3 x 3 size of the previous run and has to shrink to 1 x 1.
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    EXPECT_EQ(out.GetSizeX(), 1u);
    EXPECT_EQ(out.GetSizeY(), 1u);
    EXPECT_EQ(PixelOf(out, 0, 0), (std::array<int32_t, 4>{45, 45, 45, 255}));
    in = MakeRandomBayer(gr8, 3, 11, 5);
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    EXPECT_EQ(out.GetSizeX(), 1u);
    EXPECT_EQ(out.GetSizeY(), 9u);
}

// Calls the function beneath the algorithm class directly, with a frame n pixels wide. The output
// is given its type and size beforehand, and the pixels inside the frame must keep what they held.
TEST(DemosaicBilinear, FrameModeWritesOnlyTheFrame)
{
    for (const auto& f : BayerFormats()) {
        for (uint32_t n : {1u, 2u, 3u}) {
            for (uint32_t w : {3u, 5u, 7u, 12u}) {
                const uint32_t h = 9;
                const auto in = MakeRandomBayer(f, w, h, w * n);
                CImageBitmap out;
                ASSERT_TRUE(out.Resize(f.bits == 8 ? PixelFormat::BGRA8Packed : PixelFormat::RGB16Packed, w, h, 0, 0));
                // A known fill makes any write to an inner pixel visible; two such bytes read back
                // as 0x5A5A in a 16-bit sample.
                std::memset(out.GetRawData(0), 0x5A, out.GetRawDataSize());
                ASSERT_TRUE(DemosaicBilinear(*in, out, 0, n));
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        // On narrow images the left and right frames meet or overlap: with n = 2
                        // and w = 3 each column belongs to the frame and no inner pixel is left.
                        const bool frame = x < n || y < n || x + n >= w || y + n >= h;
                        const auto actual = PixelOf(out, x, y);
                        if (frame)
                            ASSERT_EQ(actual,
                                      WithAlpha(ReferenceBilinear(*in, f, static_cast<int>(x), static_cast<int>(y)), f))
                                << f.name << " n " << n << " w " << w << " (" << x << "," << y << ")";
                        else
                            ASSERT_EQ(actual[0], f.bits == 8 ? 0x5A : 0x5A5A) << "inner pixel written";
                    }
                }
            }
        }
    }
}

TEST(DemosaicBilinear, RefusesWhatItCannotDo)
{
    const SFormat rg8 = BayerFormats()[1];
    CSimpleDemosaicBilinear demosaic;
    CImageBitmap out;
    // The output starts as a 16-byte image of another type, so a refusal that had already resized
    // or written it would be noticed.
    ASSERT_TRUE(out.Resize(PixelFormat::Mono8, 4, 4, 0, 0));
    std::memset(out.GetRawData(0), 0x77, out.GetRawDataSize());

    // Sizes of 2 or less, foreign sets, null and empty bitmaps: false, output untouched.
    for (auto size : {std::make_pair(2u, 10u), std::make_pair(10u, 2u), std::make_pair(1u, 1u)}) {
        const auto small = MakeRandomBayer(rg8, size.first, size.second, 3);
        EXPECT_FALSE(demosaic.Execute(small.get(), &out, nullptr, nullptr));
    }
    const auto in = MakeRandomBayer(rg8, 8, 8, 3);
    CCopyImageBitmapParams foreign;
    EXPECT_FALSE(demosaic.Execute(in.get(), &out, &foreign, nullptr));
    EXPECT_FALSE(demosaic.Execute(nullptr, &out, nullptr, nullptr));
    EXPECT_FALSE(demosaic.Execute(in.get(), nullptr, nullptr, nullptr));
    CImageBitmap empty;
    EXPECT_FALSE(demosaic.Execute(&empty, &out, nullptr, nullptr));
    // Checked once after the whole series of refusals; index 15 is the last byte of the 4 x 4
    // image.
    EXPECT_EQ(out.GetSizeX(), 4u);
    EXPECT_EQ(out.GetRawData(0)[15], 0x77);

    // A received image as output refuses Resize: nothing may be written into
    // its smaller buffer.
    for (bool sse : {false, true}) {
        demosaic.SetUsingSSE(sse);
        // An 8 x 8 BGRA result needs 256 bytes and this buffer has 64, so ignoring the refused
        // Resize would write far past its end. Both switch settings are tried.
        CFixedBitmap fixed(rg8.code, 8, 8, 64, 0x33);
        EXPECT_FALSE(demosaic.Execute(in.get(), &fixed, nullptr, nullptr));
        for (uint8_t b : fixed.Bytes())
            ASSERT_EQ(b, 0x33);
    }
    // An input whose geometry claims more than its buffer holds.
    CFixedBitmap shortInput(rg8.code, 16, 16, 100);
    EXPECT_FALSE(demosaic.Execute(&shortInput, &out, nullptr, nullptr));
}

TEST(DemosaicBilinear, OtherFormatsArePassedThrough)
{
    CSimpleDemosaicBilinear demosaic;
    for (uint32_t type : {PixelFormat::Mono8, PixelFormat::BayerGR12}) {
        CImageBitmap in;
        ASSERT_TRUE(in.Resize(type, 6, 5, 1, 0));
        FillPattern(in, type);
        CImageBitmap out;
        ASSERT_TRUE(demosaic.Execute(&in, &out, nullptr, nullptr));
        // The sizes must agree before the bytes are compared, as memcmp reads the input's full
        // length from both buffers. That length includes the line padding, so the copy has to keep
        // it.
        ASSERT_EQ(out.GetRawDataSize(), in.GetRawDataSize());
        EXPECT_EQ(std::memcmp(out.GetRawData(0), in.GetRawData(0), in.GetRawDataSize()), 0);
    }
}

// Output pixels are larger than input samples, so the shared bitmap has to grow: a 21 x 7 mosaic
// of 8 bits goes from 147 sample bytes to 588. The input samples must stay readable until the
// result is complete.
TEST(DemosaicBilinear, InputMayBeTheOutput)
{
    for (const auto& f : BayerFormats()) {
        for (int32_t borderType : {0, 2}) {
            const auto params = BorderParams(borderType);
            // The same seed gives two identical mosaics. The second is overwritten by its own
            // result, so the expected picture has to come from a separate copy.
            const auto reference = MakeRandomBayer(f, 21, 7, 9);
            auto same = MakeRandomBayer(f, 21, 7, 9);
            CSimpleDemosaicBilinear demosaic;
            CImageBitmap expected;
            ASSERT_TRUE(demosaic.Execute(reference.get(), &expected, params.get(), nullptr));
            ASSERT_TRUE(demosaic.Execute(same.get(), same.get(), params.get(), nullptr));
            EXPECT_TRUE(SameImage(expected, *same)) << f.name;
        }
    }
}

} // namespace
} // namespace test
} // namespace ovra
