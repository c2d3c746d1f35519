#include "CSimpleDemosaicOpenCV.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicSupport.h"
#include "OpenCVBayerCodes.h"
#include "OpenCVBayerJob.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace ovra {

namespace {

constexpr uint32_t kCropMargin = 2;

// The distance from one line of the bitmap to the next when all its lines
// lie at that one distance and the first sample is aligned to the sample
// size (OpenCV reads 16-bit samples as words); 0 otherwise.
template <typename TBitmap>
size_t UniformStep(TBitmap& bitmap, uint32_t rows, size_t lineBytes, size_t sample)
{
    const uint8_t* first = bitmap.GetRawData(0);
    const size_t step = rows > 1 ? static_cast<size_t>(bitmap.GetRawData(1) - first) : lineBytes;
    if (step < lineBytes || step % sample != 0 || reinterpret_cast<uintptr_t>(first) % sample != 0)
        return 0;
    for (uint32_t y = 2; y < rows; ++y)
        if (bitmap.GetRawData(y) != first + step * y)
            return 0;
    return step;
}

bool Convert(const demosaic::SBayerJob& job)
{
    const size_t sample = job.bits == 8 ? 1 : 2;
    const uint32_t rows = job.height;
    const uint32_t columns = job.width;
    const size_t inLine = columns * sample;
    const uint32_t outRows = job.output->GetSizeY();
    const uint32_t outColumns = job.output->GetSizeX();
    const size_t outLine = outColumns * 3 * sample;
    // Both crop offsets are even, so the region keeps the Bayer order.
    const uint32_t margin = job.borderType == kBorderCrop ? kCropMargin : 0;
    if (rows < 2 * margin || columns < 2 * margin || rows - 2 * margin != outRows || columns - 2 * margin != outColumns)
        return false;

    // The input is read in place where its layout allows, else from a
    // private copy of its lines; the output is written in place the same way.
    std::vector<uint8_t> inCopy;
    const uint8_t* input = job.input->GetRawData(0);
    size_t inStep = UniformStep(*job.input, rows, inLine, sample);
    try {
        if (inStep == 0) {
            inCopy.resize(inLine * rows);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(inCopy.data() + inLine * y, job.input->GetRawData(y), inLine);
            input = inCopy.data();
            inStep = inLine;
        }
        std::vector<uint8_t> outCopy;
        uint8_t* output = job.output->GetRawData(0);
        size_t outStep = UniformStep(*job.output, outRows, outLine, sample);
        if (outStep == 0) {
            outCopy.resize(outLine * outRows);
            output = outCopy.data();
            outStep = outLine;
        }
        SOpenCVBayerJob convert{input + inStep * margin + margin * sample,
                                inStep,
                                output,
                                outStep,
                                static_cast<int>(outRows),
                                static_cast<int>(outColumns),
                                static_cast<int>(job.bits),
                                OpenCVBayerCodes(job.order).toRGB};
        if (!OpenCVBayerToRGB(convert))
            return false;
        for (uint32_t y = 0; !outCopy.empty() && y < outRows; ++y)
            std::memcpy(job.output->GetRawData(y), outCopy.data() + outLine * y, outLine);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

CSimpleDemosaicOpenCV::CSimpleDemosaicOpenCV() : CSimpleDemosaicBase("SimpleDemosaicOpenCV")
{}

bool CSimpleDemosaicOpenCV::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
    const int32_t borderType = set->GetBorderType();
    demosaic::SBayerShape shape;
    shape.crops = borderType == kBorderCrop;
    shape.cropMargin = kCropMargin;
    shape.outputType8 = PixelFormat::RGB8Packed;
    return demosaic::ExecuteBayer(input, output, borderType, shape, Convert);
}

} // namespace ovra
