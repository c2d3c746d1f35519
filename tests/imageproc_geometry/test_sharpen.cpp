// Sharpen: an independent model of the scalar rule and of the SSE2 rule
// compared bit-exact with the algorithm over random images on exact-size
// buffers, the documented examples, the frame modes, pass-throughs and
// argument faults, and the edge term against cv::filter2D.
#include "GeometryTestSupport.h"

#include "CDemosaicParams.h"
#include "CImageProcAPI.h"
#include "CSimpleSharpen.h"
#include "CSimpleSharpenParams.h"
#include "PixelFormats.h"
#include "ImageProcTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ovra {
namespace test {
namespace {

using namespace PixelFormat;

struct SFormat
{
    uint32_t type;
    uint32_t sampleBytes;
    uint32_t samples;  // samples per pixel
    bool opaqueFourth; // 4-byte pixels whose fourth byte the scalar rule sets to 255
    bool hasGroups;    // has the SSE2 group rule
};

const SFormat kFormats[] = {
    {Mono8, 1, 1, false, true},        {RGB8Packed, 1, 3, false, false}, {BGR8Packed, 1, 3, false, false},
    {RGBA8Packed, 1, 4, true, true},   {BGRA8Packed, 1, 4, true, true},  {Mono16, 2, 1, false, false},
    {RGB16Packed, 2, 3, false, false},
};

int64_t Sample(const IImageBitmap& image, const SFormat& format, int64_t x, int64_t y, uint32_t ch)
{
    const uint8_t* p = image.GetRawData(static_cast<uint32_t>(y)) + (x * format.samples + ch) * format.sampleBytes;
    return format.sampleBytes == 1 ? p[0] : (p[0] | (p[1] << 8));
}

int64_t Clamp(double v, const SFormat& format)
{
    const double top = format.sampleBytes == 1 ? 255 : 65535;
    return static_cast<int64_t>(std::min(std::max(v, 0.0), top));
}

// The expected output image, pixel by pixel, as sample values.
std::vector<int64_t> Model(const IImageBitmap& in, const SFormat& format, double factor, int32_t border, bool sse)
{
    const int64_t w = in.GetSizeX();
    const int64_t h = in.GetSizeY();
    const int64_t e = border == 2 ? 1 : 0;
    const int64_t ow = w - 2 * e;
    const int64_t oh = h - 2 * e;
    std::vector<int64_t> out(static_cast<size_t>(ow * oh * format.samples), -1);
    const bool groups = sse && format.hasGroups;
    const int64_t perGroup = format.samples == 1 ? 8 : 2;
    // Groups run while their start is below the group limit; the limit
    // leaves the last interior column to the single-pixel pass when a group
    // would reach the frame column.
    const int64_t limit = (w - 2) / perGroup * perGroup;
    const int64_t singleFrom = std::max<int64_t>(limit, 1);
    const double n = std::trunc(factor * 256);
    const double f = factor < 0 ? 0 : (factor > 1 ? 256 : std::trunc(factor * 256));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (frame && e == 1)
                continue;
            for (uint32_t ch = 0; ch < format.samples; ++ch) {
                int64_t value = 0;
                const int64_t c = Sample(in, format, x, y, ch);
                if (frame) {
                    value = border == 1 ? (format.opaqueFourth && ch == 3 ? 255 : 0) : c;
                } else {
                    const double laplace = 4.0 * c - Sample(in, format, x, y - 1, ch) -
                                           Sample(in, format, x, y + 1, ch) - Sample(in, format, x - 1, y, ch) -
                                           Sample(in, format, x + 1, y, ch);
                    if (groups && x < singleFrom)
                        value = Clamp(c + std::floor(laplace * f / 256), format);
                    else if (format.opaqueFourth && ch == 3)
                        value = 255;
                    else
                        value = Clamp(c + std::trunc(laplace * (groups ? f : n) / 256), format);
                }
                out[static_cast<size_t>(((y - e) * ow + (x - e)) * format.samples + ch)] = value;
            }
        }
    return out;
}

std::vector<int64_t> Samples(const IImageBitmap& image, const SFormat& format)
{
    std::vector<int64_t> out;
    for (uint32_t y = 0; y < image.GetSizeY(); ++y)
        for (uint32_t x = 0; x < image.GetSizeX(); ++x)
            for (uint32_t ch = 0; ch < format.samples; ++ch)
                out.push_back(Sample(image, format, x, y, ch));
    return out;
}

class SharpenTest : public testing::Test
{
protected:
    bool Run(const IImageBitmap* in, IImageBitmap* out, double factor, int32_t border, bool sse)
    {
        m_params.SetSharpenFactor(factor);
        m_params.SetBorderType(border);
        m_sharpen.LimitLanes(sse ? m_width : simd::ELanes::Scalar);
        return m_sharpen.Execute(in, out, &m_params, nullptr);
    }

