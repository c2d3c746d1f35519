/*
 * Resolves the parameter set, derives the output shape from its border type and passes
 * ExecuteBayer a callback that runs the bilinear kernel on the job it receives.
 */
#include "CSimpleDemosaicBilinear.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicSupport.h"

namespace ovra {

CSimpleDemosaicBilinear::CSimpleDemosaicBilinear() : CSimpleDemosaicBase("SimpleDemosaicBilinear")
{}

bool CSimpleDemosaicBilinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
    const int32_t borderType = set->GetBorderType();
    demosaic::SBayerShape shape;
    // The crop margin keeps the default of SBayerShape, unlike in the demosaics with wider
    // kernels.
    shape.crops = borderType == kBorderCrop;
    const simd::ELanes lanes = Lanes();
    return demosaic::ExecuteBayer(input, output, borderType, shape, [&](const demosaic::SBayerJob& job) {
        return DemosaicBilinear(*job.input, *job.output, job.borderType, 0, lanes);
    });
}

} // namespace ovra
