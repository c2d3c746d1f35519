// The lane layout shared by the demosaics' vector paths: a group of sites
// starts at an odd column, so its even lanes have the colour of column 1 and
// its odd lanes that of column 0, on every line.
#ifndef OVRA_IMAGEPROC_DEMOSAICVECTORLINES_H
#define OVRA_IMAGEPROC_DEMOSAICVECTORLINES_H

#include "DemosaicSupport.h"

#include <emmintrin.h>

namespace ovra {
namespace demosaic {

struct SVectorLine
{
    // Red or blue: the colour that shares line y with green.
    int lineColour;
    // All ones on the lanes of the red or blue sites.
    __m128i nonGreen;
};

// For line y; `evenLanes` is all ones on the even lanes of the sample size
// (bytes or words).
inline SVectorLine VectorLineOf(BayerOrder order, uint32_t y, __m128i evenLanes)
{
    const int oddColour = ColourAt(order, 1, y);
    const int evenColour = ColourAt(order, 0, y);
    SVectorLine line;
    line.lineColour = oddColour == kGreen ? evenColour : oddColour;
    line.nonGreen = oddColour == kGreen ? _mm_andnot_si128(evenLanes, _mm_set1_epi8(-1)) : evenLanes;
    return line;
}

} // namespace demosaic
} // namespace ovra

#endif
