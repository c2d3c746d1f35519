// The KQF demosaics (bilinear, HQ linear, raw colour) against models of their
// rules, with OpenCV as an independent check of the inner pixels.
#include "BilinearReference.h"

#include "CKQFDemosaic.h"
#include "CSimpleSharpenParams.h"
#include "OpenCVBayerCodes.h"

#include "../imageproc/ImageProcTestSupport.h"

#include <opencv2/imgproc.hpp>

namespace ovra {
namespace test {
namespace {

using Pixel = std::array<int32_t, 4>;

// C++ division truncates toward zero, so negative values are floored by hand: -1 gives -(16 / 16)
// = -1 and -17 gives -(32 / 16) = -2. The clamp then limits the result to 0 to 255.
int32_t FloorDiv16Clamped(int32_t v)
{
    int32_t q = v >= 0 ? v / 16 : -((-v + 15) / 16);
    return std::min(std::max(q, 0), 255);
}

// Model of the KQF rules at an inner site (hq: the 5 x 5 weights).
std::array<int32_t, 3> ReferenceKQF(const IImageBitmap& in, const SFormat& f, int x, int y, bool hq)
{
    // As the offsets reach two samples for hq and one otherwise, the caller must keep that
    // distance from the edges.
    auto s = [&](int dx, int dy) { return SampleOf(in, static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)); };
    std::array<int32_t, 3> rgb{};
    const int colour = SiteColour(f, x, y);
    const int32_t p = s(0, 0);
    rgb[colour] = p;
    const int32_t diag = s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1);
    // The two colours matter only at a green site, where one is red and the other blue. At a red
    // or blue site both are green and stay unused.
    const int hColour = SiteColour(f, x + 1, y);
    const int vColour = SiteColour(f, x, y + 1);
    if (!hq) {
        if (colour == 1) {
            // The plain averages drop their fraction: neighbours 1 and 2 give 1. Samples are not
            // negative, so integer division is already a floor.
            rgb[hColour] = (s(-1, 0) + s(1, 0)) / 2;
            rgb[vColour] = (s(0, -1) + s(0, 1)) / 2;
        } else {
            rgb[1] = (s(0, -1) + s(0, 1) + s(-1, 0) + s(1, 0)) / 4;
            rgb[2 - colour] = diag / 4;
        }
        return rgb;
    }
    const int32_t w2 = s(-2, 0) + s(2, 0);
    const int32_t v2 = s(0, -2) + s(0, 2);
    if (colour == 1) {
        // The weights are twice those of a division by 8, which turns the halved outer term into a
        // whole one, so no order needs its own rounding rule. They add up to 10 + 16 - 4 + 2 - 8 =
        // 16, and a flat area of 100 gives 1600 / 16 = 100.
        rgb[hColour] = FloorDiv16Clamped(10 * p + 8 * (s(-1, 0) + s(1, 0)) - 2 * w2 + v2 - 2 * diag);
        rgb[vColour] = FloorDiv16Clamped(10 * p + 8 * (s(0, -1) + s(0, 1)) - 2 * v2 + w2 - 2 * diag);
    } else {
        rgb[1] = FloorDiv16Clamped(8 * p + 4 * (s(0, -1) + s(0, 1) + s(-1, 0) + s(1, 0)) - 2 * (w2 + v2));
        // Again 12 + 16 - 12 = 16. The four diagonal samples carry the wanted colour, and the four
        // samples two steps away correct for the change in the site's own colour.
        rgb[2 - colour] = FloorDiv16Clamped(12 * p + 4 * diag - 3 * (w2 + v2));
    }
    return rgb;
}

Pixel ExpectedKQF(const IImageBitmap& in, const SFormat& f, int32_t border, bool hq, int x, int y)
{
    // The frame is as wide as the reach of the rule: two for the 5 x 5 weights, one for bilinear.
    const int n = hq ? 2 : 1;
    const int w = static_cast<int>(in.GetSizeX());
    const int h = static_cast<int>(in.GetSizeY());
    const bool frame = x < n || y < n || x >= w - n || y >= h - n;
    // Pixels of these demosaics carry 0 in the fourth byte, unlike the 255 of the raw-colour one,
    // hence the explicit last argument.
    if (!frame)
        return WithAlpha(ReferenceKQF(in, f, x, y, hq), f, 0);
    // Only the low byte selects the border type. A black frame is zero in all four bytes.
    if ((border & 0xFF) == 1)
        return {0, 0, 0, 0};
    // Types 0 and 3 both show the raw site colour in the frame; nothing is interpolated there.
    // Cropped output has no frame pixels, so type 2 does not come this far.
    return WithAlpha(ReferenceColorized(in, f, x, y), f, 0);
}

TEST(KQFDemosaic, MatchesTheRulesForEveryOrderSizeAndBorderType)
{
    CKQFDemosaicBilinear bilinear;
    CKQFDemosaicHQLinear hqLinear;
    uint32_t seed = 3000;
    for (bool hq : {false, true}) {
        // The cast gives both branches of the conditional a common base type, so one loop body can
        // serve the two classes.
        IAlgorithm& demosaic = hq ? static_cast<IAlgorithm&>(hqLinear) : bilinear;
        const uint32_t n = hq ? 2 : 1;
        for (const auto& f : BayerFormats(8)) {
            // 259 is 256 + 3 and 258 is 256 + 2, so they must behave as types 3 and 2 although a
            // higher bit is set.
            for (int32_t border : {0, 1, 2, 3, 259, 258}) {
                const auto params = BorderParams(border);
                // Sizes start at 1 x 1. Images without an inner pixel are accepted unless they are
                // cropped, and consist of frame alone.
                for (uint32_t w = 1; w <= 11; ++w) {
                    for (uint32_t h = 1; h <= 8; ++h) {
                        // Padded input: the rules read each line through its own address.
                        const auto in = MakeRandomBayer(f, w, h, seed++, (w * h) % 4);
                        CImageBitmap out;
                        // The output starts as a small image of another format. A successful run
                        // has to replace it, and a refused crop has to leave its size at 3.
                        ASSERT_TRUE(out.Resize(PixelFormat::Mono8, 3, 3, 0, 0));
                        std::memset(out.GetRawData(0), 0x99, out.GetRawDataSize());
                        const bool ok = demosaic.Execute(in.get(), &out, params.get(), nullptr);
                        const bool crop = (border & 0xFF) == 2;
                        // Bilinear needs at least 3 pixels each way to leave something after the
                        // crop, HQ at least 5.
                        if (crop && (w <= 2 * n || h <= 2 * n)) {
                            ASSERT_FALSE(ok) << "crop without interior " << w << "x" << h;
                            ASSERT_EQ(out.GetSizeX(), 3u);
                            continue;
                        }
                        ASSERT_TRUE(ok);
                        const uint32_t cut = crop ? n : 0;
                        ASSERT_EQ(out.GetSizeX(), w - 2 * cut);
                        ASSERT_EQ(out.GetSizeY(), h - 2 * cut);
                        for (uint32_t y = 0; y < out.GetSizeY(); ++y)
                            for (uint32_t x = 0; x < out.GetSizeX(); ++x)
                                ASSERT_EQ(PixelOf(out, x, y), ExpectedKQF(*in, f, border, hq, static_cast<int>(x + cut),
                                                                          static_cast<int>(y + cut)))
                                    << (hq ? "HQ " : "bilinear ") << f.name << " " << w << "x" << h << " border "
                                    << border << " (" << x << "," << y << ")";
                    }
                }
            }
        }
    }
}

// Bilinear (scalar and vector) and HQ, split into any number of bands, on
// odd and even sizes, every border type: the same bytes as one band.
TEST(KQFDemosaic, EveryBandCountEqualsOneBand)
{
    CKQFDemosaicBilinear bilinear;
    CKQFDemosaicBilinear bilinearScalar;
    // The second bilinear object has its vector code switched off, so both paths are held to the
    // band rule.
    bilinearScalar.SetUsingSSE(false);
    CKQFDemosaicHQLinear hqLinear;
    // The table only points to the objects above, which outlive it. They are reused for every
    // case, so a result must not depend on an earlier run.
    const std::pair<const char*, IAlgorithm*> demosaics[] = {
        {"bilinear", &bilinear}, {"bilinear scalar", &bilinearScalar}, {"HQ", &hqLinear}};
    uint32_t seed = 4100;
    for (const auto& demosaic : demosaics)
        for (const auto& f : BayerFormats(8))
            for (int32_t border : {0, 1, 2, 3})
                for (const auto& size : {std::pair<uint32_t, uint32_t>{37, 23}, {40, 41}, {83, 6}}) {
                    SCOPED_TRACE(::testing::Message() << demosaic.first << " " << f.name << " border " << border << " "
                                                      << size.first << "x" << size.second);
                    const auto params = BorderParams(border);
                    const auto in = MakeRandomBayer(f, size.first, size.second, seed++, size.first % 3);
                    // Input and settings stay fixed while the helper repeats the run, which leaves
                    // the number of bands as the one thing that varies.
                    ExpectEqualForEveryBandCount(
                        [&](CImageBitmap& out) {
                            return demosaic.second->Execute(in.get(), &out, params.get(), nullptr);
                        },
                        [](const CImageBitmap& a, const CImageBitmap& b) { return SameImage(a, b); });
                }
}

TEST(KQFDemosaic, BilinearInnerPixelsWithinOneOfOpenCV)
{
    CKQFDemosaicBilinear demosaic;
    const auto params = BorderParams(0);
    for (const auto& f : BayerFormats(8)) {
        const int w = 33;
        const int h = 21;
        const auto in = MakeRandomBayer(f, w, h, 17);
        CImageBitmap out;
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
        // The samples are copied line by line because the bitmap and the matrix may have different
        // line lengths in memory.
        cv::Mat mosaic(h, w, CV_8UC1);
        for (int y = 0; y < h; ++y)
            std::memcpy(mosaic.ptr(y), in->GetRawData(y), w);
        BayerOrder order;
        uint32_t bits;
        // The order must be known before the OpenCV conversion code can be chosen, so a failed
        // lookup ends the test here.
        ASSERT_TRUE(BayerOrderOf(f.code, order, bits));
        cv::Mat rgb;
        cv::cvtColor(mosaic, rgb, OpenCVBayerCodes(order).toRGB);
        int32_t worst = 0;
        // The outermost lines and columns are skipped: the demosaic leaves raw colours there while
        // OpenCV fills in full ones. Inside, OpenCV rounds averages to nearest and this demosaic
        // truncates, so they may differ by 1.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(PixelOf(out, x, y)[c] - rgb.at<cv::Vec3b>(y, x)[c]));
        EXPECT_LE(worst, 1) << f.name;
    }
}

TEST(KQFDemosaic, HQUniformAndPerSiteConstantImagesAreExact)
{
    CKQFDemosaicHQLinear demosaic;
    const auto params = BorderParams(0);
    for (const auto& f : BayerFormats(8)) {
        auto in = MakeBayer(f, 9, 8, [](uint32_t, uint32_t) { return 100u; });
        CImageBitmap out;
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
        for (uint32_t y = 2; y < 6; ++y)
            for (uint32_t x = 2; x < 7; ++x)
                ASSERT_EQ(PixelOf(out, x, y), (Pixel{100, 100, 100, 0}));
        in = MakeBayer(f, 9, 8, [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); });
        // With red 200, green 100 and blue 50, the red at a green site beside red ones is (1000 +
        // 3200 - 400 + 200 - 800) / 16 = 200, so the green terms cancel out.
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
        for (uint32_t y = 2; y < 6; ++y)
            for (uint32_t x = 2; x < 7; ++x)
                ASSERT_EQ(PixelOf(out, x, y), (Pixel{200, 100, 50, 0})) << f.name;
    }
}

