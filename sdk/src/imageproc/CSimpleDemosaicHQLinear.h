// High-quality linear Bayer demosaic of the Simple family
// ("SimpleDemosaicHQLinear"): gradient-corrected 5 x 5 kernels inside, the
// two-pixel frame by border type (interpolated bilinear, black, cropped to
// (W-4) x (H-4), raw colour). The 8-bit orders take the widest vector path
// the run's lanes allow (AVX2, then SSE2) while the SSE switch is on; every
// path gives identical images.
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICHQLINEAR_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICHQLINEAR_H

#include "CSimpleDemosaicBase.h"

namespace ovra {

class CSimpleDemosaicHQLinear : public CSimpleDemosaicBase
{
public:
    CSimpleDemosaicHQLinear();

    // Failures as for the bilinear demosaic, plus a crop of an image
    // narrower or lower than 5 (nothing would be left). Other formats are
    // passed through by the copier.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
