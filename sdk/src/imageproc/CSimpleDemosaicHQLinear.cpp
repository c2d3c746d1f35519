/*
 * Resolves the parameter set, describes the crop for the border type and lets ExecuteBayer call
 * the HQ linear kernel with the prepared job.
 */
#include "CSimpleDemosaicHQLinear.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicHQLinear.h"
#include "DemosaicSupport.h"

namespace ovra {

CSimpleDemosaicHQLinear::CSimpleDemosaicHQLinear() : CSimpleDemosaicBase("SimpleDemosaicHQLinear")
{}

bool CSimpleDemosaicHQLinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
    const int32_t borderType = set->GetBorderType();
    demosaic::SBayerShape shape;
    shape.crops = borderType == kBorderCrop;
    // A 5 x 5 kernel reaches two pixels to each side, so a crop drops two at every edge: a width
    // of 10 gives 6.
    shape.cropMargin = 2;
    const simd::ELanes lanes = Lanes();
    return demosaic::ExecuteBayer(input, output, borderType, shape, [&](const demosaic::SBayerJob& job) {
        return DemosaicHQLinear(*job.input, *job.output, job.borderType, lanes);
    });
}

} // namespace ovra