    // The vector width `sse` runs at: the widest, unless a test says.
    simd::ELanes m_width = simd::ELanes::AVXVNNI;

    CImageProcAPI m_api;
    CSimpleSharpen m_sharpen{&m_api};
    CSimpleSharpenParams m_params;
};

TEST_F(SharpenTest, IdentityAndSets)
{
    EXPECT_EQ(m_sharpen.GetName(), "SimpleSharpen");
    EXPECT_EQ(m_sharpen.GetDescription(), "SimpleSharpen");
    EXPECT_EQ(m_sharpen.GetClass(), 3);
    IParams* params = nullptr;
    ASSERT_TRUE(m_sharpen.CreateParams(&params));
    auto* sharpenParams = dynamic_cast<CSimpleSharpenParams*>(params);
    ASSERT_NE(sharpenParams, nullptr);
    EXPECT_DOUBLE_EQ(sharpenParams->GetSharpenFactor(), 0.2);
    EXPECT_EQ(sharpenParams->GetBorderType(), 4);
    // The features reach the fields through the registers.
    EXPECT_TRUE(params->SetFloatNodeValue("SharpenFactor", 0.75));
    EXPECT_TRUE(params->SetIntegerNodeValue("BorderType", 2));
    EXPECT_DOUBLE_EQ(sharpenParams->GetSharpenFactor(), 0.75);
    EXPECT_EQ(sharpenParams->GetBorderType(), 2);
    double factor = 0;
    EXPECT_TRUE(params->GetFloatNodeValue("SharpenFactor", factor));
    EXPECT_DOUBLE_EQ(factor, 0.75);
    EXPECT_TRUE(m_sharpen.DestroyParams(params));
    EXPECT_TRUE(m_sharpen.DestroyParams(nullptr));
    IResults* results = reinterpret_cast<IResults*>(&m_params);
    EXPECT_TRUE(m_sharpen.CreateResults(&results));
    EXPECT_EQ(results, nullptr);
}

// The same at each vector width.
class SharpenWidths : public SharpenTest, public testing::WithParamInterface<simd::ELanes>
{
protected:
    void SetUp() override
    {
        if (!simd::ProcessorRuns(GetParam()))
            GTEST_SKIP() << WidthMissing(GetParam());
        m_width = GetParam();
    }
};
INSTANTIATE_TEST_SUITE_P(Widths, SharpenWidths, testing::ValuesIn(kVectorWidths), WidthName);

// The differential test: every format, both paths (the vector one at each
// width), every frame mode, the factors that separate the two rules, widths
// 3 ... 80 (every residue of the group sizes, odd RGBA widths included) on
// exact-size buffers.
TEST_P(SharpenWidths, MatchesTheModelOfBothRules)
{
    std::mt19937 random(11);
    const double factors[] = {-1, 0, 0.2, 1, 3};
    for (const SFormat& format : kFormats) {
        const uint32_t maxWidth = format.hasGroups ? 80 : 40;
        for (uint32_t w = 3; w <= maxWidth; ++w)
            for (uint32_t h : {3u, 4u})
                for (int32_t border : {0, 1, 2, 7})
                    for (bool sse : {false, true}) {
                        CImageBitmap in;
                        MakeRandom(in, format.type, w, h, w % 3, w % 2, random);
                        const double factor = factors[(w + h + border) % 5];
                        SCOPED_TRACE(testing::Message()
                                     << std::hex << format.type << std::dec << " " << w << "x" << h << " border "
                                     << border << " factor " << factor << " sse " << sse);
                        CImageBitmap out;
                        ASSERT_TRUE(Run(&in, &out, factor, border, sse));
                        const uint32_t e = border == 2 ? 1 : 0;
                        ASSERT_EQ(out.GetSizeX(), w - 2 * e);
                        ASSERT_EQ(out.GetSizeY(), h - 2 * e);
                        ASSERT_EQ(out.GetPaddingX(), in.GetPaddingX());
                        ASSERT_EQ(out.GetPaddingY(), in.GetPaddingY());
                        ASSERT_EQ(Samples(out, format), Model(in, format, factor, border, sse));
                    }
    }
}

// Images tall enough for their lines to be split into bands on threads
// still follow the model in every line.
TEST_F(SharpenTest, TallImagesInBandsMatchTheModel)
{
    std::mt19937 random(12);
    for (const SFormat& format : kFormats)
        for (int32_t border : {0, 2})
            for (bool sse : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << format.type << std::dec << " border " << border << " sse " << sse);
                CImageBitmap in, out;
                MakeRandom(in, format.type, 21, 300, 0, 0, random);
                ASSERT_TRUE(Run(&in, &out, 0.7, border, sse));
                ASSERT_EQ(Samples(out, format), Model(in, format, 0.7, border, sse));
            }
}

