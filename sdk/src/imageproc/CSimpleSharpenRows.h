// The per-row work of the sharpen algorithm, shared by its scalar and
// vector sources (the vector groups in CSimpleSharpenLanes.h).
//
// Scalar rule, per channel: L = 4c - up - down - left - right,
// v = c + (L * n) / 256 truncated toward zero, clamped to the channel range.
// The product is taken in 64 bits: with an unlimited factor a 32-bit product
// of a 16-bit Laplacian overflows.
//
// SSE2 rule (Mono8, RGBA/BGRA8), per byte lane of 8-byte groups: the same L,
// v = c + floor(L * f / 256) with f limited to 0 ... 256; the alpha byte is
// sharpened like the colours. The groups stop one group short of the last
// interior column when that column would otherwise be covered by a group,
// because such a group would read the pixel past the line and write the
// frame column; the pixels after the groups are done with the scalar rule
// (with f, truncating, alpha 255).
#ifndef OVRA_IMAGEPROC_CSIMPLESHARPENROWS_H
#define OVRA_IMAGEPROC_CSIMPLESHARPENROWS_H

#include <cstdint>

namespace ovra {
namespace sharpen {

// The three input lines around an interior line and the output line. Input
// column x is written to output column x - shift (shift 1 when cropping).
struct SRowSet
{
    const uint8_t* up;
    const uint8_t* mid;
    const uint8_t* down;
    uint8_t* out;
    uint32_t shift;
};

// Scalar rule over columns first ... last (inclusive) for pixels of
// `channels` samples of T (uint8_t or uint16_t); with `opaqueFourth` the
// pixels have 4 bytes of which 3 are computed and the fourth is set to 255.
void ScalarRow8(const SRowSet& rows, uint32_t channels, bool opaqueFourth, uint32_t first, uint32_t last, int64_t n);
void ScalarRow16(const SRowSet& rows, uint32_t channels, uint32_t first, uint32_t last, int64_t n);

// The factors of the two rules: n = trunc(factor * 256), held in the 32-bit
// range (NaN gives 0); f = 0 below 0, 256 above 1, else trunc(factor * 256).
int64_t ScalarFactor(double factor);
int32_t GroupFactor(double factor);

} // namespace sharpen
} // namespace ovra

#endif
