// Multiplies every sample by the gain of its colour channel in 6-bit fixed
// point (g = trunc(gain * 64), s' = s * g / 64, saturated), for mono, Bayer
// (by line and pixel parity) and packed RGB formats.
//
// With the SSE switch on, 8-bit mono and Bayer images run eight samples
// and RGBA/BGRA images two pixels per step in 16-bit lanes. That variant
// limits every gain to 3.9 (fixed point 249, so that 255 * 249 fits 16 bits)
// and keeps the input's fourth byte, where the plain variant writes 255;
// with gains in 0 ... 3.9 both give the same colour samples.
//
// Gains that are not a number act as 0 and gains are limited to 0 ... 2^15
// before the fixed-point conversion, so no conversion or product overflows.
#ifndef OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAIN_H
#define OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAIN_H

#include "CAlgorithm.h"
#include "CSimpleAdjustRGBGainParams.h"

namespace ovra {

class CSimpleAdjustRGBGain : public TAlgorithmWithSets<CSimpleAdjustRGBGainParams>
{
public:
    CSimpleAdjustRGBGain();

    // Input and output may be the same bitmap.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    // The fixed-point gain of a gain as the plain variant uses it; the
    // vectorised variant first limits the gain to kSSEMaxGain.
    static uint32_t FixedGain(double gain);
    static constexpr double kSSEMaxGain = 3.9;
};

} // namespace ovra

#endif