// Any number of bands, odd sizes: the same bytes as one band.
TEST_F(SharpenTest, EveryBandCountEqualsOneBand)
{
    std::mt19937 random(13);
    for (const SFormat& format : kFormats)
        for (int32_t border : {0, 2})
            for (bool sse : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << format.type << std::dec << " border " << border << " sse " << sse);
                CImageBitmap in;
                MakeRandom(in, format.type, 23, 37, 1, 0, random);
                ExpectEqualForEveryBandCount([&](CImageBitmap& out) { return Run(&in, &out, 0.7, border, sse); },
                                             [&](const CImageBitmap& a, const CImageBitmap& b) {
                                                 return Samples(a, format) == Samples(b, format);
                                             });
            }
}

// Every factor on the widths where the group limit matters most.
TEST_F(SharpenTest, AllFactorsAtGroupBoundaries)
{
    std::mt19937 random(12);
    for (const SFormat& format : kFormats) {
        if (!format.hasGroups)
            continue;
        for (uint32_t w : {3u, 4u, 5u, 9u, 10u, 11u, 17u, 18u, 25u, 33u})
            for (double factor : {-1.0, 0.0, 0.2, 0.5, 1.0, 3.0})
                for (int32_t border : {0, 2}) {
                    CImageBitmap in, out;
                    MakeRandom(in, format.type, w, 5, 0, 0, random);
                    SCOPED_TRACE(testing::Message() << std::hex << format.type << std::dec << " w " << w << " factor "
                                                    << factor << " border " << border);
                    ASSERT_TRUE(Run(&in, &out, factor, border, true));
                    ASSERT_EQ(Samples(out, format), Model(in, format, factor, border, true));
                }
    }
}

// The extremes of the group rule on the vector path: lines of 0 and 255 in
// a checkerboard give every pixel the largest and the smallest Laplacian,
// with the factors at their edges (0, one step, a half, just below one,
// one and above), on widths around the groups and the 32-byte steps.
TEST_F(SharpenTest, CheckerboardsAtEveryFactorEdgeMatchTheModel)
{
    std::mt19937 random(14);
    for (const SFormat& format : kFormats) {
        if (!format.hasGroups)
            continue;
        for (uint32_t w : {9u, 17u, 33u, 34u, 41u, 65u, 66u, 67u})
            for (double factor : {0.0, 1.0 / 256, 0.5, 255.0 / 256, 1.0, 2.0}) {
                CImageBitmap in, out;
                MakeRandom(in, format.type, w, 6, 1, 0, random);
                const uint32_t bytes = w * format.samples;
                // Lines 1 to 4 a checkerboard of pixels, line 5 stays random.
                for (uint32_t y = 1; y < 5; ++y)
                    for (uint32_t i = 0; i < bytes; ++i)
                        in.GetRawData(y)[i] = ((i / format.samples + y) % 2) ? 255 : 0;
                SCOPED_TRACE(testing::Message()
                             << std::hex << format.type << std::dec << " w " << w << " factor " << factor);
                ASSERT_TRUE(Run(&in, &out, factor, 0, true));
                ASSERT_EQ(Samples(out, format), Model(in, format, factor, 0, true));
            }
    }
}

