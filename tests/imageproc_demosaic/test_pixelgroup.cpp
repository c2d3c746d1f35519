// The pixel-group demosaic: HueTransit, constant mosaics, frame modes and
// refusals. Its quality against bilinear is measured in the benchmark.
#include "BilinearReference.h"

#include "CSimpleDemosaicPixelGroup.h"
#include "CSimpleSharpenParams.h"

#include "../imageproc/ImageProcTestSupport.h"

namespace ovra {
namespace test {
namespace {

using Pixel = std::array<int32_t, 4>;

// When the greens are strictly monotonic the result is v1 + (v3 - v1) * (l2 - l1) / (l3 - l1), as
// in 100 + 100 * 10 / 20 = 150. Otherwise it is the mean of v1 and v3 plus (2 * l2 - l1 - l3) / 4,
// clamped to 0 and the maximum.
TEST(DemosaicPixelGroup, HueTransitTable)
{
    struct SCase
    {
        int32_t l1, l2, l3, v1, v3, maximum, expected;
    };
    // The row with equal greens shows that the comparison is strict: the proportional formula
    // would give 100 there, not 145. The clamped rows would otherwise give 0 - 25 = -25 and 250 +
    // 125 = 375. In the third row the product is 65535 * 40000 = 2621400000, more than a signed
    // 32-bit integer holds.
    const SCase cases[] = {
        {10, 20, 30, 100, 200, 255, 150},          // monotonic: proportional
        {10, 30, 20, 100, 200, 255, 157},          // not monotonic: 150 + (60 - 30) / 4
        {0, 40000, 65535, 0, 65535, 65535, 40000}, // product beyond 32 bits
        {30, 20, 10, 200, 100, 255, 150},          // falling greens
        {10, 10, 30, 100, 201, 255, 145},          // equal greens: mean 150 + (20 - 40) / 4
        {10, 12, 10, 0, 1, 255, 1},                // 0 + 4 / 4
        {50, 0, 50, 0, 0, 255, 0},                 // clamped below
        {0, 250, 0, 250, 250, 255, 255},           // clamped above
        {10, 11, 30, 100, 0, 255, 95},             // truncation toward zero of -100 / 20
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSimpleDemosaicPixelGroup::HueTransit(c.l1, c.l2, c.l3, c.v1, c.v3, c.maximum), c.expected)
            << c.l1 << "," << c.l2 << "," << c.l3 << "," << c.v1 << "," << c.v3;
}

TEST(DemosaicPixelGroup, PerSiteConstantMosaicIsExactEverywhere)
{
    CSimpleDemosaicPixelGroup demosaic;
    for (const auto& f : BayerFormats()) {
        // With a frame of three pixels on each side, these widths leave 1, 2 and 9 inner columns.
        // That covers the narrowest accepted row as well as odd and even lengths.
        for (uint32_t w : {7u, 8u, 15u}) {
            const auto in = MakeBayer(
                f, w, 9, [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); }, 1);
            CImageBitmap out;
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
            // The expected value is built once per format, since each output pixel must show the
            // same colour whichever colour its site sampled.
            const Pixel expected = WithAlpha({static_cast<int32_t>(SiteConstant(f, 0)),
                                              static_cast<int32_t>(SiteConstant(f, 1)),
                                              static_cast<int32_t>(SiteConstant(f, 2))},
                                             f);
            for (uint32_t y = 0; y < 9; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(PixelOf(out, x, y), expected) << f.name << " (" << x << "," << y << ")";
        }
    }
}

// The frame of three pixels follows the border type; the inside is the
// same whatever the frame.
TEST(DemosaicPixelGroup, FrameByBorderType)
{
    CSimpleDemosaicPixelGroup demosaic;
    for (const auto& f : BayerFormats()) {
        const uint32_t w = 12;
        const uint32_t h = 10;
        const auto in = MakeRandomBayer(f, w, h, 21, 2);
        // This run without parameters supplies the expected inside for each border type below. Its
        // own frame is not relied on: types 1, 3 and 5 replace the expected value there, and type
        // 2 has no frame left.
        CImageBitmap interpolated;
        ASSERT_TRUE(demosaic.Execute(in.get(), &interpolated, nullptr, nullptr));
        for (int32_t borderType : {1, 2, 3, 5}) {
            const auto params = BorderParams(borderType);
            CImageBitmap out;
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
            // Only type 2 shrinks the image, here from 12x10 to 6x4.
            const uint32_t cut = borderType == 2 ? 3 : 0;
            ASSERT_EQ(out.GetSizeX(), w - 2 * cut);
            ASSERT_EQ(out.GetSizeY(), h - 2 * cut);
            for (uint32_t y = 0; y < out.GetSizeY(); ++y) {
                for (uint32_t x = 0; x < out.GetSizeX(); ++x) {
                    // The references work in input coordinates, so the cut is added back. Without
                    // it a cropped result would be compared with pixels three rows and columns
                    // away.
                    const uint32_t sx = x + cut;
                    const uint32_t sy = y + cut;
                    // The far sides are tested by adding 3 to the coordinate, which avoids an
                    // unsigned subtraction. For a width of 12 the frame columns are 0 to 2 and 9
                    // to 11.
                    const bool frame = sx < 3 || sy < 3 || sx + 3 >= w || sy + 3 >= h;
                    Pixel expected = PixelOf(interpolated, sx, sy);
                    if (frame && borderType == 1)
                        expected = WithAlpha({0, 0, 0}, f);
                    if (frame && borderType == 3)
                        expected = WithAlpha(ReferenceColorized(*in, f, static_cast<int>(sx), static_cast<int>(sy)), f);
                    if (frame && borderType == 5)
                        expected = WithAlpha(ReferenceBilinear(*in, f, static_cast<int>(sx), static_cast<int>(sy)), f);
                    ASSERT_EQ(PixelOf(out, x, y), expected)
                        << f.name << " border " << borderType << " (" << x << "," << y << ")";
                }
            }
        }
    }
}

// The smallest accepted image has a single inner pixel, at (3, 3). The others belong to the frame,
// which must be bilinear when no parameters are given.
TEST(DemosaicPixelGroup, SevenBySeven)
{
    const SFormat rg8 = BayerFormats()[1];
    CSimpleDemosaicPixelGroup demosaic;
    const auto in = MakeRandomBayer(rg8, 7, 7, 5);
    CImageBitmap out;
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    for (uint32_t y = 0; y < 7; ++y) {
        for (uint32_t x = 0; x < 7; ++x) {
            // The centre is left out because the pixel-group result may differ from the bilinear
            // one there.
            if (x != 3 || y != 3) {
                ASSERT_EQ(PixelOf(out, x, y),
                          WithAlpha(ReferenceBilinear(*in, rg8, static_cast<int>(x), static_cast<int>(y)), rg8));
            }
        }
    }
    // Cropping three pixels from each side of 7x7 leaves exactly one pixel, which has to equal the
    // centre of the uncropped result.
    const auto crop = BorderParams(2);
    CImageBitmap cropped;
    ASSERT_TRUE(demosaic.Execute(in.get(), &cropped, crop.get(), nullptr));
    ASSERT_EQ(cropped.GetSizeX(), 1u);
    ASSERT_EQ(cropped.GetSizeY(), 1u);
    EXPECT_EQ(PixelOf(cropped, 0, 0), PixelOf(out, 3, 3));
    // (3, 3) of RG is blue: its own sample stays.
    EXPECT_EQ(PixelOf(out, 3, 3)[2], SampleOf(*in, 3, 3));
}

TEST(DemosaicPixelGroup, RefusalsAndPassThrough)
{
    const SFormat gr16 = BayerFormats()[4];
    CSimpleDemosaicPixelGroup demosaic;
    CImageBitmap out;
    // Each pair has one side of 6, one below the minimum of 7, so width and height are both
    // tested.
    for (auto size : {std::make_pair(6u, 100u), std::make_pair(100u, 6u)}) {
        const auto in = MakeRandomBayer(gr16, size.first, size.second, 1);
        EXPECT_FALSE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    }
    const auto in = MakeRandomBayer(gr16, 9, 9, 1);
    // A parameter set that belongs to another algorithm must be refused, not ignored in favour of
    // the defaults.
    CSimpleSharpenParams foreign;
    EXPECT_FALSE(demosaic.Execute(in.get(), &out, &foreign, nullptr));
    // 162 bytes are just enough for 9x9 samples of 16 bits, but not for a colour result, so the
    // call must fail and leave the fill alone.
    CFixedBitmap fixed(gr16.code, 9, 9, 162, 0x33);
    EXPECT_FALSE(demosaic.Execute(in.get(), &fixed, nullptr, nullptr));
    for (uint8_t b : fixed.Bytes())
        ASSERT_EQ(b, 0x33);
    // The size and parameter refusals above used this output, and none of them may have allocated
    // it.
    EXPECT_EQ(out.GetRawDataSize(), 0u);

    CImageBitmap mono;
    ASSERT_TRUE(mono.Resize(PixelFormat::Mono8, 8, 8, 0, 0));
    FillPattern(mono);
    ASSERT_TRUE(demosaic.Execute(&mono, &out, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(out.GetRawData(0), mono.GetRawData(0), mono.GetRawDataSize()), 0);

    // In place.
    auto same = MakeRandomBayer(gr16, 11, 9, 4);
    // The reference has to be made before the in-place call, which replaces the mosaic with the
    // larger colour image. An implementation that wrote over samples still to be read would differ
    // here.
    CImageBitmap expected;
    ASSERT_TRUE(demosaic.Execute(same.get(), &expected, nullptr, nullptr));
    ASSERT_TRUE(demosaic.Execute(same.get(), same.get(), nullptr, nullptr));
    EXPECT_TRUE(SameImage(expected, *same));
}

} // namespace
} // namespace test
} // namespace ovra
