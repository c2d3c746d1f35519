// The high-quality linear demosaic's 8-bit groups sixteen pixels a step in
// AVX2 registers (DemosaicHQLinearBody.h); this file is compiled with -mavx2
// and called only after CpuHasAVX2() said yes.
#include "DemosaicHQLinearBody.h"

#include <immintrin.h>

namespace ovra {
namespace demosaic {

namespace {

struct SLanesAVX2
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

} // namespace

uint32_t HQLinearGroupsAVX2(const SHQLinearLine& line, bool rounded)
{
    const uint32_t groups = (line.width - 4) / SLanesAVX2::kCount;
    return rounded ? HQLinearGroupsBody<SLanesAVX2, true>(line, 2, groups)
                   : HQLinearGroupsBody<SLanesAVX2, false>(line, 2, groups);
}

} // namespace demosaic
} // namespace ovra