uint8_t Mono8At(const IImageBitmap& image, uint32_t x, uint32_t y)
{
    return image.GetRawData(y)[x];
}

TEST_F(SharpenTest, DocumentedExamples)
{
    // 100 with neighbours 90 gives 107 on both paths; with neighbours 110
    // the scalar rule gives 93 and an SSE2 group 92.
    for (uint8_t neighbours : {uint8_t{90}, uint8_t{110}}) {
        CImageBitmap in;
        MakeFilled(in, Mono8, 12, 3, 0, 0, neighbours);
        in.GetRawData(1)[3] = 100;
        CImageBitmap scalar, sse;
        ASSERT_TRUE(Run(&in, &scalar, 0.2, 4, false));
        ASSERT_TRUE(Run(&in, &sse, 0.2, 4, true));
        EXPECT_EQ(Mono8At(scalar, 3, 1), neighbours == 90 ? 107 : 93);
        EXPECT_EQ(Mono8At(sse, 3, 1), neighbours == 90 ? 107 : 92);
    }
    // 3 x 3: only the centre is computed; cropping leaves it alone.
    CImageBitmap small, out;
    MakeFilled(small, Mono8, 3, 3, 0, 0, 90);
    small.GetRawData(1)[1] = 100;
    ASSERT_TRUE(Run(&small, &out, 0.2, 2, false));
    ASSERT_EQ(out.GetSizeX(), 1u);
    ASSERT_EQ(out.GetSizeY(), 1u);
    EXPECT_EQ(Mono8At(out, 0, 0), 107);
}

TEST_F(SharpenTest, FactorLimitsDifferBetweenPaths)
{
    std::mt19937 random(13);
    CImageBitmap in;
    MakeRandom(in, Mono8, 20, 6, 0, 0, random);
    const SFormat& mono = kFormats[0];
    // -1: the scalar rule subtracts the whole edge term, SSE2 copies.
    CImageBitmap scalar, sse;
    ASSERT_TRUE(Run(&in, &scalar, -1, 4, false));
    ASSERT_TRUE(Run(&in, &sse, -1, 4, true));
    EXPECT_EQ(Samples(sse, mono), Samples(in, mono));
    EXPECT_NE(Samples(scalar, mono), Samples(in, mono));
    // 3: SSE2 acts as factor 1 (and floors), the scalar rule uses 768.
    ASSERT_TRUE(Run(&in, &scalar, 3, 4, false));
    ASSERT_TRUE(Run(&in, &sse, 3, 4, true));
    CImageBitmap sseOne;
    ASSERT_TRUE(Run(&in, &sseOne, 1, 4, true));
    EXPECT_EQ(Samples(sse, mono), Samples(sseOne, mono));
    EXPECT_NE(Samples(scalar, mono), Samples(sse, mono));
    // 0: both paths give the input.
    ASSERT_TRUE(Run(&in, &scalar, 0, 4, false));
    ASSERT_TRUE(Run(&in, &sse, 0, 4, true));
    EXPECT_EQ(Samples(scalar, mono), Samples(in, mono));
    EXPECT_EQ(Samples(sse, mono), Samples(in, mono));
}

