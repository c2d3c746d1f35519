// The flip/rotate algorithm's 256-bit kernel; compiled for AVX2 by its name,
// run only at that width.
#include "FlipRotateLanes.h"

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
        _mm_prefetch(reinterpret_cast<const char*>(source - 512), _MM_HINT_T0);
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

} // namespace fliprotate
} // namespace ovra
