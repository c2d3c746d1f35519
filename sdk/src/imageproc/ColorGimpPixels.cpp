#include "ColorGimpPixels.h"

#if defined(__SSE2__)
#include "ColorGimpPixelsBody.h"
#include "SimdSupport.h"
#endif

namespace ovra {
namespace gimp {

namespace {

struct SHuePlanTable
{
    SHuePlan plans[256];

    SHuePlanTable() : plans()
    {
        for (int h = 0; h < 256; ++h) {
            const int xs[3] = {h + 85, h, h - 85};
            for (int c = 0; c < 3; ++c) {
                // Value's wrap and branches, on a whole x.
                const int x = xs[c] > 255 ? xs[c] - 255 : xs[c] < 0 ? xs[c] + 255 : xs[c];
                if (x < 43 || (x >= 128 && x < 170)) {
                    plans[h].level[c] = kSlope;
                    plans[h].t = static_cast<uint8_t>(x < 43 ? x : 170 - x);
                } else {
                    plans[h].level[c] = x < 128 ? kPlateau : kFloor;
                }
            }
        }
    }
};

#if defined(__SSE2__)

// Four doubles in two SSE2 registers.
struct SQuadSSE2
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
    static D Div(D a, D b) { return {_mm_div_pd(a.low, b.low), _mm_div_pd(a.high, b.high)}; }
    static D Less(D a, D b) { return {_mm_cmplt_pd(a.low, b.low), _mm_cmplt_pd(a.high, b.high)}; }
    static D Greater(D a, D b) { return {_mm_cmpgt_pd(a.low, b.low), _mm_cmpgt_pd(a.high, b.high)}; }
    static D Select(D mask, D whenSet, D whenClear)
    {
        return {Pick(mask.low, whenSet.low, whenClear.low), Pick(mask.high, whenSet.high, whenClear.high)};
    }
    static __m128i PickLevels(__m128i levels, __m128i code) { return PickLevelsSSE2(levels, code); }
    static __m128i SelectInts(__m128i mask, __m128i whenSet, __m128i whenClear)
    {
        return gimp::SelectInts(mask, whenSet, whenClear);
    }
    static __m128i MaxInts(__m128i a, __m128i b) { return gimp::MaxInts(a, b); }
    static __m128i MinInts(__m128i a, __m128i b) { return gimp::MinInts(a, b); }

private:
    static __m128d Pick(__m128d mask, __m128d whenSet, __m128d whenClear)
    {
        return _mm_or_pd(_mm_and_pd(mask, whenSet), _mm_andnot_pd(mask, whenClear));
    }
};

#endif

} // namespace

const SHuePlan* HuePlans()
{
    static const SHuePlanTable table;
    return table.plans;
}

ELanes WidestLanes()
{
#if defined(__SSE2__)
    return simd::CpuHasAVX2() ? ELanes::AVX2 : ELanes::SSE2;
#else
    return ELanes::Scalar;
#endif
}

void ComputeIndices(ELanes lanes, const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u,
                    int32_t* p, int32_t* q)
{
#if defined(__SSE2__)
    if (lanes == ELanes::AVX2)
        return ComputeIndicesAVX2(r, g, b, n, u, p, q);
    if (lanes == ELanes::SSE2)
        return IndicesBody<SQuadSSE2>(r, g, b, n, u, p, q);
#endif
    for (uint32_t i = 0; i < n; ++i) {
        const SHsl hsl = ToHsl(r[i], g[i], b[i]);
        u[i] = hsl.gray ? kGrayHue : hsl.u;
        p[i] = hsl.p;
        q[i] = hsl.q;
    }
}

void ComputeChannels(ELanes lanes, const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r,
                     const int32_t* g, const int32_t* b, uint32_t n, int32_t* rgb)
{
#if defined(__SSE2__)
    if (lanes == ELanes::AVX2)
        return ComputeChannelsAVX2(l, s, code, r, g, b, n, rgb);
    if (lanes == ELanes::SSE2)
        return ChannelsBody<SQuadSSE2>(l, s, code, r, g, b, n, rgb);
#endif
    for (uint32_t i = 0; i < n; ++i) {
        if (code[i] & kKeepsColour) {
            rgb[i] = r[i] | g[i] << 8 | b[i] << 16;
            continue;
        }
        if (s[i] == 0) {
            rgb[i] = l[i] * 0x010101;
            continue;
        }
        const SExtremes e = ExtremesOf(l[i], s[i]);
        int32_t levels[3];
        levels[kSlope] = Value(code[i] & 0x3F, e.m1, e.m2); // the rising slope at x = t
        levels[kPlateau] = Value(85, e.m1, e.m2);           // x = 85 lies on the plateau
        levels[kFloor] = Value(200, e.m1, e.m2);            // x = 200 on the floor
        rgb[i] = levels[code[i] >> 8 & 3] | levels[code[i] >> 16 & 3] << 8 | levels[code[i] >> 24 & 3] << 16;
    }
}

} // namespace gimp
} // namespace ovra
