// Packed colour to monochrome of the same size: gray = (54 R + 183 G + 19 B)
// >> 8, weights close to the BT.709 luma that sum to 256. 8-bit colour
// gives Mono8, RGB16Packed gives Mono16; the output has no padding. Images
// of two lines or columns or fewer are refused; other formats pass through.
// With the SSE switch on, 8-bit colour runs 16 pixels a step (three-byte
// pixels where the processor has SSSE3); both paths give identical images.
#ifndef OVRA_IMAGEPROC_CSIMPLERGBTOGRAY_H
#define OVRA_IMAGEPROC_CSIMPLERGBTOGRAY_H

#include "CAlgorithm.h"

namespace ovra {

class CSimpleRGBToGray : public CAlgorithm
{
public:
    CSimpleRGBToGray();

    // Input and output may be the same bitmap.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
