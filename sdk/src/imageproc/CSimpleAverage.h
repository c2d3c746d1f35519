// Mean red, green and blue level of an image, sampling every n-th pixel
// (n = PixelDecimation, 8 without a parameter set). Bayer images are
// sampled in 2x2 blocks so that every colour site is represented; mono
// images give the grey mean in all three. Means are on the sample scale of
// the format: up to 255 for 8-bit, up to 65535 for 16-bit formats (callers
// that compare with an 8-bit target must scale).
#ifndef OVRA_IMAGEPROC_CSIMPLEAVERAGE_H
#define OVRA_IMAGEPROC_CSIMPLEAVERAGE_H

#include "CAlgorithm.h"
#include "CSimpleAverageParams.h"
#include "CSimpleAverageResults.h"

namespace ovra {

class CSimpleAverage : public TAlgorithmWithSets<CSimpleAverageParams, CSimpleAverageResults>
{
public:
    explicit CSimpleAverage(IImageProcAPI* owner = nullptr);

    // The output is ignored; a parameter set of another class counts as none.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
