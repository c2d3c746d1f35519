// The colorized demosaic and the shared site-placement routine behind it
// (also the raw-colour border of the other demosaics).
#include "BilinearReference.h"

#include "BayerSites.h"
#include "CSimpleDemosaicColorized.h"

#include "../imageproc/ImageProcTestSupport.h"

namespace ovra {
namespace test {
namespace {

using Pixel = std::array<int32_t, 4>;

// Uniform input makes the value trivial, so each check shows only which channel a site's sample
// lands in.
TEST(DemosaicColorized, CasesOfTheRule)
{
    CSimpleDemosaicColorized demosaic;
    const auto rg8 = MakeBayer(BayerFormats()[1], 4, 4, [](uint32_t, uint32_t) { return 200u; });
    CImageBitmap out;
    ASSERT_TRUE(demosaic.Execute(rg8.get(), &out, nullptr, nullptr));
    // The raw bytes are read once without PixelOf to pin the memory order: a red site of 200 is
    // stored as 0, 0, 200, 255, so red is the third byte. PixelOf gives the same kind of pixel
    // back as red, green, blue, alpha.
    const uint8_t* first = out.GetRawData(0);
    EXPECT_EQ((std::array<int, 4>{first[0], first[1], first[2], first[3]}), (std::array<int, 4>{0, 0, 200, 255}));
    EXPECT_EQ(PixelOf(out, 1, 0), (Pixel{0, 200, 0, 255}));
    EXPECT_EQ(PixelOf(out, 0, 1), (Pixel{0, 200, 0, 255}));
    EXPECT_EQ(PixelOf(out, 1, 1), (Pixel{0, 0, 200, 255}));

    const auto gb16 = MakeBayer(BayerFormats()[6], 4, 4, [](uint32_t, uint32_t) { return 200u; });
    ASSERT_TRUE(demosaic.Execute(gb16.get(), &out, nullptr, nullptr));
    // A 16-bit output pixel has no fourth channel, which PixelOf reports as -1.
    EXPECT_EQ(PixelOf(out, 0, 0), (Pixel{0, 200, 0, -1}));
    EXPECT_EQ(PixelOf(out, 1, 0), (Pixel{0, 0, 200, -1}));
    EXPECT_EQ(PixelOf(out, 0, 1), (Pixel{200, 0, 0, -1}));
}

TEST(DemosaicColorized, EveryFormatWithPaddingAndEveryBorderType)
{
    CSimpleDemosaicColorized demosaic;
    for (const auto& f : BayerFormats()) {
        const auto in = MakeRandomBayer(f, 9, 5, 11, 3);
        CImageBitmap reference;
        // Unlike the interpolating demosaics, this one needs no neighbours, so type 2 does not
        // crop: the output stays 9 x 5 for all four types.
        for (int32_t borderType : {0, 1, 2, 3}) {
            const auto params = BorderParams(borderType);
            CImageBitmap out;
            ASSERT_TRUE(demosaic.Execute(in.get(), &out, params.get(), nullptr));
            ASSERT_EQ(out.GetSizeX(), 9u);
            ASSERT_EQ(out.GetSizeY(), 5u);
            for (uint32_t y = 0; y < 5; ++y)
                for (uint32_t x = 0; x < 9; ++x)
                    ASSERT_EQ(PixelOf(out, x, y),
                              WithAlpha(ReferenceColorized(*in, f, static_cast<int>(x), static_cast<int>(y)), f))
                        << f.name << " (" << x << "," << y << ")";
        }
    }
}

// PlaceBayerSites with a frame width n may write only the sites closer than n to an edge. The
// other demosaics rely on this, because their inner pixels share the same output.
TEST(DemosaicColorized, FrameFormLeavesTheInsideAndPaddingAlone)
{
    for (const auto& f : BayerFormats()) {
        for (uint32_t n : {1u, 2u}) {
            const uint32_t w = 7;
            const uint32_t h = 6;
            const auto in = MakeRandomBayer(f, w, h, n + 40, 1);
            CImageBitmap out;
            ASSERT_TRUE(out.Resize(f.bits == 8 ? PixelFormat::BGRA8Packed : PixelFormat::RGB16Packed, w, h, 5, 3));
            // Every byte gets the marker, line padding included, so an untouched channel reads
            // 0x5A at 8 bits and 0x5A5A at 16 bits.
            std::memset(out.GetRawData(0), 0x5A, out.GetRawDataSize());
            ASSERT_TRUE(PlaceBayerSites(*in, out, n));
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    // Adding n to x avoids an unsigned subtraction. With w = 7 and n = 2, columns
                    // 0, 1, 5 and 6 are frame and 2 to 4 are inside.
                    const bool frame = x < n || y < n || x + n >= w || y + n >= h;
                    if (frame)
                        ASSERT_EQ(PixelOf(out, x, y),
                                  WithAlpha(ReferenceColorized(*in, f, static_cast<int>(x), static_cast<int>(y)), f));
                    else
                        ASSERT_EQ(PixelOf(out, x, y)[0], f.bits == 8 ? 0x5A : 0x5A5A);
                }
                // The line padding is not written.
                const uint8_t* pad = out.GetRawData(y) + w * (f.bits == 8 ? 4 : 6);
                for (int i = 0; i < 5; ++i)
                    ASSERT_EQ(pad[i], 0x5A);
            }
        }
    }
}

TEST(DemosaicColorized, RefusalsAndPassThrough)
{
    CSimpleDemosaicColorized demosaic;
    CImageBitmap out;
    const auto small = MakeRandomBayer(BayerFormats()[0], 3, 2, 1);
    EXPECT_FALSE(demosaic.Execute(small.get(), &out, nullptr, nullptr));
    // The refusal comes before any resize, so a fresh output still holds no data.
    EXPECT_EQ(out.GetRawDataSize(), 0u);

    CImageBitmap rgb;
    ASSERT_TRUE(rgb.Resize(PixelFormat::RGB8Packed, 5, 4, 0, 0));
    FillPattern(rgb);
    ASSERT_TRUE(demosaic.Execute(&rgb, &out, nullptr, nullptr));
    // Equal sizes must be established first, since memcmp reads that many bytes from both buffers.
    ASSERT_EQ(out.GetRawDataSize(), rgb.GetRawDataSize());
    EXPECT_EQ(std::memcmp(out.GetRawData(0), rgb.GetRawData(0), rgb.GetRawDataSize()), 0);

    // Mismatched bitmaps make the routine refuse, not write.
    const auto in = MakeRandomBayer(BayerFormats()[0], 6, 6, 1);
    CImageBitmap wrong;
    // The pixel format suits an 8-bit mosaic; only the width differs, 5 against 6.
    ASSERT_TRUE(wrong.Resize(PixelFormat::BGRA8Packed, 5, 6, 0, 0));
    EXPECT_FALSE(PlaceBayerSites(*in, wrong, 0));
}

} // namespace
} // namespace test
} // namespace ovra