TEST_F(SharpenTest, UniformImagesStayUniform)
{
    for (const SFormat& format : kFormats)
        for (double factor : {-1.0, 0.2, 3.0, 1e6})
            for (bool sse : {false, true}) {
                CImageBitmap in, out;
                MakeFilled(in, format.type, 19, 5, 0, 0, 77);
                if (format.opaqueFourth)
                    for (uint32_t y = 0; y < 5; ++y)
                        for (uint32_t x = 0; x < 19; ++x)
                            in.GetRawData(y)[x * 4 + 3] = 255;
                ASSERT_TRUE(Run(&in, &out, factor, 4, sse));
                EXPECT_EQ(Samples(out, format), Samples(in, format)) << std::hex << format.type;
            }
}

TEST_F(SharpenTest, SingleWhitePixelSaturates)
{
    CImageBitmap in, out;
    MakeFilled(in, Mono8, 16, 7, 0, 0, 0);
    in.GetRawData(3)[5] = 255;
    ASSERT_TRUE(Run(&in, &out, 1, 4, true));
    EXPECT_EQ(Mono8At(out, 5, 3), 255);
    EXPECT_EQ(Mono8At(out, 4, 3), 0);
    EXPECT_EQ(Mono8At(out, 6, 3), 0);
    EXPECT_EQ(Mono8At(out, 5, 2), 0);
    EXPECT_EQ(Mono8At(out, 5, 4), 0);
}

TEST_F(SharpenTest, BlackFramePerFormat)
{
    std::mt19937 random(14);
    for (const SFormat& format : kFormats) {
        CImageBitmap in, out;
        MakeRandom(in, format.type, 7, 6, 3, 1, random);
        ASSERT_TRUE(Run(&in, &out, 0.2, 1, true));
        const std::vector<int64_t> samples = Samples(out, format);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 7; ++x) {
                if (x != 0 && y != 0 && x != 6 && y != 5)
                    continue;
                for (uint32_t ch = 0; ch < format.samples; ++ch)
                    ASSERT_EQ(samples[(y * 7 + x) * format.samples + ch], format.opaqueFourth && ch == 3 ? 255 : 0)
                        << std::hex << format.type << std::dec << " " << x << "," << y;
            }
        // Mono rows are cleared over the whole line, padding included.
        if (format.samples == 1) {
            for (uint32_t y : {0u, 5u})
                for (uint32_t i = 0; i < out.GetLineSize(); ++i)
                    ASSERT_EQ(out.GetRawData(y)[i], 0);
        }
    }
}

TEST_F(SharpenTest, CopiedFrameKeepsLinePaddingOfOuterRows)
{
    std::mt19937 random(15);
    CImageBitmap in, out;
    MakeRandom(in, RGBA8Packed, 9, 4, 5, 2, random);
    ASSERT_TRUE(Run(&in, &out, 0.5, 0, true));
    for (uint32_t y : {0u, 3u})
        EXPECT_EQ(0, std::memcmp(out.GetRawData(y), in.GetRawData(y), in.GetLineSize()));
}

TEST_F(SharpenTest, InPlaceEqualsOutOfPlace)
{
    std::mt19937 random(16);
    for (int32_t border : {0, 1, 2})
        for (bool sse : {false, true}) {
            CImageBitmap in, expected;
            MakeRandom(in, BGRA8Packed, 13, 6, 1, 1, random);
            ASSERT_TRUE(Run(&in, &expected, 0.4, border, sse));
            ASSERT_TRUE(Run(&in, &in, 0.4, border, sse));
            EXPECT_EQ(Samples(in, kFormats[4]), Samples(expected, kFormats[4]));
        }
}

TEST_F(SharpenTest, SmallImagesAndOtherFormatsPassThrough)
{
    std::mt19937 random(17);
    struct SCase
    {
        uint32_t type, w, h;
    } cases[] = {{Mono8, 2, 100},        {Mono8, 100, 2},    {RGBA8Packed, 1, 1}, {Mono12, 20, 20},
                 {YUV422Packed, 20, 20}, {BayerRG8, 20, 20}, {Mono12Packed, 9, 9}};
    for (const SCase& c : cases) {
        CImageBitmap in, out;
        MakeRandom(in, c.type, c.w, c.h, 1, 3, random);
        ASSERT_TRUE(Run(&in, &out, 1, 2, true)) << std::hex << c.type;
        ASSERT_EQ(out.GetRawDataSize(), in.GetRawDataSize());
        EXPECT_EQ(0, std::memcmp(out.GetRawData(0), in.GetRawData(0), in.GetRawDataSize()));
        EXPECT_EQ(out.GetSizeX(), c.w);
    }
}

