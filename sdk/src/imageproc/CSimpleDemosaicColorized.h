// Colorized Bayer "demosaic" ("SimpleDemosaicColorized"): no interpolation,
// every pixel shows its raw sample in the channel of its Bayer colour, so a
// wrong Bayer order is seen at a glance. 8-bit orders give BGRA8Packed
// (alpha 255), 16-bit orders RGB16Packed; the border type is accepted and
// changes nothing.
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICCOLORIZED_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICCOLORIZED_H

#include "CSimpleDemosaicBase.h"

namespace ovra {

class CSimpleDemosaicColorized : public CSimpleDemosaicBase
{
public:
    CSimpleDemosaicColorized();

    // Failures as for the bilinear demosaic; other formats are passed through.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
