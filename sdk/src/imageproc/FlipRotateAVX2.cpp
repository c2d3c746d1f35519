#include "FlipRotateWide.h"

#include "FlipRotateBlocks.h"

#include <immintrin.h>

namespace ovra {
namespace fliprotate {

// Reading the line backwards and writing it forwards, 128 bytes a step: the
// store stream, which costs the most, runs in the order the hardware
// expects, and four independent loads keep the backward read stream busy.
uint32_t ReverseQuadsAVX2(const uint8_t* from, uint8_t* to, uint32_t width)
{
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* source = from + static_cast<size_t>(width - x - 32) * 4;
        uint8_t* target = to + static_cast<size_t>(x) * 4;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 96));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 64));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_permutevar8x32_epi32(a, reversed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 32), _mm256_permutevar8x32_epi32(b, reversed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 64), _mm256_permutevar8x32_epi32(c, reversed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 96), _mm256_permutevar8x32_epi32(d, reversed));
    }
    return x;
}

namespace {

// Block of 8 lines x 8 four-byte pixels: pairs of pixels, then pairs of
// pairs are interleaved within each 128-bit half, and the halves of lines
// i and i + 4 make output lines i and i + 4.
inline void Transpose8x8Quads(const uint8_t* const* in, size_t column, uint8_t* const* out, size_t offset)
{
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + column));
    __m256i t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    // u[k]: output lines k and k + 4, input lines 0 ... 3 (k < 4) or 4 ... 7.
    __m256i u[8];
    for (int half = 0; half < 2; ++half) {
        const __m256i* p = t + 4 * half;
        u[4 * half + 0] = _mm256_unpacklo_epi64(p[0], p[2]);
        u[4 * half + 1] = _mm256_unpackhi_epi64(p[0], p[2]);
        u[4 * half + 2] = _mm256_unpacklo_epi64(p[1], p[3]);
        u[4 * half + 3] = _mm256_unpackhi_epi64(p[1], p[3]);
    }
    for (int k = 0; k < 4; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + offset),
                            _mm256_permute2x128_si256(u[k], u[k + 4], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k + 4] + offset),
                            _mm256_permute2x128_si256(u[k], u[k + 4], 0x31));
    }
}

} // namespace

void TransposeQuadsAVX2(const std::vector<const uint8_t*>& from, const std::vector<uint8_t*>& to, bool reverse,
                        uint32_t w, uint32_t h, uint32_t firstColumn, uint32_t endColumn)
{
    TransposeBlocks<4, 8>(from, to, reverse, w, h, firstColumn, endColumn,
                          [](auto... block) { Transpose8x8Quads(block...); });
}

} // namespace fliprotate
} // namespace ovra
