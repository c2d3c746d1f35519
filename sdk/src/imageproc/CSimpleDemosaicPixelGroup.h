// Edge-directed Bayer demosaic by pixel grouping ("SimpleDemosaicPixelGroup"):
// green at red and blue sites along the direction of least change, then red
// and blue carried over by colour differences on the green plane
// (HueTransit). The three-pixel frame follows the border type (bilinear,
// black, cropped by 3 on every side, raw colour). 8-bit orders give
// BGRA8Packed, 16-bit orders RGB16Packed.
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICPIXELGROUP_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICPIXELGROUP_H

#include "CSimpleDemosaicBase.h"

namespace ovra {

class CSimpleDemosaicPixelGroup : public CSimpleDemosaicBase
{
public:
    CSimpleDemosaicPixelGroup();

    // False for a foreign parameter set, null or empty bitmaps, a width or
    // height of 6 or less, an input larger than its buffer or an output that
    // cannot take the result. Other formats are passed through.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    // The value of one colour at the site of green l2, from the greens l1, l3
    // and colour values v1, v3 of its two neighbours: proportional to the
    // green step when the greens are monotonic, else the mean corrected by
    // the green curvature; clamped to 0 ... maximum.
    static int32_t HueTransit(int32_t l1, int32_t l2, int32_t l3, int32_t v1, int32_t v3, int32_t maximum);
};

} // namespace ovra

#endif
