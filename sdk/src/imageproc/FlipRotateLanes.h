// The flip/rotate algorithm's kernels at each vector width for 1-, 2- and
// 4-byte pixels (Mono8, Mono16, BGRA8 and their kin): SSE2 in
// FlipRotateSSE2.cpp, AVX2 in FlipRotateAVX2.cpp; CImageFlipRotate.cpp
// chooses among them. They move the same pixels as the scalar routines, so
// every width gives identical images; loads and stores stay inside the lines
// and columns they are given.
#ifndef OVRA_IMAGEPROC_FLIPROTATELANES_H
#define OVRA_IMAGEPROC_FLIPROTATELANES_H

#include <cstdint>
#include <vector>

namespace ovra {
namespace fliprotate {

// Writes the `width` pixels of `from` to `to` in reverse order, the whole
// line. False, with nothing written, for pixel sizes other than 1, 2 and 4
// bytes.
bool ReverseLineSSE2(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t bytes);

// Output pixels 0 ... n-1 of a line of `width` four-byte pixels take input
// pixels width-1 ... width-n, for the largest multiple n of 32 up to width;
// returns n (the caller moves the rest).
uint32_t ReverseQuadsAVX2(const uint8_t* from, uint8_t* to, uint32_t width);

// Output line y of `to` (h pixels long) takes input column a = y of the
// lines `from` (w pixels each), or a = w - 1 - y with `reverse`, for the
// input columns a in [firstColumn, endColumn) only, so that bands of columns
// may run on several threads. Input lines are given in the order they are
// read, which makes the vertical mirror the caller's choice. False, with
// nothing written, for pixel sizes other than 1 and 4 bytes.
bool TransposeSSE2(const std::vector<const uint8_t*>& from, const std::vector<uint8_t*>& to, bool reverse, uint32_t w,
                   uint32_t h, uint32_t bytes, uint32_t firstColumn, uint32_t endColumn);

} // namespace fliprotate
} // namespace ovra

#endif
