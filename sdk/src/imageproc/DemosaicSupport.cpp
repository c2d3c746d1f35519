/*
 * Runs the preparation shared by the Bayer demosaic routines and builds the tables of line
 * pointers their loops index by y. ExecuteBayer checks the input, settles the sample order and
 * depth, sizes the output and only then hands a filled SBayerJob to the caller's `run`, whose
 * result it returns.
 */
#include "DemosaicSupport.h"

#include "CCopyImageBitmap.h"
#include "CDemosaicParams.h"
#include "ImageSafety.h"

#include <exception>

namespace ovra {
namespace demosaic {

// The table borrows pointers into the bitmap, so build it after the bitmap has its final size.
std::vector<const uint8_t*> InputLines(const IImageBitmap& bitmap)
{
    std::vector<const uint8_t*> lines(bitmap.GetSizeY());
    for (uint32_t y = 0; y < lines.size(); ++y)
        lines[y] = bitmap.GetRawData(y);
    return lines;
}

std::vector<uint8_t*> OutputLines(IImageBitmap& bitmap)
{
    std::vector<uint8_t*> lines(bitmap.GetSizeY());
    for (uint32_t y = 0; y < lines.size(); ++y)
        lines[y] = bitmap.GetRawData(y);
    return lines;
}

bool ExecuteBayer(const IImageBitmap* input, IImageBitmap* output, int32_t borderType, const SBayerShape& shape,
                  const std::function<bool(const SBayerJob&)>& run)
{
    if (!input || !output || input->GetRawDataSize() == 0)
        return false;
    uint32_t pixelType = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    input->GetPixelType(pixelType);
    input->GetSize(width, height);
    // The limit itself is refused: with 4, a 5 x 5 image passes and a 4 x 9 one does not.
    if (width <= shape.minSizeExclusive || height <= shape.minSizeExclusive)
        return false;

    SBayerJob job;
    // Input that is not handled here goes to the copier at full size, before any crop margin
    // applies.
    if (!BayerOrderOf(pixelType, job.order, job.bits) || (job.bits == 16 && !shape.accepts16))
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);

    // A crop needs at least one interior pixel; the output size would
    // otherwise wrap around.
    const uint64_t margins = 2ULL * (shape.crops ? shape.cropMargin : 0);
    // With a crop margin of 2, margins is 4: width 4 fails, width 5 leaves one output column.
    if (width <= margins || height <= margins)
        return false;
    if (!InputFits(input))
        return false;

    // `stable` lives until `run` returns, so `run` must not keep job.input.
    CStableInput stable(input, output);
    if (!stable.Get())
        return false;
    const SBitmapGeometry target{job.bits == 8 ? shape.outputType8 : shape.outputType16,
                                 static_cast<uint32_t>(width - margins), static_cast<uint32_t>(height - margins), 0, 0};
    if (!PrepareOutput(output, target))
        return false;

    job.input = stable.Get();
    job.output = output;
    job.width = width;
    job.height = height;
    job.borderType = borderType;
    return run(job);
}

// Null selects the defaults; parameters of another type give null, which callers must check for.
const CDemosaicParams* ResolveDemosaicParams(const IParams* params)
{
    if (!params)
        return DefaultDemosaicParams();
    return dynamic_cast<const CDemosaicParams*>(params);
}

// On success the caller owns the new object; on a caught exception *params stays null.
bool CreateDemosaicParams(IParams** params)
{
    if (!params)
        return false;
    *params = nullptr;
    try {
        *params = new CDemosaicParams();
    } catch (const std::exception&) {
        // GenICam's exceptions (a missing or broken description) derive from
        // std::exception; none may leave an algorithm.
        return false;
    }
    return true;
}

} // namespace demosaic
} // namespace ovra
