// Proposes a new exposure and gain from the averages of the last image:
// E = e0 (target / luminance)^0.85, moving exposure beyond its maximum into
// gain (up to the allowed offset above the default gain) and taking gain
// back while the exposure has room; changes below the threshold percentage
// are not proposed. Reads no pixels and touches no camera.
#ifndef OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURE_H
#define OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURE_H

#include "CAlgorithm.h"
#include "CSimpleAutoExposureParams.h"
#include "CSimpleAutoExposureResults.h"

namespace ovra {

class CSimpleAutoExposure : public TAlgorithmWithSets<CSimpleAutoExposureParams, CSimpleAutoExposureResults>
{
public:
    CSimpleAutoExposure();

    // The bitmaps are ignored and may be null.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