TEST_F(SharpenTest, ArgumentFaultsLeaveTheOutputUntouched)
{
    std::mt19937 random(18);
    CImageBitmap in, out, before;
    MakeRandom(in, Mono8, 10, 10, 0, 0, random);
    MakeRandom(out, RGB8Packed, 4, 4, 0, 0, random);
    MakeFilled(before, RGB8Packed, 4, 4, 0, 0, 0);
    std::memcpy(before.GetRawData(0), out.GetRawData(0), out.GetRawDataSize());
    CDemosaicParams foreign;
    EXPECT_FALSE(m_sharpen.Execute(&in, &out, &foreign, nullptr));
    EXPECT_FALSE(m_sharpen.Execute(&in, &out, nullptr, nullptr));
    EXPECT_FALSE(m_sharpen.Execute(nullptr, &out, &m_params, nullptr));
    EXPECT_FALSE(m_sharpen.Execute(&in, nullptr, &m_params, nullptr));
    CImageBitmap empty;
    EXPECT_FALSE(m_sharpen.Execute(&empty, &out, &m_params, nullptr));
    EXPECT_EQ(out.GetSizeX(), 4u);
    EXPECT_EQ(0, std::memcmp(out.GetRawData(0), before.GetRawData(0), out.GetRawDataSize()));
}

TEST_F(SharpenTest, HostileBitmapsAreRefused)
{
    std::mt19937 random(19);
    CImageBitmap in;
    MakeRandom(in, Mono8, 10, 10, 0, 0, random);
    // An output that refuses the resize (a received image).
    CFixedBitmap received(Mono8, 10, 10, 100);
    EXPECT_FALSE(Run(&in, &received, 0.2, 2, true));
    EXPECT_TRUE(std::all_of(received.Bytes().begin(), received.Bytes().end(), [](uint8_t b) { return b == 0xA5; }));
    // An input that announces more lines than its buffer holds.
    CFixedBitmap truncated(Mono8, 10, 10, 55);
    CImageBitmap out;
    EXPECT_FALSE(Run(&truncated, &out, 0.2, 0, true));
}

// The edge term is the Laplacian that cv::filter2D computes with the kernel:
// with factor 1 the scalar rule on unclamped 16-bit values is c + L.
TEST_F(SharpenTest, EdgeTermMatchesFilter2D)
{
    std::mt19937 random(20);
    const uint32_t w = 23, h = 17;
    CImageBitmap in, out;
    ASSERT_TRUE(in.Resize(Mono16, w, h, 0, 0));
    cv::Mat source(h, w, CV_16UC1);
    std::uniform_int_distribution<int> values(10000, 12000);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t v = static_cast<uint16_t>(values(random));
            source.at<uint16_t>(y, x) = v;
            std::memcpy(in.GetRawData(y) + 2 * x, &v, 2);
        }
    ASSERT_TRUE(Run(&in, &out, 1, 2, false));
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat filtered;
    cv::filter2D(source, filtered, CV_32F, kernel);
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            uint16_t v = 0;
            std::memcpy(&v, out.GetRawData(y - 1) + 2 * (x - 1), 2);
            ASSERT_EQ(v, static_cast<int>(filtered.at<float>(y, x))) << x << "," << y;
        }
}

// Queries are lowered: the alias finds it in any letter case.
TEST(SharpenRegistry, ListedUnderItsAlias)
{
    CImageProcAPI api;
    IAlgorithm* found = api.GetAlgorithmByName("Sharpen");
    ASSERT_NE(found, nullptr);
    EXPECT_NE(dynamic_cast<CSimpleSharpen*>(found), nullptr);
    EXPECT_EQ(found->GetName(), "SimpleSharpen");
}

} // namespace
} // namespace test
} // namespace ovra
