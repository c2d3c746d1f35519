// The AVX2 lane traits: LaneTraitsSSE2.h's operations on 256-bit registers
// (the doubles' 32-bit whole numbers stay in one 128-bit register, with the
// SSE4.1 forms AVX2 brings). A path adds what only it needs by deriving from
// them in its own `…AVX2.cpp`.
//
// Include it only from files compiled for AVX2: everything here has
// internal linkage.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace ovra {
namespace simd {
namespace {

// Sixteen 16-bit lanes, widened from sixteen bytes.
struct SWords16AVX2
{
    static constexpr uint32_t kCount = 16;
    using V = __m256i;
    static V Widen(const uint8_t* p)
    {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    template <int n>
    static V ShiftLeft(V a)
    {
        return _mm256_slli_epi16(a, n);
    }
    template <bool Rounded>
    static V Half(V a, V b)
    {
        return Rounded ? _mm256_avg_epu16(a, b) : _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
    }
    static V Quotient(V numerator)
    {
        const V q = _mm256_srai_epi16(numerator, 3);
        return _mm256_min_epi16(_mm256_max_epi16(q, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    }
    static V EvenLanes() { return _mm256_set1_epi32(0x0000FFFF); }
    static V Not(V a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
    static V Select(V mask, V whenSet, V whenClear) { return _mm256_blendv_epi8(whenClear, whenSet, mask); }
    static V Zero() { return _mm256_setzero_si256(); }
    static void StoreBGRA8(uint8_t* target, V blue, V green, V red)
    {
        const V bg = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        const V ra = _mm256_or_si256(red, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
        // Within each half: its pixels 0-3 and 4-7.
        const V low = _mm256_unpacklo_epi16(bg, ra);
        const V high = _mm256_unpackhi_epi16(bg, ra);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
};

// Eight 32-bit whole numbers and eight floats in one register each.
struct SInts32AVX2
{
    static constexpr uint32_t kCount = 8;
    using I = __m256i;
    using F = __m256;
    static I Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I Set(int32_t x) { return _mm256_set1_epi32(x); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I AndNot(I mask, I b) { return _mm256_andnot_si256(mask, b); }
    static I Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I Less(I a, I b) { return _mm256_cmpgt_epi32(b, a); }
    static I Select(I mask, I whenSet, I whenClear) { return _mm256_blendv_epi8(whenClear, whenSet, mask); }
    static I Max(I a, I b) { return _mm256_max_epi32(a, b); }
    static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
    static I ShiftRight1(I a) { return _mm256_srli_epi32(a, 1); }
    static F SetF(float x) { return _mm256_set1_ps(x); }
    static F ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I Truncate(F a) { return _mm256_cvttps_epi32(a); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    static I EqualF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)); }
};

// Four doubles in one register.
struct SDoubles4AVX2
{
    using D = __m256d;
    static D Set(double x) { return _mm256_set1_pd(x); }
    static D FromInts(__m128i v) { return _mm256_cvtepi32_pd(v); }
    static __m128i Truncate(D a) { return _mm256_cvttpd_epi32(a); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    static D Select(D mask, D whenSet, D whenClear) { return _mm256_blendv_pd(whenClear, whenSet, mask); }
    static __m128i SelectInts(__m128i mask, __m128i whenSet, __m128i whenClear)
    {
        return _mm_blendv_epi8(whenClear, whenSet, mask);
    }
    static __m128i MaxInts(__m128i a, __m128i b) { return _mm_max_epi32(a, b); }
    static __m128i MinInts(__m128i a, __m128i b) { return _mm_min_epi32(a, b); }
};

} // namespace
} // namespace simd
} // namespace ovra
