// The colour gimp's vector steps with four doubles per AVX2 register; this
// file is compiled with -mavx2 and called only after CpuHasAVX2() said yes.
#include "ColorGimpPixelsBody.h"

#include <immintrin.h>

namespace ovra {
namespace gimp {

namespace {

struct SQuadAVX2
{
    using D = __m256d;
    static D Set(double x) { return _mm256_set1_pd(x); }
    static D FromInts(__m128i v) { return _mm256_cvtepi32_pd(v); }
    static __m128i Truncate(D a) { return _mm256_cvttpd_epi32(a); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    static D Greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
    static D Select(D mask, D whenSet, D whenClear) { return _mm256_blendv_pd(whenClear, whenSet, mask); }
    static __m128i SelectInts(__m128i mask, __m128i whenSet, __m128i whenClear)
    {
        return _mm_blendv_epi8(whenClear, whenSet, mask);
    }
    static __m128i MaxInts(__m128i a, __m128i b) { return _mm_max_epi32(a, b); }
    static __m128i MinInts(__m128i a, __m128i b) { return _mm_min_epi32(a, b); }
    // One byte shuffle: the code's level bytes, with the high bit set in
    // byte 3 (which clears it), become each lane's byte indices.
    static __m128i PickLevels(__m128i levels, __m128i code)
    {
        const __m128i lane = _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C);
        const __m128i control = _mm_or_si128(_mm_srli_epi32(code, 8), _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
        return _mm_shuffle_epi8(levels, _mm_add_epi8(control, lane));
    }
};

} // namespace

void ComputeIndicesAVX2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q)
{
    IndicesBody<SQuadAVX2>(r, g, b, n, u, p, q);
}

void ComputeChannelsAVX2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb)
{
    ChannelsBody<SQuadAVX2>(l, s, code, r, g, b, n, rgb);
}

} // namespace gimp
} // namespace ovra
