// The vector paths against the scalar ones: at each vector width (SSE2,
// AVX2 and, for the colour matrix, AVX-VNNI, each where the processor has
// it) every algorithm that has a vector path must give the scalar bytes, over widths that
// end inside and outside a vector group, odd line paddings (16-bit lines at
// odd addresses), every Bayer order and border type, extreme samples and
// in-place runs. The scalar paths are the reference the other tests pin.
// The OpenCV demosaic, which reads and writes the bitmaps in place where
// their layout allows, is checked against OpenCV on a private copy.
#include "CDemosaicParams.h"
#include "CImageBitmap.h"
#include "CImageFlipRotate.h"
#include "CImageFlipRotateParams.h"
#include "CImageProcAPI.h"
#include "CKQFDemosaic.h"
#include "CSimpleDemosaicBilinear.h"
#include "CSimpleDemosaicHQLinear.h"
#include "CSimpleDemosaicOpenCV.h"
#include "CSimpleMatrixMultRGB.h"
#include "CSimpleMatrixMultRGBParams.h"
#include "CSimpleRGBToGray.h"
#include "ImageSafety.h"
#include "OpenCVBayerCodes.h"
#include "PixelFormats.h"

#include "ImageProcTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace ovra {
namespace test {
namespace {

using namespace PixelFormat;

struct SSize
{
    uint32_t w, h, padX, padY;
};

// Widths below, at and across the groups of 4, 8, 16 and 32 pixels (and the
// two extra pixels a 32-pixel step of three-byte pixels needs), heights
// across the 8-line transpose blocks, odd and even paddings.
const SSize kSizes[] = {{3, 3, 0, 0},   {16, 4, 0, 0},  {17, 5, 1, 0}, {18, 3, 3, 2}, {33, 9, 5, 1}, {41, 37, 1, 0},
                        {64, 16, 0, 3}, {70, 11, 7, 0}, {9, 26, 2, 0}, {97, 3, 0, 0}, {98, 5, 3, 1}, {131, 4, 0, 2}};

// Random bytes; every other image only the extremes 0, 1, 254 and 255,
// where rounding and saturation differ first.
void Fill(CImageBitmap& bitmap, std::mt19937& random, bool extremes)
{
    const uint8_t extreme[] = {0, 1, 254, 255};
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = extremes ? extreme[random() % 4] : static_cast<uint8_t>(random());
}

// Same format, size and pixel bytes (padding excluded).
::testing::AssertionResult SameImage(const IImageBitmap& a, const IImageBitmap& b)
{
    const SBitmapGeometry ga = GeometryOf(a);
    const SBitmapGeometry gb = GeometryOf(b);
    if (ga.pixelType != gb.pixelType || ga.sizeX != gb.sizeX || ga.sizeY != gb.sizeY)
        return ::testing::AssertionFailure() << "geometry differs";
    const size_t bytes = LinePixelBytes(ga.pixelType, ga.sizeX);
    for (uint32_t y = 0; y < ga.sizeY; ++y)
        for (size_t i = 0; i < bytes; ++i)
            if (a.GetRawData(y)[i] != b.GetRawData(y)[i])
                return ::testing::AssertionFailure() << "line " << y << " byte " << i << ": " << int(a.GetRawData(y)[i])
                                                     << " vs " << int(b.GetRawData(y)[i]);
    return ::testing::AssertionSuccess();
}

// Runs `algorithm` on every size of `type` at scalar and at `width` and
// compares; `inPlace` also runs the vector path with the input as output.
void ExpectVectorEqualsScalar(CAlgorithm& algorithm, simd::ELanes width, const IParams* params, uint32_t type,
                              bool inPlace = false)
{
    std::mt19937 random(type);
    int round = 0;
    for (const SSize& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " " << size.w << "x" << size.h
                                          << " padding " << size.padX << "," << size.padY);
        CImageBitmap in, scalar, vector;
        ASSERT_TRUE(in.Resize(type, size.w, size.h, size.padX, size.padY));
        Fill(in, random, ++round % 2 == 0);
        algorithm.LimitLanes(simd::ELanes::Scalar);
        const bool scalarDone = algorithm.Execute(&in, &scalar, params, nullptr);
        algorithm.LimitLanes(width);
        ASSERT_EQ(algorithm.Execute(&in, &vector, params, nullptr), scalarDone);
        if (!scalarDone)
            continue;
        EXPECT_TRUE(SameImage(vector, scalar));
        if (inPlace) {
            ASSERT_TRUE(algorithm.Execute(&in, &in, params, nullptr));
            EXPECT_TRUE(SameImage(in, scalar));
        }
    }
}

const uint32_t kColour8[] = {BGRA8Packed, RGBA8Packed, RGB8Packed, BGR8Packed};

using VectorPaths = CVectorWidthTest;
INSTANTIATE_TEST_SUITE_P(Widths, VectorPaths, ::testing::ValuesIn(kVectorWidths), WidthName);

// The colour matrix has an AVX-VNNI form of its own.
class ColourMatrixPath : public CVectorWidthTest
{
};
INSTANTIATE_TEST_SUITE_P(Widths, ColourMatrixPath, ::testing::ValuesIn(kVectorWidthsWithVNNI), WidthName);

TEST_P(ColourMatrixPath, EqualsScalarForEveryLayout)
{
    // A colour correction, one that saturates both ways, the largest and
    // smallest coefficients within 16 bits, and one beyond (scalar only).
    const double matrices[][9] = {
        {1.25, -0.15, -0.10, -0.08, 1.18, -0.10, -0.05, -0.30, 1.35},
        {3.7, -2.5, 0.4, -1.0, -1.0, -1.0, 0.001, 2.999, -0.999},
        {31.999, -32.0, 0.5, -32.0, 31.999, -0.5, 0.0, 0.0, 31.0},
        {40.0, -0.2, 0.1, 0.0, 1.0, 0.0, -50.0, 0.0, 1.0},
    };
    CSimpleMatrixMultRGB algorithm;
    for (const auto& m : matrices) {
        CSimpleMatrixMultRGBParams set;
        for (uint32_t i = 0; i < 9; ++i)
            set.SetElement(i / 3, i % 3, m[i]);
        SCOPED_TRACE(::testing::Message() << "matrix starting " << m[0] << ", " << m[1]);
        for (uint32_t type : kColour8)
            ExpectVectorEqualsScalar(algorithm, Width(), &set, type, true);
    }
}

TEST_P(VectorPaths, GrayEqualsScalarForEveryLayout)
{
    WidestPath(simd::ELanes::SSE2);
    CSimpleRGBToGray algorithm;
    for (uint32_t type : kColour8)
        ExpectVectorEqualsScalar(algorithm, Width(), nullptr, type);
}

const uint32_t kBayer[] = {BayerGR8, BayerRG8, BayerGB8, BayerBG8, BayerGR16, BayerRG16, BayerGB16, BayerBG16};

TEST_P(VectorPaths, BilinearDemosaicsEqualScalarForEveryOrderAndBorder)
{
    CSimpleDemosaicBilinear simple;
    CKQFDemosaicBilinear kqf;
    // 259: the KQF family reads only the low byte.
    for (int32_t border : {0, 1, 2, 3, 259}) {
        CDemosaicParams set;
        ASSERT_TRUE(set.SetIntegerNodeValue("BorderType", border));
        SCOPED_TRACE(::testing::Message() << "border " << border);
        for (uint32_t type : kBayer) {
            ExpectVectorEqualsScalar(simple, Width(), &set, type);
            ExpectVectorEqualsScalar(kqf, Width(), &set, type);
        }
    }
}

TEST_P(VectorPaths, HQLinearDemosaicEqualsScalarForEveryOrderAndBorder)
{
    CSimpleDemosaicHQLinear simple;
    for (int32_t border : {0, 1, 2, 3}) {
        CDemosaicParams set;
        ASSERT_TRUE(set.SetIntegerNodeValue("BorderType", border));
        SCOPED_TRACE(::testing::Message() << "border " << border);
        for (uint32_t type : kBayer)
            ExpectVectorEqualsScalar(simple, Width(), &set, type);
    }
}

TEST_P(VectorPaths, FlipAndRotateEqualScalarForEveryOperation)
{
    CImageProcAPI api;
    CImageFlipRotate algorithm(&api);
    for (const char* flip : {"NoFlip", "Vertical", "Horizontal"})
        for (int32_t rotation : {0, 90, 180, 270}) {
            CImageFlipRotateParams set;
            set.SetFlipType(flip);
            set.SetRotateValue(rotation);
            SCOPED_TRACE(::testing::Message() << flip << " " << rotation);
            for (uint32_t type : {Mono8, BayerRG8, Mono16, BGRA8Packed, RGB8Packed})
                ExpectVectorEqualsScalar(algorithm, Width(), &set, type);
        }
}

// OpenCV on a private copy of the mosaic, as the algorithm did before it
// read and wrote the bitmaps in place.
cv::Mat Reference(const IImageBitmap& in, uint32_t bits, BayerOrder order, bool crop)
{
    const int rows = static_cast<int>(in.GetSizeY());
    const int columns = static_cast<int>(in.GetSizeX());
    cv::Mat mosaic(rows, columns, bits == 8 ? CV_8UC1 : CV_16UC1);
    for (int y = 0; y < rows; ++y)
        std::memcpy(mosaic.ptr(y), in.GetRawData(static_cast<uint32_t>(y)), mosaic.cols * mosaic.elemSize());
    cv::Mat rgb;
    cv::cvtColor(crop ? mosaic(cv::Range(2, rows - 2), cv::Range(2, columns - 2)) : mosaic, rgb,
                 OpenCVBayerCodes(order).toRGB);
    return rgb;
}

TEST(OpenCVDemosaicInPlace, EqualsConversionOfACopy)
{
    CSimpleDemosaicOpenCV algorithm;
    std::mt19937 random(3);
    for (int32_t border : {0, 2}) {
        CDemosaicParams set;
        ASSERT_TRUE(set.SetIntegerNodeValue("BorderType", border));
        for (uint32_t type : kBayer)
            for (const SSize& size : kSizes) {
                if (size.w < 5 || size.h < 5)
                    continue;
                SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " " << size.w << "x" << size.h
                                                  << " padding " << size.padX << " border " << border);
                CImageBitmap in, out;
                ASSERT_TRUE(in.Resize(type, size.w, size.h, size.padX, size.padY));
                Fill(in, random, false);
                ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
                BayerOrder order = BayerOrder::GR;
                uint32_t bits = 0;
                ASSERT_TRUE(BayerOrderOf(type, order, bits));
                const cv::Mat expected = Reference(in, bits, order, border == 2);
                ASSERT_EQ(out.GetSizeX(), static_cast<uint32_t>(expected.cols));
                ASSERT_EQ(out.GetSizeY(), static_cast<uint32_t>(expected.rows));
                for (int y = 0; y < expected.rows; ++y)
                    ASSERT_EQ(std::memcmp(out.GetRawData(static_cast<uint32_t>(y)), expected.ptr(y),
                                          expected.cols * expected.elemSize()),
                              0)
                        << "line " << y;
                // The input as its own output is served from a private copy.
                ASSERT_TRUE(algorithm.Execute(&in, &in, &set, nullptr));
                EXPECT_TRUE(SameImage(in, out));
            }
    }
}

} // namespace
} // namespace test
} // namespace ovra
