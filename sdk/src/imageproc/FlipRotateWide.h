// The 256-bit kernel of the flip/rotate algorithm (FlipRotateAVX2.cpp,
// compiled for AVX2 and called only after simd::CpuHasAVX2() said yes).
#pragma once

#include <cstdint>

namespace ovra {
namespace fliprotate {

// Output pixels 0 ... n-1 of a line of `width` four-byte pixels take input
// pixels width-1 ... width-n, for the largest multiple n of 32 up to width;
// returns n (the caller moves the rest).
uint32_t ReverseQuadsAVX2(const uint8_t* from, uint8_t* to, uint32_t width);

} // namespace fliprotate
} // namespace ovra
