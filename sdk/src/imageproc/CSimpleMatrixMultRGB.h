// Multiplies every RGB pixel by a 3 x 3 matrix in 10-bit fixed point
// (k = trunc(m * 1024), sums in 32 bits, truncating division, saturated),
// for RGB8, BGR8, RGBA8, BGRA8 (fourth byte written as 255) and RGB16.
// Other formats pass through unchanged. With the SSE switch on, 8-bit pixels
// run 16 a step (three-byte ones where the processor has SSSE3) while every
// coefficient fits 16 bits; both paths give identical images.
#ifndef OVRA_IMAGEPROC_CSIMPLEMATRIXMULTRGB_H
#define OVRA_IMAGEPROC_CSIMPLEMATRIXMULTRGB_H

#include "CAlgorithm.h"
#include "CSimpleMatrixMultRGBParams.h"

namespace ovra {

class CSimpleMatrixMultRGB : public TAlgorithmWithSets<CSimpleMatrixMultRGBParams>
{
public:
    CSimpleMatrixMultRGB();

    // Input and output may be the same bitmap (the pipeline corrects in place).
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    // The fixed-point coefficient of a matrix value. Values whose product
    // leaves the int32 range saturate and NaN gives 0, where a plain
    // conversion would be undefined.
    static int32_t FixedCoefficient(double value);
};

} // namespace ovra

#endif
