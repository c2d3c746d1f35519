// One inner line of the high-quality linear demosaic of an 8-bit mosaic to
// BGRA8, as the vector groups see it, and the groups at each width over it
// (DemosaicHQLinearSSE2.cpp, DemosaicHQLinearAVX2.cpp, both over the loop
// of DemosaicHQLinearBody.h). DemosaicHQLinear.cpp chooses among them.
#pragma once

#include <cstdint>

namespace ovra {
namespace demosaic {

struct SHQLinearLine
{
    const uint8_t* u2; // the lines two and one above, the line, one and two below
    const uint8_t* u1;
    const uint8_t* c;
    const uint8_t* d1;
    const uint8_t* d2;
    uint32_t width;
    bool evenGreen; // the line's even columns are green
    bool redLine;   // the line's other colour is red
    uint8_t* target;
    uint32_t shift; // input column x goes to output column x - shift
};

// Both widths keep to one grid of groups from column 2 on: groups cover
// columns 2 ... 8k+1 with k = (W-4) / 8 at most, whose widest load ends at
// column 8k+3 <= W-1. A line needs W >= 5.

// Sixteen-pixel groups from column 2 on; returns the first column they did
// not cover, from which the SSE2 groups and the scalar kernels go on.
uint32_t HQLinearGroupsAVX2(const SHQLinearLine& line, bool rounded);

// Eight-pixel groups from column x (2, or where the wider groups stopped) to
// the grid's end; returns the first column they did not cover, from which
// the scalar kernels go on.
uint32_t HQLinearGroupsSSE2(const SHQLinearLine& line, uint32_t x, bool rounded);

} // namespace demosaic
} // namespace ovra
