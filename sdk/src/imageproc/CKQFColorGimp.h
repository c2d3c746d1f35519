// Hue, saturation and lightness correction of 8-bit colour images per
// colour range (red, yellow, green, cyan, blue, magenta), with a soft
// overlap between neighbouring ranges. Each pixel goes to hue, saturation
// and lightness on a 0 ... 255 scale, through the three transfer tables of
// its range (or a blend of two ranges), and back to RGB.
//
// Two choices differ from a literal reading of the rules:
//   - red, green and blue are taken in the format's own byte order (byte 0
//     is red in RGB8Packed and RGBA8Packed), so a red-range edit acts on
//     red objects whatever the order;
//   - two hues more than half a circle apart are blended the short way
//     round: 255 is added to the smaller one, never to the next range's
//     hue alone, which would swing the result to the opposite hue.
#ifndef OVRA_IMAGEPROC_CKQFCOLORGIMP_H
#define OVRA_IMAGEPROC_CKQFCOLORGIMP_H

#include "CAlgorithm.h"
#include "CKQFColorGimpParams.h"
#include "ColorGimpPixels.h"

namespace ovra {

class CKQFColorGimp : public TAlgorithmWithSets<CKQFColorGimpParams>
{
public:
    CKQFColorGimp();

    // Input and output may be the same bitmap.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    // One pixel through the correction with prepared tables; exposed for the
    // tests. rgb holds red, green, blue and is replaced.
    static void CorrectPixel(const CKQFColorGimpParams& params, uint8_t (&rgb)[3]);

    // Execute with the lines split into at most maxBands bands on threads of
    // their own (0: one per hardware thread) and vector steps of the given
    // width; the result is the same for every maxBands and every width.
    // Exposed for the tests.
    bool Run(const IImageBitmap* input, IImageBitmap* output, const IParams* params, uint32_t maxBands,
             gimp::ELanes lanes = gimp::WidestLanes());
};

} // namespace ovra

#endif
