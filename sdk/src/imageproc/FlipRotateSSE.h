// SSE2 kernels of the flip/rotate algorithm for 1-, 2- and 4-byte pixels
// (Mono8, Mono16, BGRA8 and their kin). They move the same pixels as the
// scalar routines, so both paths give identical images; loads and stores
// stay inside the lines and columns they are given.
#ifndef OVRA_IMAGEPROC_FLIPROTATESSE_H
#define OVRA_IMAGEPROC_FLIPROTATESSE_H

#include <cstdint>
#include <vector>

namespace ovra {
namespace fliprotate {

// Writes the `width` pixels of `from` to `to` in reverse order (four-byte
// pixels with 256-bit vectors where the processor has AVX2). False, with
// nothing written, for pixel sizes other than 1, 2 and 4 bytes.
bool ReverseLineSSE2(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t bytes);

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
