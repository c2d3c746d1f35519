// Gradient-corrected (Malvar-He-Cutler) high-quality linear Bayer demosaic
// routines. Inner pixels (at least 2 from every edge) come from fixed 5 x 5
// kernels; the frame of width 2 follows the border type (0 and unknown
// values: bilinear values; 1 black; 2 left out, site (x, y) going to output
// (x - 2, y - 2); 3 raw colour).
//
// Half terms are rounded for BayerGR8 and BayerRG8 and floored for the other
// orders and for 16 bits; numerators are signed 32-bit, divided by 8 toward
// zero and clamped. As for the bilinear routines, the input must fit its
// buffer and the output must already be sized (false otherwise).
#ifndef OVRA_IMAGEPROC_DEMOSAICHQLINEAR_H
#define OVRA_IMAGEPROC_DEMOSAICHQLINEAR_H

#include "IImageBitmap.h"
#include "SimdLanes.h"

#include <cstdint>

namespace ovra {

// With `lanes` wider than scalar, the 8-bit orders' inner pixels take the
// widest vector groups up to it (DemosaicHQLinearLanes.h), the columns after
// the last whole group the scalar kernels; every pixel equals the scalar
// routine's, and no read leaves columns 0 ... W-1.
bool DemosaicHQLinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType,
                      simd::ELanes lanes = simd::ELanes::Scalar);

} // namespace ovra

#endif
