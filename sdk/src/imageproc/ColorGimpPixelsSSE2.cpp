// The colour gimp's vector steps with four whole numbers per SSE2 register
// (two registers of doubles), over the loops of ColorGimpPixelsBody.h.
#include "ColorGimpPixelsBody.h"
#include "LaneTraitsSSE2.h"

namespace ovra {
namespace gimp {

namespace {

struct SLanesSSE2 : simd::SInts32SSE2
{
    using Ties = const int32_t*;
    static Ties TieTable() { return HueTieDowns(); }
    // 1 where a whole quotient is a half that rounds down, else 0.
    static I TieDown(Ties ties, I exact, I whole, I sector)
    {
        // Halves are few in most images: the table is read only for them.
        if (_mm_movemask_epi8(exact) == 0)
            return exact;
        alignas(16) int32_t at[4];
        Store(at, _mm_add_epi32(whole, _mm_slli_epi32(sector, 8)));
        return _mm_and_si128(exact, _mm_setr_epi32(ties[at[0]], ties[at[1]], ties[at[2]], ties[at[3]]));
    }
};

struct SQuadSSE2 : simd::SDoubles4SSE2
{
    static __m128i PickLevels(__m128i levels, __m128i code) { return PickLevelsSSE2(levels, code); }
};

} // namespace

void ComputeIndicesSSE2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q)
{
    IndicesBody<SLanesSSE2>(r, g, b, n, u, p, q);
}

void ComputeChannelsSSE2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb)
{
    ChannelsBody<SQuadSSE2>(l, s, code, r, g, b, n, rgb);
}

} // namespace gimp
} // namespace ovra
