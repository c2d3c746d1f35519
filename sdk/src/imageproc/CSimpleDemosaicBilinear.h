// Bilinear Bayer demosaic of the Simple family ("SimpleDemosaicBilinear"):
// 8-bit orders give BGRA8Packed, 16-bit orders RGB16Packed; the border type
// of the parameter set chooses interpolated (0 and unknown values), black
// (1), cropped (2) or raw-colour (3) edges. While the SSE switch is on, 8-bit
// input takes the widest vector path the run's lanes allow (AVX2, then SSE2)
// and 16-bit input the SSSE3 path (where the processor has it); every path
// gives identical images.
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICBILINEAR_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICBILINEAR_H

#include "CSimpleDemosaicBase.h"

namespace ovra {

class CSimpleDemosaicBilinear : public CSimpleDemosaicBase
{
public:
    CSimpleDemosaicBilinear();

    // False for a foreign parameter set, null or empty bitmaps, a width or
    // height of 2 or less, an input larger than its buffer or an output that
    // cannot take the result. Other formats are passed through by the copier.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