TEST(KQFDemosaic, FourByFourCases)
{
    const SFormat rg8 = BayerFormats()[1];
    CKQFDemosaicBilinear demosaic;
    // The samples fall by 10 from 200 at (0, 0) to 50 at (3, 3), so each site has its own value
    // and a wrong neighbour is likely to change an average.
    const auto in = MakeBayer(rg8, 4, 4, [](uint32_t x, uint32_t y) { return 200u - 10 * (y * 4 + x); });
    CImageBitmap own;
    auto params = BorderParams(0);
    ASSERT_TRUE(demosaic.Execute(in.get(), &own, params.get(), nullptr));
    // Frame pixels keep only their own sample, in the channel of their site.
    EXPECT_EQ(PixelOf(own, 0, 0), (Pixel{200, 0, 0, 0}));
    EXPECT_EQ(PixelOf(own, 1, 0), (Pixel{0, 190, 0, 0}));
    EXPECT_EQ(PixelOf(own, 3, 3), (Pixel{0, 0, 50, 0}));
    // (1, 1) is blue: green from the four neighbours, red from the diagonals.
    EXPECT_EQ(PixelOf(own, 1, 1), (Pixel{(200 + 180 + 120 + 100) / 4, (190 + 160 + 140 + 110) / 4, 150, 0}));

    params = BorderParams(1);
    CImageBitmap black;
    ASSERT_TRUE(demosaic.Execute(in.get(), &black, params.get(), nullptr));
    EXPECT_EQ(PixelOf(black, 0, 0), (Pixel{0, 0, 0, 0}));
    // The border type must not influence inner pixels.
    EXPECT_EQ(PixelOf(black, 1, 1), PixelOf(own, 1, 1));

    params = BorderParams(2);
    CImageBitmap cropped;
    ASSERT_TRUE(demosaic.Execute(in.get(), &cropped, params.get(), nullptr));
    EXPECT_EQ(cropped.GetSizeX(), 2u);
    // The crop removes one line and column per side, so its first pixel is (1, 1) of the full
    // image.
    EXPECT_EQ(PixelOf(cropped, 0, 0), PixelOf(own, 1, 1));

    // Type 3, with or without the higher bit, gives the same image as type 0.
    for (int32_t border : {3, 259}) {
        params = BorderParams(border);
        CImageBitmap same;
        ASSERT_TRUE(demosaic.Execute(in.get(), &same, params.get(), nullptr));
        EXPECT_TRUE(SameImage(own, same)) << border;
    }
}

