// One inner line of the high-quality linear demosaic of an 8-bit mosaic to
// BGRA8, as the vector groups see it, and the AVX2 groups over it.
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

// Sixteen-pixel groups from column 2 on (sixteen pixels of output each),
// read within columns 0 ... W-1; returns the first column they did not
// cover, from which the SSE2 groups and the scalar kernels go on. Only after
// simd::CpuHasAVX2() said yes.
uint32_t HQLinearGroupsAVX2(const SHQLinearLine& line, bool rounded);

} // namespace demosaic
} // namespace ovra
