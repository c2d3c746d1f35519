// The OpenCV demosaic and the one table that maps GenICam Bayer orders to
// OpenCV's shifted names.
#include "DemosaicTestSupport.h"

#include "CSimpleDemosaicOpenCV.h"
#include "OpenCVBayerCodes.h"

#include "../imageproc/ImageProcTestSupport.h"

#include <opencv2/imgproc.hpp>

namespace ovra {
namespace test {
namespace {

using Pixel = std::array<int32_t, 4>;

// The rows are copied one at a time because the bitmap may carry padding after each row while the
// Mat has none. The byte count comes from the width and the bits, so it holds for containers of 8
// or 16 bits: 10 pixels of 16 bits copy 20 bytes.
cv::Mat MosaicOf(const IImageBitmap& in, const SFormat& f)
{
    cv::Mat m(static_cast<int>(in.GetSizeY()), static_cast<int>(in.GetSizeX()), f.bits == 8 ? CV_8UC1 : CV_16UC1);
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(m.ptr(y), in.GetRawData(static_cast<uint32_t>(y)), in.GetSizeX() * f.bits / 8);
    return m;
}

// A per-site constant mosaic proves every code of the table: a shifted name
// swaps red and blue or mixes in green.
TEST(OpenCVBayerCodes, EveryCodeGivesTheSiteColours)
{
    for (const auto& f : BayerFormats()) {
        BayerOrder order;
        uint32_t bits;
        ASSERT_TRUE(BayerOrderOf(f.code, order, bits));
        const auto& codes = OpenCVBayerCodes(order);
        EXPECT_EQ(codes.order, order);
        const auto in = MakeBayer(f, 10, 8,
                                  [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); });
        const cv::Mat mosaic = MosaicOf(*in, f);
        const int32_t r = static_cast<int32_t>(SiteConstant(f, 0));
        const int32_t g = static_cast<int32_t>(SiteConstant(f, 1));
        const int32_t b = static_cast<int32_t>(SiteConstant(f, 2));
        struct SExpect
        {
            int code;
            int channels;
            std::array<int32_t, 3> first3;
        };
        // The BGR codes expect red and blue exchanged. For the four-channel codes only the colour
        // channels are compared, so the alpha value is not checked here.
        for (const SExpect& e : {SExpect{codes.toRGB, 3, {r, g, b}}, SExpect{codes.toBGR, 3, {b, g, r}},
                                 SExpect{codes.toRGBA, 4, {r, g, b}}, SExpect{codes.toBGRA, 4, {b, g, r}}}) {
            cv::Mat out;
            cv::cvtColor(mosaic, out, e.code);
            ASSERT_EQ(out.channels(), e.channels);
            // The outermost ring is left out, so each compared pixel has its full 3x3
            // neighbourhood. Of the 10x8 image, 8x6 pixels are checked.
            for (int y = 1; y < out.rows - 1; ++y) {
                for (int x = 1; x < out.cols - 1; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        // The index steps by the channel count of the code under test, so the
                        // alpha of a four-channel result is stepped over.
                        const int32_t v = f.bits == 8 ? out.ptr<uint8_t>(y)[x * e.channels + c]
                                                      : out.ptr<uint16_t>(y)[x * e.channels + c];
                        ASSERT_EQ(v, e.first3[c]) << f.name << " (OpenCV " << codes.openCVName << ") code " << e.code;
                    }
                }
            }
        }
    }
}

#if OVRA_HAVE_OPENCV

TEST(DemosaicOpenCV, PerSiteConstantMosaicGivesExactRGB)
{
    CSimpleDemosaicOpenCV demosaic;
    for (const auto& f : BayerFormats()) {
        const auto in = MakeBayer(f, 16, 12,
                                  [&](uint32_t x, uint32_t y) { return SiteConstant(f, SiteColour(f, x, y)); });
        CImageBitmap out;
        ASSERT_TRUE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
        uint32_t type = 0;
        out.GetPixelType(type);
        EXPECT_EQ(type, f.bits == 8 ? PixelFormat::RGB8Packed : PixelFormat::RGB16Packed);
        ASSERT_EQ(out.GetSizeX(), 16u);
        ASSERT_EQ(out.GetSizeY(), 12u);
        // Unlike the table test above, this loop includes the border pixels. The fourth entry of
        // -1 is what PixelOf must report for these three-channel results.
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(PixelOf(out, x, y),
                          (Pixel{static_cast<int32_t>(SiteConstant(f, 0)), static_cast<int32_t>(SiteConstant(f, 1)),
                                 static_cast<int32_t>(SiteConstant(f, 2)), -1}))
                    << f.name;
    }
}

TEST(DemosaicOpenCV, CropConvertsTheCentralRegionAndPaddingStaysBehind)
{
    CSimpleDemosaicOpenCV demosaic;
    // The entry at index 7 has to be the 16-bit BG format, because the reference below names
    // BayerOrder::BG and reads the pixels as Vec3w.
    const SFormat bg16 = BayerFormats()[7];
    const auto in = MakeRandomBayer(bg16, 10, 8, 3, 5);
    const auto crop = BorderParams(2);
    CImageBitmap out;
    ASSERT_TRUE(demosaic.Execute(in.get(), &out, crop.get(), nullptr));
    // Border type 2 takes two pixels off each side here, so 10x8 becomes 6x4. The reference region
    // uses rows 2 to 5 and columns 2 to 7 accordingly.
    ASSERT_EQ(out.GetSizeX(), 6u);
    ASSERT_EQ(out.GetSizeY(), 4u);
    // OpenCV treats the region's edges as image edges: compare with the
    // conversion of the same region, not with a crop of the full result.
    const cv::Mat region = MosaicOf(*in, bg16)(cv::Range(2, 6), cv::Range(2, 8)).clone();
    cv::Mat rgb;
    // The region starts at (2, 2). An even offset in both directions keeps the Bayer phase, so the
    // code for BG still fits the cut mosaic.
    cv::cvtColor(region, rgb, OpenCVBayerCodes(BayerOrder::BG).toRGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(PixelOf(out, x, y)[c], rgb.at<cv::Vec3w>(y, x)[c]);

    // Padded 8-bit input: the same as the unpadded one.
    const SFormat rg8 = BayerFormats()[1];
    // Both mosaics use seed 8 and differ only in the last argument, the padding. The comparison
    // relies on the generator giving the same samples for either padding.
    const auto padded = MakeRandomBayer(rg8, 13, 9, 8, 7);
    const auto plain = MakeRandomBayer(rg8, 13, 9, 8, 0);
    CImageBitmap a;
    CImageBitmap b;
    ASSERT_TRUE(demosaic.Execute(padded.get(), &a, nullptr, nullptr));
    ASSERT_TRUE(demosaic.Execute(plain.get(), &b, nullptr, nullptr));
    EXPECT_TRUE(SameImage(a, b));
}

TEST(DemosaicOpenCV, RefusalsAndPassThrough)
{
    CSimpleDemosaicOpenCV demosaic;
    const SFormat rg8 = BayerFormats()[1];
    CImageBitmap out;
    // A width of 2 is refused although the height is ample, so each side has to be checked on its
    // own.
    auto in = MakeRandomBayer(rg8, 2, 100, 1);
    EXPECT_FALSE(demosaic.Execute(in.get(), &out, nullptr, nullptr));
    const auto crop = BorderParams(2);
    // The crop takes four columns in total. Width 4 would leave nothing, and width 3 would wrap
    // around in an unsigned subtraction if the size were not checked first.
    for (uint32_t w : {3u, 4u}) {
        in = MakeRandomBayer(rg8, w, 10, 1);
        EXPECT_FALSE(demosaic.Execute(in.get(), &out, crop.get(), nullptr)) << w;
    }
    // The same output object went through the three refusals above and must still be empty: a
    // refused call may not resize it beforehand.
    EXPECT_EQ(out.GetRawDataSize(), 0u);
    in = MakeRandomBayer(rg8, 8, 8, 1);
    // The fixed bitmap holds 64 bytes, while an 8x8 RGB result needs 192. Its fill of 0x33 has to
    // survive, which shows that nothing is written before the output is accepted.
    CFixedBitmap fixed(rg8.code, 8, 8, 64, 0x33);
    EXPECT_FALSE(demosaic.Execute(in.get(), &fixed, nullptr, nullptr));
    for (uint8_t b : fixed.Bytes())
        ASSERT_EQ(b, 0x33);

    // Input that is not Bayer is copied instead of refused, so the bytes must match exactly.
    CImageBitmap mono;
    ASSERT_TRUE(mono.Resize(PixelFormat::Mono16, 5, 4, 0, 0));
    FillPattern(mono);
    ASSERT_TRUE(demosaic.Execute(&mono, &out, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(out.GetRawData(0), mono.GetRawData(0), mono.GetRawDataSize()), 0);
}

#endif

} // namespace
} // namespace test
} // namespace ovra