TEST(KQFDemosaic, RefusalsAndPassThrough)
{
    const SFormat rg8 = BayerFormats()[1];
    const auto in = MakeRandomBayer(rg8, 8, 8, 1);
    CKQFDemosaicBilinear bilinear;
    CKQFDemosaicHQLinear hqLinear;
    for (IAlgorithm* demosaic : {static_cast<IAlgorithm*>(&bilinear), static_cast<IAlgorithm*>(&hqLinear)}) {
        CImageBitmap out;
        // These two demosaics have no default settings: a null set is refused, and so is a set of
        // another class.
        EXPECT_FALSE(demosaic->Execute(in.get(), &out, nullptr, nullptr)) << "a set is required";
        CSimpleSharpenParams foreign;
        EXPECT_FALSE(demosaic->Execute(in.get(), &out, &foreign, nullptr));
        const auto params = BorderParams(0);
        // A received image as output refuses the resize: nothing written.
        CFixedBitmap fixed(rg8.code, 8, 8, 64, 0x33);
        EXPECT_FALSE(demosaic->Execute(in.get(), &fixed, params.get(), nullptr));
        for (uint8_t b : fixed.Bytes())
            ASSERT_EQ(b, 0x33);
        // A width of 0 with data.
        CFixedBitmap noWidth(rg8.code, 0, 4, 16);
        EXPECT_FALSE(demosaic->Execute(&noWidth, &out, params.get(), nullptr));
        // Mono8 and 16-bit Bayer are copied.
        for (uint32_t type : {PixelFormat::Mono8, PixelFormat::BayerRG16}) {
            CImageBitmap other;
            ASSERT_TRUE(other.Resize(type, 5, 3, 0, 0));
            FillPattern(other);
            ASSERT_TRUE(demosaic->Execute(&other, &out, params.get(), nullptr));
            ASSERT_EQ(out.GetRawDataSize(), other.GetRawDataSize());
            EXPECT_EQ(std::memcmp(out.GetRawData(0), other.GetRawData(0), other.GetRawDataSize()), 0);
        }
    }
}

