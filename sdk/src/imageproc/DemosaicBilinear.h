// The bilinear Bayer demosaic routines. Output pixel (x, y) takes site (x, y)
// of a W x H input (BGRA8Packed for 8-bit, RGB16Packed for 16-bit samples);
// with border type 2 the frame is left out and site (x, y) goes to output
// (x - 1, y - 1) of a (W - 2) x (H - 2) output.
//
// The routines expect an input that fits its buffer and an output already
// sized for the result (the algorithms' Execute sees to both); they return
// false, writing nothing, when the bitmaps do not match that.
#ifndef OVRA_IMAGEPROC_DEMOSAICBILINEAR_H
#define OVRA_IMAGEPROC_DEMOSAICBILINEAR_H

#include "BorderTypes.h"
#include "IImageBitmap.h"
#include "SimdLanes.h"

#include <cstdint>

namespace ovra {

// The whole image (borderWidth 0), then border type 1 paints the outermost
// pixel black and 3 shows it in its raw colour; 2 crops; other values are 0.
// With border type 0 and borderWidth n > 0 only the frame of width n is
// computed, each pixel once, and every other output pixel stays as it was:
// the other demosaics finish their frames this way.
// With `lanes` wider than scalar (and borderWidth 0) the inner lines take
// the widest vector kernel up to it (DemosaicBilinearLanes.h; 16-bit
// samples only where the processor has SSSE3), on bands of lines; every
// pixel equals the scalar rules', and no read leaves the input's lines.
bool DemosaicBilinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType, uint32_t borderWidth,
                      simd::ELanes lanes = simd::ELanes::Scalar);

// Finishes the frame of width n that a demosaic's interior pass left open,
// by border type: 1 black, 2 nothing, 3 raw colour, any other the bilinear
// values. The output has the input's size.
void FinishDemosaicFrame(const IImageBitmap& input, IImageBitmap& output, int32_t borderType, uint32_t n);

namespace demosaic {
// Output format and size a demosaic with a frame of `margin` pixels gives
// for this input and border type; false for inputs that are no 8/16-bit
// Bayer or leave nothing to compute.
bool ExpectedOutput(const IImageBitmap& input, int32_t borderType, uint32_t margin, uint32_t& type, uint32_t& width,
                    uint32_t& height);
bool OutputMatches(const IImageBitmap& input, const IImageBitmap& output, int32_t borderType, uint32_t margin);
} // namespace demosaic

} // namespace ovra

#endif
