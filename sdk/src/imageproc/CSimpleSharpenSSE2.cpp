#include "CSimpleSharpenLanes.h"

#include <emmintrin.h>

namespace ovra {
namespace sharpen {

namespace {

// One half (8 lanes, 16 bit) of the group rule: c + floor(L * f / 256).
inline __m128i SharpenLanes(__m128i c, __m128i up, __m128i down, __m128i left, __m128i right, __m128i f)
{
    const __m128i laplace = _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(c, 2), _mm_add_epi16(up, down)),
                                          _mm_add_epi16(left, right));
    // |L| <= 1020 and f <= 256: the exact product needs up to 19 bits, so it
    // is assembled in 32-bit lanes; the arithmetic shift rounds toward minus
    // infinity.
    const __m128i low = _mm_mullo_epi16(laplace, f);
    const __m128i high = _mm_mulhi_epi16(laplace, f);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 8);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 8);
    return _mm_add_epi16(c, _mm_packs_epi32(p0, p1));
}

inline __m128i Widen(__m128i bytes)
{
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

inline __m128i WidenHigh(__m128i bytes)
{
    return _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
}

} // namespace

uint32_t GroupsRowSSE2(const SRowSet& rows, uint32_t bytesPerPixel, uint32_t width, int32_t f, uint32_t start)
{
    const uint32_t perGroup = 8 / bytesPerPixel;
    // Groups may not reach the last interior column's right neighbour (the
    // frame column) with their writes, nor read past it.
    const uint32_t end = (width - 2) / perGroup * perGroup;
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(f));
    const size_t step = bytesPerPixel;
    // Two groups at once while both are groups of the rule.
    for (; start + perGroup < end; start += 2 * perGroup) {
        const size_t o = start * step;
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.mid + o));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.mid + o - step));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.mid + o + step));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.up + o));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.down + o));
        const __m128i lo = SharpenLanes(Widen(c), Widen(u), Widen(d), Widen(l), Widen(r), factor);
        const __m128i hi = SharpenLanes(WidenHigh(c), WidenHigh(u), WidenHigh(d), WidenHigh(l), WidenHigh(r), factor);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.out + (start - rows.shift) * step), _mm_packus_epi16(lo, hi));
    }
    for (; start < end; start += perGroup) {
        const size_t o = start * step;
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.mid + o));
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.mid + o - step));
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.mid + o + step));
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.up + o));
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.down + o));
        const __m128i v = SharpenLanes(Widen(c), Widen(u), Widen(d), Widen(l), Widen(r), factor);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.out + (start - rows.shift) * step), _mm_packus_epi16(v, v));
    }
    return end > 1 ? end : 1;
}

} // namespace sharpen
} // namespace ovra
