// SSE2 helpers shared by the vector paths, and the run-time check for the
// instruction sets above the x86-64 baseline. SSE2 is part of every x86-64
// processor; code that needs SSSE3 is compiled for it function by function
// (OVRA_TARGET_SSSE3) and only called after CpuHasSSSE3() said yes, so the
// build as a whole keeps the baseline.
#ifndef OVRA_IMAGEPROC_SIMDSUPPORT_H
#define OVRA_IMAGEPROC_SIMDSUPPORT_H

#include <emmintrin.h>

#include <cstdint>

#define OVRA_TARGET_SSSE3 __attribute__((target("ssse3")))

namespace ovra {
namespace simd {

// True when the processor runs SSSE3 instructions (asked once).
bool CpuHasSSSE3();

inline __m128i Load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Lanes of `whenSet` where the mask is all ones, of `whenClear` elsewhere.
inline __m128i Select(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

// Sixteen BGRA pixels (64 bytes) from blue, green and red planes and one
// alpha value.
inline void StoreBGRA(uint8_t* target, __m128i blue, __m128i green, __m128i red, uint8_t alpha)
{
    const __m128i a = _mm_set1_epi8(static_cast<char>(alpha));
    const __m128i bgLow = _mm_unpacklo_epi8(blue, green);
    const __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i raLow = _mm_unpacklo_epi8(red, a);
    const __m128i raHigh = _mm_unpackhi_epi8(red, a);
    Store(target, _mm_unpacklo_epi16(bgLow, raLow));
    Store(target + 16, _mm_unpackhi_epi16(bgLow, raLow));
    Store(target + 32, _mm_unpacklo_epi16(bgHigh, raHigh));
    Store(target + 48, _mm_unpackhi_epi16(bgHigh, raHigh));
}

// Byte `channel` of each 4-byte pixel of 16 pixels (64 bytes at p), as a
// plane of 16 bytes.
inline __m128i QuadChannel(const uint8_t* p, int channel)
{
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i shift = _mm_cvtsi32_si128(8 * channel);
    const __m128i a = _mm_and_si128(_mm_srl_epi32(Load(p), shift), mask);
    const __m128i b = _mm_and_si128(_mm_srl_epi32(Load(p + 16), shift), mask);
    const __m128i c = _mm_and_si128(_mm_srl_epi32(Load(p + 32), shift), mask);
    const __m128i d = _mm_and_si128(_mm_srl_epi32(Load(p + 48), shift), mask);
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

} // namespace simd
} // namespace ovra

#endif
