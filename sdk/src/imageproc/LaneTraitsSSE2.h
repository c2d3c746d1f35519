// The SSE2 lane traits shared by the vector paths whose loops are written
// once over a traits type (`…Body.h`) and instantiated at each width: the
// same operations in LaneTraitsAVX2.h on twice the lanes. A path adds what
// only it needs by deriving from them in its own `…SSE2.cpp`.
//
// Include it only from SSE2 files (the x86-64 baseline): everything here has
// internal linkage, so a copy compiled for a wider instruction set is never
// the one an SSE2 caller runs.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace ovra {
namespace simd {
namespace {

// Eight 16-bit lanes, widened from eight bytes.
struct SWords16SSE2
{
    static constexpr uint32_t kCount = 8;
    using V = __m128i;
    static V Widen(const uint8_t* p)
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    template <int n>
    static V ShiftLeft(V a)
    {
        return _mm_slli_epi16(a, n);
    }
    // (a + b + 1) >> 1 rounded, else (a + b) >> 1, for sums below 2^16.
    template <bool Rounded>
    static V Half(V a, V b)
    {
        return Rounded ? _mm_avg_epu16(a, b) : _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    }
    // numerator >> 3 clamped to 0 ... 255.
    static V Quotient(V numerator)
    {
        const V q = _mm_srai_epi16(numerator, 3);
        return _mm_min_epi16(_mm_max_epi16(q, _mm_setzero_si128()), _mm_set1_epi16(255));
    }
    static V EvenLanes() { return _mm_set1_epi32(0x0000FFFF); }
    static V Not(V a) { return _mm_xor_si128(a, _mm_set1_epi8(-1)); }
    static V Select(V mask, V whenSet, V whenClear)
    {
        return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
    }
    static V Zero() { return _mm_setzero_si128(); }
    // Lanes of 0 ... 255 as opaque BGRA8 pixels.
    static void StoreBGRA8(uint8_t* target, V blue, V green, V red)
    {
        const V b = _mm_packus_epi16(blue, blue), g = _mm_packus_epi16(green, green);
        const V r = _mm_packus_epi16(red, red);
        const V bg = _mm_unpacklo_epi8(b, g);
        const V ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(static_cast<char>(0xFF)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), _mm_unpackhi_epi16(bg, ra));
    }
};

// Four 32-bit whole numbers and four floats in one register each (loads and
// stores 16-byte aligned).
struct SInts32SSE2
{
    static constexpr uint32_t kCount = 4;
    using I = __m128i;
    using F = __m128;
    static I Load(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(int32_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static I Set(int32_t x) { return _mm_set1_epi32(x); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I AndNot(I mask, I b) { return _mm_andnot_si128(mask, b); }
    static I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I Less(I a, I b) { return _mm_cmplt_epi32(a, b); }
    static I Select(I mask, I whenSet, I whenClear)
    {
        return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
    }
    static I Max(I a, I b) { return Select(_mm_cmpgt_epi32(a, b), a, b); }
    static I Min(I a, I b) { return Select(_mm_cmplt_epi32(a, b), a, b); }
    static I ShiftRight1(I a) { return _mm_srli_epi32(a, 1); }
    static F SetF(float x) { return _mm_set1_ps(x); }
    static F ToFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I Truncate(F a) { return _mm_cvttps_epi32(a); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm_div_ps(a, b); }
    static I EqualF(F a, F b) { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }
};

// Four doubles in two registers, and the four 32-bit whole numbers they
// come from and go to in one.
struct SDoubles4SSE2
{
    struct D
    {
        __m128d low, high;
    };
    static D Set(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    static D FromInts(__m128i v)
    {
        return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)))};
    }
    static __m128i Truncate(D a) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.low), _mm_cvttpd_epi32(a.high)); }
    static D Add(D a, D b) { return {_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high)}; }
    static D Sub(D a, D b) { return {_mm_sub_pd(a.low, b.low), _mm_sub_pd(a.high, b.high)}; }
    static D Mul(D a, D b) { return {_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)}; }
    static D Less(D a, D b) { return {_mm_cmplt_pd(a.low, b.low), _mm_cmplt_pd(a.high, b.high)}; }
    static D Select(D mask, D whenSet, D whenClear)
    {
        return {Pick(mask.low, whenSet.low, whenClear.low), Pick(mask.high, whenSet.high, whenClear.high)};
    }
    static __m128i SelectInts(__m128i mask, __m128i whenSet, __m128i whenClear)
    {
        return SInts32SSE2::Select(mask, whenSet, whenClear);
    }
    static __m128i MaxInts(__m128i a, __m128i b) { return SInts32SSE2::Max(a, b); }
    static __m128i MinInts(__m128i a, __m128i b) { return SInts32SSE2::Min(a, b); }

private:
    static __m128d Pick(__m128d mask, __m128d whenSet, __m128d whenClear)
    {
        return _mm_or_pd(_mm_and_pd(mask, whenSet), _mm_andnot_pd(mask, whenClear));
    }
};

} // namespace
} // namespace simd
} // namespace ovra
