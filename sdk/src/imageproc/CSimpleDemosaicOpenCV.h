// Bayer demosaic by OpenCV's colour conversion ("SimpleDemosaicOpenCV"):
// 8-bit orders give RGB8Packed, 16-bit orders RGB16Packed - red first, unlike
// the other Simple demosaics, so later steps must read the format code.
// Border type 2 converts only the region two pixels inside every edge (a
// (W-4) x (H-4) output); every other value gives the full size with OpenCV's
// own edge treatment. Without OpenCV in the build, Bayer input is refused.
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICOPENCV_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICOPENCV_H

#include "CSimpleDemosaicBase.h"

namespace ovra {

class CSimpleDemosaicOpenCV : public CSimpleDemosaicBase
{
public:
    CSimpleDemosaicOpenCV();

    // True after a conversion. False for a foreign parameter set, null or
    // empty bitmaps, a width or height of 2 or less, a crop of an image
    // below 5 pixels, an input larger than its buffer, an output that cannot
    // take the result, or a failure inside OpenCV. Other formats are passed
    // through by the copier.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
