// The 256-bit kernels of the colour matrix on three- and four-byte pixels
// (MatrixTriplesAVX2.cpp, MatrixTriplesAVXVNNI.cpp, over the loops of
// MatrixTriplesBody.h); the 128-bit ones and the choice among them by
// the run's lanes are in CSimpleMatrixMultRGB.cpp.
#ifndef OVRA_IMAGEPROC_MATRIXTRIPLESLANES_H
#define OVRA_IMAGEPROC_MATRIXTRIPLESLANES_H

#include <cstdint>

namespace ovra {
namespace simd {

// The matrix as 16-bit coefficient pairs, one 32-bit pair per output byte
// position: `even` weights sample bytes 0 (low word) and 2 (high word),
// `odd` weights sample byte 1 (low word; the high word is 0).
struct STriplePairs
{
    int32_t even[3];
    int32_t odd[3];
};

// Multiply the pixels of a line from `x` on, 32 at a time, while the line
// still has the two pixels past a step that its loads read; returns the
// pixels done. The sums are exactly those of the scalar path.
uint32_t MultiplyTriplesAVX2(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w);
uint32_t MultiplyTriplesAVXVNNI(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w);

// The same on four-byte pixels, eight at a time, the fourth byte written as
// 255; returns the pixels done.
uint32_t MultiplyQuadsAVX2(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w);

} // namespace simd
} // namespace ovra

#endif
