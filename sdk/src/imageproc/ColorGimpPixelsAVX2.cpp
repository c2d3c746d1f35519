// The colour gimp's vector steps with eight whole numbers per AVX2 register
// (four doubles where a block holds only four valid lanes); compiled for
// AVX2 by its name, run only at that width.
#include "ColorGimpPixelsBody.h"
#include "LaneTraitsAVX2.h"

namespace ovra {
namespace gimp {

namespace {

struct SQuadAVX2 : simd::SDoubles4AVX2
{
    // One byte shuffle: the code's level bytes, with the high bit set in
    // byte 3 (which clears it), become each lane's byte indices.
    static __m128i PickLevels(__m128i levels, __m128i code)
    {
        const __m128i lane = _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C);
        const __m128i control = _mm_or_si128(_mm_srli_epi32(code, 8),
                                             _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
        return _mm_shuffle_epi8(levels, _mm_add_epi8(control, lane));
    }
};

// The sectors' halves that round down, merged into one table of bits: a
// whole quotient j comes from one sector only (red's from 0 ... 43 and
// 213 ... 255, green's from 43 ... 128, blue's from 128 ... 213), but for the
// three where two sectors meet, whose halves no sector rounds down; the
// tests compare every colour with ToHsl.
struct STieBits
{
    alignas(32) int32_t words[8];

    STieBits() : words()
    {
        const int32_t* downs = HueTieDowns();
        for (int sector = 0; sector < 3; ++sector)
            for (int j = 0; j < 256; ++j)
                if (downs[256 * sector + j] != 0)
                    words[j / 32] |= static_cast<int32_t>(1u << (j % 32));
    }
};

struct SLanesAVX2 : simd::SInts32AVX2
{
    // HueTieDowns() as bits in one register: entry j is bit j % 32 of lane
    // j / 32 (STieBits says why the sectors share it).
    using Ties = __m256i;
    static Ties TieTable()
    {
        static const STieBits bits;
        return Load(bits.words);
    }
    // 1 where a whole quotient (0 ... 255) is a half that rounds down, else
    // 0: halves are common enough, and unpredictable, that a branch and a
    // gather for them cost more than picking a bit in every lane.
    static I TieDown(Ties ties, I exact, I whole, I)
    {
        const I word = _mm256_permutevar8x32_epi32(ties, _mm256_srli_epi32(whole, 5));
        const I bit = _mm256_srlv_epi32(word, _mm256_and_si256(whole, Set(31)));
        return _mm256_and_si256(exact, _mm256_and_si256(bit, Set(1)));
    }
};

// Round(x / divisor) of eight whole x >= 0 whose quotients are never a
// half (ChannelsBody says why): floor((x + (divisor - 1) / 2) / divisor),
// the truncated float quotient. The sums stay below 2^24 (exact in floats),
// and a quotient that is not whole lies at least 1 / divisor (1 / 21675 at
// most) below the next whole number, more than the float division's
// rounding below 256 (2^-17): truncation gives the exact floor.
inline __m256i RoundedQuotients(__m256i x, int32_t divisor)
{
    const __m256 sum = _mm256_cvtepi32_ps(_mm256_add_epi32(x, _mm256_set1_epi32((divisor - 1) / 2)));
    return _mm256_cvttps_epi32(_mm256_div_ps(sum, _mm256_set1_ps(static_cast<float>(divisor))));
}

// ChannelsBody's levels for eight lanes in whole numbers: the numerators
// over 255 (below 2^17) and the slope's over 21675 (below 2^24) are exact in
// 32-bit lanes, so their rounded quotients are the doubles' exactly.
void ChannelsEightLanes(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                        const int32_t* b, int32_t* rgb)
{
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i light = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l));
    const __m256i sat = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i plan = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(code));
    const __m256i product = _mm256_mullo_epi32(light, sat);
    const __m256i dark = _mm256_cmpgt_epi32(_mm256_set1_epi32(128), light);
    const __m256i plateau = _mm256_blendv_epi8(
        _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_add_epi32(light, sat), c255), product),
        _mm256_mullo_epi32(light, _mm256_add_epi32(sat, c255)), dark);
    const __m256i floor = _mm256_blendv_epi8(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(light, sat), c255), product),
        _mm256_mullo_epi32(light, _mm256_sub_epi32(c255, sat)), dark);
    const __m256i t = _mm256_and_si256(plan, _mm256_set1_epi32(0x3F));
    const __m256i slope = _mm256_add_epi32(
        _mm256_mullo_epi32(floor, _mm256_set1_epi32(85)),
        _mm256_mullo_epi32(_mm256_sub_epi32(plateau, floor), _mm256_add_epi32(t, t)));
    // The floor level is 2l less the plateau's, A + B being 2l with neither
    // a half.
    // Round(plateau / 255) = floor((plateau + 127) / 255), a sum below 2^16
    // whose quotient by 255 is its product with 32897 shifted by 23.
    const __m256i plateauLevel = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(plateau, _mm256_set1_epi32(127)), _mm256_set1_epi32(32897)), 23);
    const __m256i floorLevel = _mm256_sub_epi32(_mm256_add_epi32(light, light), plateauLevel);
    const __m256i levels = _mm256_or_si256(
        RoundedQuotients(slope, 21675),
        _mm256_or_si256(_mm256_slli_epi32(plateauLevel, 8), _mm256_slli_epi32(floorLevel, 16)));
    // The plan's level bytes pick each channel's level within the lane's
    // own four bytes; byte 3 of the control has its high bit set (zero).
    const __m256i lane = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808,
                                           0x0C0C0C0C);
    const __m256i control = _mm256_or_si256(_mm256_srli_epi32(plan, 8),
                                            _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
    const __m256i picked = _mm256_shuffle_epi8(levels, _mm256_add_epi8(control, lane));
    const __m256i own = _mm256_or_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g)), 8),
                        _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 16)));
    const __m256i keeps = _mm256_cmpeq_epi32(_mm256_and_si256(plan, _mm256_set1_epi32(kKeepsColour)),
                                             _mm256_set1_epi32(kKeepsColour));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb), _mm256_blendv_epi8(picked, own, keeps));
}

} // namespace

void ComputeIndicesAVX2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q)
{
    IndicesBody<SLanesAVX2>(r, g, b, n, u, p, q);
}

void ComputeChannelsAVX2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        ChannelsEightLanes(l + i, s + i, code + i, r + i, g + i, b + i, rgb + i);
    // The last block may hold valid values for four lanes only.
    if (i < n)
        ChannelsBody<SQuadAVX2>(l + i, s + i, code + i, r + i, g + i, b + i, n - i, rgb + i);
}

} // namespace gimp
} // namespace ovra
