// SSE2 helpers shared by the vector paths, the lane widths they come in and
// the one run-time check of the widths above the x86-64 baseline. SSE2 is
// part of every x86-64 processor; code that needs SSSE3 is compiled for it
// function by function (OVRA_TARGET_SSSE3) and only called after
// CpuHasSSSE3() said yes. The 256-bit paths live in files of their own
// (`…AVX2.cpp`, `…AVXVNNI.cpp`, given their flags by the file name) that
// hold nothing but vector code and run only at a width that WidestLanes()
// allows, so the build as a whole keeps the baseline.
#ifndef OVRA_IMAGEPROC_SIMDSUPPORT_H
#define OVRA_IMAGEPROC_SIMDSUPPORT_H

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

#include "SimdLanes.h"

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

// Byte shuffles from three planes of 16 bytes to 16 three-byte pixels (48
// bytes in three registers): merge[k][c] places channel c into register k;
// -128 marks a byte taken from another plane.
struct STripleMasks
{
    alignas(16) int8_t merge[3][3][16];
    // The same for planes of eight words and eight three-word pixels.
    alignas(16) int8_t mergeWords[3][3][16];
};

constexpr STripleMasks MakeTripleMasks()
{
    STripleMasks m{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int at = 16 * k + i;
                m.merge[k][c][i] = static_cast<int8_t>(at % 3 == c ? at / 3 : -128);
                const int word = 8 * k + i / 2;
                m.mergeWords[k][c][i] = static_cast<int8_t>(word % 3 == c ? 2 * (word / 3) + i % 2 : -128);
            }
    return m;
}

inline constexpr STripleMasks kTripleMasks = MakeTripleMasks();

inline __m128i Mask(const int8_t (&bytes)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// 16 three-byte pixels (48 bytes at p) as four registers of four pixels in
// four bytes each, the fourth byte 0.
OVRA_TARGET_SSSE3 inline void SpreadTriples(const uint8_t* p, __m128i (&quads)[4])
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i v0 = Load(p);
    const __m128i v1 = Load(p + 16);
    const __m128i v2 = Load(p + 32);
    quads[0] = _mm_shuffle_epi8(v0, spread);
    quads[1] = _mm_shuffle_epi8(_mm_alignr_epi8(v1, v0, 12), spread);
    quads[2] = _mm_shuffle_epi8(_mm_alignr_epi8(v2, v1, 8), spread);
    quads[3] = _mm_shuffle_epi8(_mm_srli_si128(v2, 4), spread);
}

// Three planes of 16 bytes as 16 three-byte pixels (48 bytes at p).
OVRA_TARGET_SSSE3 inline void StoreTriples(uint8_t* p, const __m128i planes[3])
{
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        Store(p + 16 * k, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], Mask(kTripleMasks.merge[k][0])),
                                                    _mm_shuffle_epi8(planes[1], Mask(kTripleMasks.merge[k][1]))),
                                       _mm_shuffle_epi8(planes[2], Mask(kTripleMasks.merge[k][2]))));
}

// Three planes of eight words as eight three-word pixels (48 bytes at p).
OVRA_TARGET_SSSE3 inline void StoreWordTriples(uint8_t* p, const __m128i planes[3])
{
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        Store(p + 16 * k, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], Mask(kTripleMasks.mergeWords[k][0])),
                                                    _mm_shuffle_epi8(planes[1], Mask(kTripleMasks.mergeWords[k][1]))),
                                       _mm_shuffle_epi8(planes[2], Mask(kTripleMasks.mergeWords[k][2]))));
}

} // namespace simd
} // namespace ovra

#endif
