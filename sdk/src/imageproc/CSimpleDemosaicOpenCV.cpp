#include "CSimpleDemosaicOpenCV.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicSupport.h"
#include "OpenCVBayerCodes.h"

#if OVRA_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>

namespace ovra {

namespace {

constexpr uint32_t kCropMargin = 2;

#if OVRA_HAVE_OPENCV
bool Convert(const demosaic::SBayerJob& job)
{
    const int rows = static_cast<int>(job.height);
    const int columns = static_cast<int>(job.width);
    const size_t lineBytes = static_cast<size_t>(job.width) * job.bits / 8;
    try {
        // Line by line, so that the input's padding stays behind.
        cv::Mat mosaic(rows, columns, job.bits == 8 ? CV_8UC1 : CV_16UC1);
        for (int y = 0; y < rows; ++y)
            std::memcpy(mosaic.ptr(y), job.input->GetRawData(static_cast<uint32_t>(y)), lineBytes);
        // Both crop offsets are even, so the region keeps the Bayer order.
        const cv::Mat source = job.borderType == kBorderCrop
                                   ? mosaic(cv::Range(kCropMargin, rows - kCropMargin),
                                            cv::Range(kCropMargin, columns - kCropMargin))
                                   : mosaic;
        cv::Mat rgb;
        cv::cvtColor(source, rgb, OpenCVBayerCodes(job.order).toRGB, 0);
        if (rgb.rows != static_cast<int>(job.output->GetSizeY()) ||
            rgb.cols != static_cast<int>(job.output->GetSizeX()))
            return false;
        const size_t outBytes = static_cast<size_t>(rgb.cols) * rgb.elemSize();
        for (int y = 0; y < rgb.rows; ++y)
            std::memcpy(job.output->GetRawData(static_cast<uint32_t>(y)), rgb.ptr(y), outBytes);
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
#else
bool Convert(const demosaic::SBayerJob&)
{
    return false;
}
#endif

} // namespace

CSimpleDemosaicOpenCV::CSimpleDemosaicOpenCV() : CSimpleDemosaicBase("SimpleDemosaicOpenCV")
{
}

bool CSimpleDemosaicOpenCV::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params,
                                    IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
#if !OVRA_HAVE_OPENCV
    // Refuse before the output is resized: there is nothing to convert with.
    uint32_t pixelType = 0;
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (input && input->GetPixelType(pixelType) && BayerOrderOf(pixelType, order, bits))
        return false;
#endif
    const int32_t borderType = set->GetBorderType();
    demosaic::SBayerShape shape;
    shape.crops = borderType == kBorderCrop;
    shape.cropMargin = kCropMargin;
    shape.outputType8 = PixelFormat::RGB8Packed;
    return demosaic::ExecuteBayer(input, output, borderType, shape, Convert);
}

} // namespace ovra
