#include "CSimpleDemosaicColorized.h"

#include "BayerSites.h"
#include "CDemosaicParams.h"
#include "DemosaicSupport.h"

namespace ovra {

CSimpleDemosaicColorized::CSimpleDemosaicColorized() : CSimpleDemosaicBase("SimpleDemosaicColorized")
{}

bool CSimpleDemosaicColorized::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params,
                                       IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
    // The border type is read and handed on, but every pixel is treated
    // alike: the output always has the input's size.
    return demosaic::ExecuteBayer(
        input, output, set->GetBorderType(), demosaic::SBayerShape{},
        [](const demosaic::SBayerJob& job) { return PlaceBayerSites(*job.input, *job.output, 0, 255); });
}

} // namespace ovra