// This variant needs no settings and no neighbours, so it takes a null or foreign set and images
// down to 1 x 1.
TEST(KQFDemosaicRawColor, PlacesEverySampleInItsChannel)
{
    CKQFDemosaicRawColor demosaic;
    const uint32_t samples[4] = {10, 20, 30, 40};
    auto twoByTwo = [&](const SFormat& f) {
        // Three bytes of line padding separate the two lines, so the second line is read correctly
        // only through its own address.
        return MakeBayer(
            f, 2, 2, [&](uint32_t x, uint32_t y) { return samples[y * 2 + x]; }, 3);
    };
    CImageBitmap out;
    auto in = twoByTwo(BayerFormats()[1]);
    CSimpleSharpenParams foreign;
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, &foreign, nullptr)) << "any set is accepted";
    // Bytes 0..2 are blue, green, red; the fourth byte is 255.
    EXPECT_EQ(PixelOf(out, 0, 0), (Pixel{10, 0, 0, 255}));
    EXPECT_EQ(PixelOf(out, 1, 0), (Pixel{0, 20, 0, 255}));
    EXPECT_EQ(PixelOf(out, 0, 1), (Pixel{0, 30, 0, 255}));
    EXPECT_EQ(PixelOf(out, 1, 1), (Pixel{0, 0, 40, 255}));
    in = twoByTwo(BayerFormats()[3]);
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    // In this order the first site is blue and the last one red, the reverse of the case above, so
    // 10 and 40 change channels.
    EXPECT_EQ(PixelOf(out, 0, 0), (Pixel{0, 0, 10, 255}));
    EXPECT_EQ(PixelOf(out, 1, 1), (Pixel{40, 0, 0, 255}));

    in = MakeBayer(BayerFormats()[0], 1, 1, [](uint32_t, uint32_t) { return 77u; });
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    // The first site of this order is green, and a single pixel is enough to place it.
    EXPECT_EQ(PixelOf(out, 0, 0), (Pixel{0, 77, 0, 255}));

    CImageBitmap mono;
    ASSERT_TRUE(mono.Resize(PixelFormat::Mono8, 4, 3, 0, 0));
    FillPattern(mono);
    ASSERT_TRUE(demosaic.Execute(&mono, &out, nullptr, nullptr));
    // The bytes alone would not show a changed format, so the type is checked as well.
    uint32_t type = 0;
    out.GetPixelType(type);
    EXPECT_EQ(type, PixelFormat::Mono8);
    EXPECT_EQ(std::memcmp(out.GetRawData(0), mono.GetRawData(0), mono.GetRawDataSize()), 0);
}

} // namespace
} // namespace test
} // namespace ovra
