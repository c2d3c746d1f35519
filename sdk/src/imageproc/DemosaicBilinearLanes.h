// The bilinear demosaic's inner lines at each vector width
// (DemosaicBilinearSSE2.cpp, DemosaicBilinearAVX2.cpp); DemosaicBilinear.cpp
// chooses among them and finishes each line with the scalar rules from the
// column they return. Every kernel equals the scalar rules in every pixel
// and loads nothing past the line's last sample.
#pragma once

#include <cstdint>

namespace ovra {
namespace demosaic {

// One line's three input lines and how its sites lie: which lanes of a
// group starting at an odd column hold red or blue (even or odd lanes), and
// whether that colour is red.
struct SBilinearLine
{
    const uint8_t* up;
    const uint8_t* centre;
    const uint8_t* down;
    uint32_t width;
    bool nonGreenOnEvenLanes;
    bool redLine;
    uint32_t shift; // output column of input column x: x - shift
};

// 8-bit samples to BGRA pixels (alpha 255), pixel x to target + 4 * (x -
// shift), over the inner columns 1 ... W-2.
//
// AVX2: 32 a step; returns the first inner column it did not write, W - 1,
// or 1 for a line too short for one step.
uint32_t BilinearInnerBGRA8AVX2(const SBilinearLine& line, uint8_t* target);
// SSE2: 16 a step from column x (1, or where the wider kernel stopped)
// while a step's last load ends inside the line; returns the first column
// it did not write.
uint32_t BilinearInnerBGRA8SSE2(const SBilinearLine& line, uint8_t* target, uint32_t x);

// 16-bit samples to RGB16 pixels, pixel x to target + 6 * (x - shift), 8 a
// step from column 1 while a step's last load ends inside the line; returns
// the first column it did not write. SSSE3: only after simd::CpuHasSSSE3().
uint32_t BilinearInnerRGB16SSSE3(const SBilinearLine& line, uint8_t* target);

} // namespace demosaic
} // namespace ovra
