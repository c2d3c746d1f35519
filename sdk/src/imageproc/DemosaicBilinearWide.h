// The 8-bit bilinear demosaic's inner lines with 256-bit vectors
// (DemosaicBilinearAVX2.cpp, compiled for AVX2 and called only after
// simd::CpuHasAVX2() said yes).
#pragma once

#include <cstdint>

namespace ovra {
namespace demosaic {

// One line's three input lines and how its sites lie: which lanes of a
// group starting at an odd column hold red or blue (even or odd lanes), and
// whether that colour is red.
struct SBilinearLine8
{
    const uint8_t* up;
    const uint8_t* centre;
    const uint8_t* down;
    uint32_t width;
    bool nonGreenOnEvenLanes;
    bool redLine;
    uint32_t shift; // output column of input column x: x - shift
};

// Inner columns 1 ... W-2 of the line as BGRA pixels (alpha 255), 32 a step,
// no load past the line's last sample; pixel x goes to target + 4 * (x -
// shift). Returns the first inner column it did not write: W - 1, or 1 for
// a line too short for one step (the caller writes those by its own rules).
// Equal to the 128-bit path in every pixel.
uint32_t BilinearInnerBGRA8AVX2(const SBilinearLine8& line, uint8_t* target);

} // namespace demosaic
} // namespace ovra
