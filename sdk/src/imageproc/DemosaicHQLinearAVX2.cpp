// The high-quality linear demosaic's 8-bit groups sixteen pixels a step in
// AVX2 registers; this file is compiled with -mavx2 and called only after
// CpuHasAVX2() said yes. The arithmetic is the SSE2 groups' lane for lane
// (DemosaicHQLinearSSE.cpp says why 16-bit lanes hold it), with the clamp
// to 0 ... 255 done in 16-bit lanes before the bytes are interleaved, which
// is what the SSE2 groups' saturating pack does.
#include "DemosaicHQLinearGroups.h"

#include <immintrin.h>

namespace ovra {
namespace demosaic {

namespace {

inline __m256i Widen(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <bool Rounded>
inline __m256i Half(__m256i a, __m256i b)
{
    if (Rounded)
        return _mm256_avg_epu16(a, b);
    return _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
}

// Numerator / 8 toward zero, clamped to 0 ... 255.
inline __m256i Quotient(__m256i numerator)
{
    const __m256i q = _mm256_srai_epi16(numerator, 3);
    return _mm256_min_epi16(_mm256_max_epi16(q, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// Sixteen pixels of 16-bit channels as BGRA8 with an opaque alpha.
inline void StoreBGRA8(uint8_t* target, __m256i blue, __m256i green, __m256i red)
{
    const __m256i bg = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
    const __m256i ra = _mm256_or_si256(red, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
    // Within each half: pixels 0-3 and 4-7 of the half.
    const __m256i low = _mm256_unpacklo_epi16(bg, ra);
    const __m256i high = _mm256_unpackhi_epi16(bg, ra);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

template <bool Rounded>
uint32_t Groups(const SHQLinearLine& line)
{
    const __m256i evenLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i nonGreen = line.evenGreen ? _mm256_andnot_si256(evenLanes, _mm256_set1_epi8(-1)) : evenLanes;
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t groups = (line.width - 4) / 16;
    uint32_t x = 2;
    for (uint32_t g = 0; g < groups; ++g, x += 16) {
        const uint8_t* c = line.c;
        const __m256i p = Widen(c + x);
        const __m256i l = Widen(c + x - 1);
        const __m256i r = Widen(c + x + 1);
        const __m256i l2 = Widen(c + x - 2);
        const __m256i r2 = Widen(c + x + 2);
        const __m256i u = Widen(line.u1 + x);
        const __m256i d = Widen(line.d1 + x);
        const __m256i up2 = Widen(line.u2 + x);
        const __m256i dn2 = Widen(line.d2 + x);
        const __m256i diagonal = _mm256_add_epi16(_mm256_add_epi16(Widen(line.u1 + x - 1), Widen(line.u1 + x + 1)),
                                                  _mm256_add_epi16(Widen(line.d1 + x - 1), Widen(line.d1 + x + 1)));
        const __m256i p4 = _mm256_slli_epi16(p, 2);
        const __m256i p5 = _mm256_add_epi16(p4, p);
        const __m256i horizontal = _mm256_add_epi16(l, r);
        const __m256i vertical = _mm256_add_epi16(u, d);
        const __m256i distance2 = _mm256_add_epi16(_mm256_add_epi16(l2, r2), _mm256_add_epi16(up2, dn2));

        __m256i kH = _mm256_add_epi16(_mm256_add_epi16(p5, _mm256_slli_epi16(horizontal, 2)), Half<Rounded>(up2, dn2));
        kH = _mm256_sub_epi16(kH, _mm256_add_epi16(_mm256_add_epi16(l2, r2), diagonal));
        __m256i kV = _mm256_add_epi16(_mm256_add_epi16(p5, _mm256_slli_epi16(vertical, 2)), Half<Rounded>(l2, r2));
        kV = _mm256_sub_epi16(kV, _mm256_add_epi16(_mm256_add_epi16(up2, dn2), diagonal));
        const __m256i kG = _mm256_sub_epi16(
            _mm256_add_epi16(p4, _mm256_slli_epi16(_mm256_add_epi16(horizontal, vertical), 1)), distance2);
        const __m256i distance2x3 = _mm256_add_epi16(_mm256_slli_epi16(distance2, 1), distance2);
        const __m256i kD = _mm256_sub_epi16(
            _mm256_add_epi16(_mm256_add_epi16(p4, _mm256_slli_epi16(p, 1)), _mm256_slli_epi16(diagonal, 1)),
            Half<Rounded>(distance2x3, zero));

        const __m256i lineValue = _mm256_blendv_epi8(Quotient(kH), p, nonGreen);
        const __m256i green = _mm256_blendv_epi8(p, Quotient(kG), nonGreen);
        const __m256i otherValue = _mm256_blendv_epi8(Quotient(kV), Quotient(kD), nonGreen);
        uint8_t* pixels = line.target + static_cast<size_t>(x - line.shift) * 4;
        if (line.redLine)
            StoreBGRA8(pixels, otherValue, green, lineValue);
        else
            StoreBGRA8(pixels, lineValue, green, otherValue);
    }
    return x;
}

} // namespace

uint32_t HQLinearGroupsAVX2(const SHQLinearLine& line, bool rounded)
{
    return rounded ? Groups<true>(line) : Groups<false>(line);
}

} // namespace demosaic
} // namespace ovra
