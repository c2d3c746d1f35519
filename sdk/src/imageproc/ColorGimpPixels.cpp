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

// Four whole numbers and four floats in one SSE2 register each.
struct SLanesSSE2
{
    static constexpr uint32_t kCount = 4;
    using I = __m128i;
    using F = __m128;
    static I Load(const int32_t* p) { return LoadInts(p); }
    static void Store(int32_t* p, I v) { StoreInts(p, v); }
    static I Set(int32_t x) { return _mm_set1_epi32(x); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I AndNot(I mask, I b) { return _mm_andnot_si128(mask, b); }
    static I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I Less(I a, I b) { return _mm_cmplt_epi32(a, b); }
    static I Select(I mask, I whenSet, I whenClear) { return SelectInts(mask, whenSet, whenClear); }
    static I Max(I a, I b) { return MaxInts(a, b); }
    static I Min(I a, I b) { return MinInts(a, b); }
    static I ShiftRight1(I a) { return _mm_srli_epi32(a, 1); }
    using Ties = const int32_t*;
    static Ties TieTable() { return HueTieDowns(); }
    // 1 where a whole quotient is a half that rounds down, else 0.
    static I TieDown(Ties ties, I exact, I whole, I sector)
    {
        // Halves are few in most images: the table is read only for them.
        if (_mm_movemask_epi8(exact) == 0)
            return exact;
        alignas(16) int32_t at[4];
        StoreInts(at, _mm_add_epi32(whole, _mm_slli_epi32(sector, 8)));
        return _mm_and_si128(exact, _mm_setr_epi32(ties[at[0]], ties[at[1]], ties[at[2]], ties[at[3]]));
    }
    static F SetF(float x) { return _mm_set1_ps(x); }
    static F ToFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I Truncate(F a) { return _mm_cvttps_epi32(a); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm_div_ps(a, b); }
    static I EqualF(F a, F b) { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }
};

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
    static D Less(D a, D b) { return {_mm_cmplt_pd(a.low, b.low), _mm_cmplt_pd(a.high, b.high)}; }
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

namespace {

// HueIndex rounds the half 85 t / (2 delta) = j - 1/2 down to j - 1 when the
// rounding of its quotient diff / delta left the product just below the half.
// Which halves those are depends on the quotient's value alone (a correctly
// rounded division gives one double for one fraction), so one colour per half
// tells: delta 85 reaches every half of every sector, at t = 2j - 1.
struct SHueTieTable
{
    int32_t downs[3 * 256];

    SHueTieTable() : downs()
    {
        constexpr int kDelta = 85;
        for (int sector = 0; sector < 3; ++sector)
            for (int j = 1; j < 256; ++j) {
                int diff = 2 * j - 1 - 2 * sector * kDelta;
                if (sector == 0 && diff > kDelta)
                    diff -= 6 * kDelta; // red's hues above 212.5 come from a negative diff
                if (diff < -kDelta || diff > kDelta)
                    continue; // no colour of this sector has this hue
                downs[256 * sector + j] = j - HueIndex(sector, diff, kDelta);
            }
    }
};

} // namespace

const int32_t* HueTieDowns()
{
    static const SHueTieTable table;
    return table.downs;
}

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
        return IndicesBody<SLanesSSE2>(r, g, b, n, u, p, q);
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
