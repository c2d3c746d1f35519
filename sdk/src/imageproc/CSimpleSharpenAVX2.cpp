// The sharpen groups in AVX2 registers; compiled for AVX2 by its name, run
// only at that width.
#include "CSimpleSharpenLanes.h"

#include <immintrin.h>

namespace ovra {
namespace sharpen {

namespace {

// Sixteen bytes widened to sixteen 16-bit lanes.
inline __m256i Widen(const uint8_t* bytes)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// The group rule on sixteen lanes, as the SSE2 groups compute it:
// c + floor(L * f / 256). With |L| <= 1020 and f <= 256, 32 L and 8 f fit
// 16 bits, so the high half of their product, (32 L)(8 f) / 2^16 rounded
// down, is that floor in one multiply; `f8` holds 8 f.
inline __m256i SharpenLanes(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t step, __m256i f8)
{
    const __m256i c = Widen(mid);
    const __m256i around = _mm256_add_epi16(_mm256_add_epi16(Widen(up), Widen(down)),
                                            _mm256_add_epi16(Widen(mid - step), Widen(mid + step)));
    const __m256i laplace = _mm256_sub_epi16(_mm256_slli_epi16(c, 2), around);
    return _mm256_add_epi16(c, _mm256_mulhi_epi16(_mm256_slli_epi16(laplace, 5), f8));
}

} // namespace

uint32_t GroupsRowAVX2(const SRowSet& rows, uint32_t bytesPerPixel, uint32_t width, int32_t f)
{
    const uint32_t perGroup = 8 / bytesPerPixel;
    // The same last group as GroupsRowSSE2's.
    const uint32_t end = (width - 2) / perGroup * perGroup;
    const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(8 * f));
    const size_t step = bytesPerPixel;
    uint32_t start = 1;
    // Four groups at once while all four are groups of the rule.
    for (; start + 3 * perGroup < end; start += 4 * perGroup) {
        const size_t o = start * step;
        const __m256i lo = SharpenLanes(rows.up + o, rows.mid + o, rows.down + o, step, factor);
        const __m256i hi = SharpenLanes(rows.up + o + 16, rows.mid + o + 16, rows.down + o + 16, step, factor);
        // The pack works within each half: put the quarters back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.out + (start - rows.shift) * step), bytes);
    }
    return start;
}

} // namespace sharpen
} // namespace ovra
