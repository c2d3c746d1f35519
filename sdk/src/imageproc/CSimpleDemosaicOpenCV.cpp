#include "CSimpleDemosaicOpenCV.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicSupport.h"
#include "OpenCVBayerCodes.h"

#if OVRA_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ovra {

namespace {

constexpr uint32_t kCropMargin = 2;

#if OVRA_HAVE_OPENCV
// The bitmap's lines as an OpenCV image without a copy, when its lines lie
// at one fixed distance and the samples are aligned to their size (OpenCV
// reads 16-bit samples as words). Otherwise an empty header.
template <typename TBitmap>
cv::Mat Wrap(TBitmap& bitmap, int rows, int columns, int cvType)
{
    using TByte = std::remove_pointer_t<decltype(bitmap.GetRawData(0))>;
    TByte* first = bitmap.GetRawData(0);
    const size_t step = rows > 1 ? static_cast<size_t>(bitmap.GetRawData(1) - first)
                                 : static_cast<size_t>(columns) * CV_ELEM_SIZE(cvType);
    const size_t sample = CV_ELEM_SIZE1(cvType);
    if (step < static_cast<size_t>(columns) * CV_ELEM_SIZE(cvType) || step % sample != 0 ||
        reinterpret_cast<uintptr_t>(first) % sample != 0)
        return cv::Mat();
    for (int y = 2; y < rows; ++y)
        if (bitmap.GetRawData(static_cast<uint32_t>(y)) != first + step * static_cast<size_t>(y))
            return cv::Mat();
    return cv::Mat(rows, columns, cvType, const_cast<uint8_t*>(first), step);
}

// A private copy of the lines, for bitmaps that cannot be wrapped.
cv::Mat CopyLines(const IImageBitmap& bitmap, int rows, int columns, int cvType)
{
    cv::Mat copy(rows, columns, cvType);
    const size_t lineBytes = static_cast<size_t>(columns) * copy.elemSize();
    for (int y = 0; y < rows; ++y)
        std::memcpy(copy.ptr(y), bitmap.GetRawData(static_cast<uint32_t>(y)), lineBytes);
    return copy;
}

bool Convert(const demosaic::SBayerJob& job)
{
    const int rows = static_cast<int>(job.height);
    const int columns = static_cast<int>(job.width);
    const int inType = job.bits == 8 ? CV_8UC1 : CV_16UC1;
    const int outType = job.bits == 8 ? CV_8UC3 : CV_16UC3;
    const int outRows = static_cast<int>(job.output->GetSizeY());
    const int outColumns = static_cast<int>(job.output->GetSizeX());
    try {
        // The input is read in place where its layout allows; the output is
        // written in place the same way, so no image is copied.
        cv::Mat mosaic = Wrap(*job.input, rows, columns, inType);
        if (mosaic.empty())
            mosaic = CopyLines(*job.input, rows, columns, inType);
        // Both crop offsets are even, so the region keeps the Bayer order.
        const cv::Mat source = job.borderType == kBorderCrop ? mosaic(cv::Range(kCropMargin, rows - kCropMargin),
                                                                      cv::Range(kCropMargin, columns - kCropMargin))
                                                             : mosaic;
        if (source.rows != outRows || source.cols != outColumns)
            return false;
        cv::Mat target = Wrap(*job.output, outRows, outColumns, outType);
        const uint8_t* inPlace = target.data;
        cv::cvtColor(source, target, OpenCVBayerCodes(job.order).toRGB, 0);
        // A header OpenCV had to replace (or none at all) is copied out.
        if (target.data != inPlace) {
            const size_t outBytes = static_cast<size_t>(target.cols) * target.elemSize();
            for (int y = 0; y < target.rows; ++y)
                std::memcpy(job.output->GetRawData(static_cast<uint32_t>(y)), target.ptr(y), outBytes);
        }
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
{}

bool CSimpleDemosaicOpenCV::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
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
