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

#include <cstdint>

namespace ovra {

bool DemosaicHQLinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType);

// SSE2 twin for the four 8-bit Bayer orders (false for other formats), equal
// to DemosaicHQLinear in every pixel. Eight pixels a step in 16-bit lanes; the
// columns after the last full group take the scalar kernels one by one, so
// no read leaves columns 0 ... W-1.
bool DemosaicHQLinearSSE(const IImageBitmap& input, IImageBitmap& output, int32_t borderType);

} // namespace ovra

#endif
