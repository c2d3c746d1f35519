// The colour gimp's vector steps (ColorGimpPixels.h), written once over a
// type TQuad that holds four doubles: two SSE2 registers in
// ColorGimpPixelsSSE2.cpp, one AVX2 register in ColorGimpPixelsAVX2.cpp
// (their lane traits from LaneTraitsSSE2.h and LaneTraitsAVX2.h). The
// integer work runs on four 32-bit lanes of one 128-bit register in both.
// Include it only from those files: everything here has internal linkage
// and is compiled with their instruction sets. That is also why it has its
// own lane helpers (SelectInts is simd::Select) rather than SimdSupport.h's:
// those are inline functions with one definition for the whole program, and
// a copy compiled for AVX2 could be the one that the SSE2 paths call.
//
// The steps take their whole-number lane helpers (SelectInts, MaxInts,
// MinInts, TieDown) from TQuad as well: SSE2 composes them from masks and
// single loads, AVX2 from its own instructions.
//
// The index step computes HueIndex's and SaturationIndex's quotients as
// exact fractions with one float division each, and takes a hue that falls
// exactly on a half the way HueIndex's doubles round it (see IndicesBody);
// both sides of a branch are computed and one is selected, which changes no
// result. The channel step computes Value's
// levels exactly from whole numerators (see ChannelsBody) and gives each
// channel its level by the plan, with no branch and no byte scattered.
#pragma once

#include "ColorGimpPixels.h"
#include "ColorGimpPixelsLanes.h"

#include <emmintrin.h>

namespace ovra {
namespace gimp {

namespace {

inline __m128i LoadInts(const int32_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreInts(int32_t* p, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i SelectInts(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

inline __m128i MaxInts(__m128i a, __m128i b)
{
    return SelectInts(_mm_cmpgt_epi32(a, b), a, b);
}

inline __m128i MinInts(__m128i a, __m128i b)
{
    return SelectInts(_mm_cmplt_epi32(a, b), a, b);
}

template <class TQuad>
__m128i RoundUp(typename TQuad::D x)
{
    return TQuad::Truncate(TQuad::Add(x, TQuad::Set(0.5)));
}

// The indices without a double division, a register of TLanes::kCount
// lanes at a time (TLanes gives the 32-bit whole-number vector I, the float
// vector F and their operations). With t = diff + offset * delta (offset 0,
// 2 or 4 by sector; red's negative t lifted by a turn, 6 delta), HueIndex's
// h is 85 t / (2 delta) and SaturationIndex's quotient is 255 delta /
// divisor (divisor the sum, or 511 - sum). Both are fractions of
// denominators up to 510, so the doubles' rounding errors (below 1e-12)
// decide nothing unless a quotient is exactly a half:
//  - saturation: a half is exact in doubles too (255 delta / divisor is one
//    correctly rounded division of whole numbers), and Round takes it up, so
//    the index is floor((510 delta + divisor) / (2 divisor)) exactly;
//  - hue: the half may come out just below in doubles (diff / delta is
//    rounded first), so the index is floor((85 t + delta) / (2 delta)), less
//    one when that quotient is whole and HueTieDowns() says HueIndex rounds
//    that half down (TLanes::TieDown, from the table TLanes::TieTable()).
// Each floor is the truncated float quotient: numerators and denominators
// are whole numbers below 2^24 (exact in floats), the float quotient is the
// exact one rounded to 24 bits, so a whole quotient stays whole and any
// other, at least 1 / 510 below the next whole number, stays below it (the
// rounding is under 2^-16 below 256). The tests compare every 8-bit colour
// with ToHsl in every lane width.
template <class TLanes>
void IndicesBody(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p, int32_t* q)
{
    using L = TLanes;
    using I = typename L::I;
    using F = typename L::F;
    const I one = L::Set(1);
    const typename L::Ties ties = L::TieTable();
    for (uint32_t i = 0; i < n; i += L::kCount) {
        const I red = L::Load(r + i), green = L::Load(g + i), blue = L::Load(b + i);
        const I maximum = L::Max(red, L::Max(green, blue));
        const I minimum = L::Min(red, L::Min(green, blue));
        const I sum = L::Add(maximum, minimum);
        const I gray = L::Equal(maximum, minimum);
        const I redLargest = L::Equal(red, maximum);
        const I greenLargest = L::AndNot(redLargest, L::Equal(green, maximum));
        const I diff = L::Select(redLargest, L::Sub(green, blue),
                                 L::Select(greenLargest, L::Sub(blue, red), L::Sub(red, green)));
        // Greys divide by 1 instead of 0; their lanes are replaced below.
        const I delta = L::Select(gray, one, L::Sub(maximum, minimum));
        const I divisor = L::Select(gray, one, L::Select(L::Less(sum, L::Set(256)), sum, L::Sub(L::Set(511), sum)));
        // The sector (0, 1, 2) picks the first entry of its tie table.
        const I sector = L::AndNot(redLargest, L::Select(greenLargest, one, L::Set(2)));
        const I twoDelta = L::Add(delta, delta);
        const I offsetDelta = L::AndNot(redLargest, L::Select(greenLargest, twoDelta, L::Add(twoDelta, twoDelta)));
        I t = L::Add(diff, offsetDelta);
        const I turn = L::Add(twoDelta, L::Add(twoDelta, twoDelta)); // 6 delta
        t = L::Add(t, L::And(L::Less(t, L::Set(0)), turn));
        const F d = L::ToFloat(delta);
        const F hueNumerator = L::AddF(L::MulF(L::ToFloat(t), L::SetF(85.0f)), d);
        const F hueDenominator = L::ToFloat(twoDelta);
        const I whole = L::Truncate(L::DivF(hueNumerator, hueDenominator));
        const I exact = L::EqualF(L::MulF(L::ToFloat(whole), hueDenominator), hueNumerator);
        const I down = L::TieDown(ties, exact, whole, sector);
        const F e = L::ToFloat(divisor);
        const F satNumerator = L::AddF(L::MulF(d, L::SetF(510.0f)), e);
        const I saturation = L::Truncate(L::DivF(satNumerator, L::AddF(e, e)));
        L::Store(u + i, L::Select(gray, L::Set(kGrayHue), L::Sub(whole, down)));
        L::Store(p + i, L::AndNot(gray, saturation));
        L::Store(q + i, L::ShiftRight1(L::Add(sum, one))); // Round(sum * 0.5)
    }
}

// The rounding of n / 255 or n / 21675 for a whole n >= 0 whose quotient is
// never within 1 / 43350 of a half (see LevelsBody): the product with the
// reciprocal is off by far less than that.
template <class TQuad>
__m128i RoundQuotient(typename TQuad::D n, double reciprocal)
{
    return RoundUp<TQuad>(TQuad::Mul(n, TQuad::Set(reciprocal)));
}

// Each lane's channels from its levels (slope | plateau << 8 | floor << 16)
// by its plan code's level bytes, one channel at a time with SSE2 only.
inline __m128i PickLevelsSSE2(__m128i levels, __m128i code)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i slope = _mm_and_si128(levels, byte);
    const __m128i plateau = _mm_and_si128(_mm_srli_epi32(levels, 8), byte);
    const __m128i floor = _mm_srli_epi32(levels, 16);
    __m128i channels = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
        const __m128i level = _mm_and_si128(_mm_srli_epi32(code, 8 + 8 * c), _mm_set1_epi32(3));
        const __m128i value = SelectInts(_mm_cmpeq_epi32(level, _mm_set1_epi32(kSlope)), slope,
                                         SelectInts(_mm_cmpeq_epi32(level, _mm_set1_epi32(kPlateau)), plateau, floor));
        channels = _mm_or_si128(channels, _mm_slli_epi32(value, 8 * c));
    }
    return channels;
}

// Value's three levels, exactly and without a division. With B = 255 * m2
// and A = 255 * m1 = 2l - B as exact fractions:
//   l < 128:  B = l (255 + s) / 255,            A = l (255 - s) / 255
//   l >= 128: B = (255 (l + s) - l s) / 255,    A = (255 (l - s) + l s) / 255
// and the slope A + (B - A) 2t / 85 = (85 nA + 2t (nB - nA)) / 21675 with
// nA, nB the numerators over 255. All lie in 0 ... 255, and none is a half:
// twice a numerator is even, an odd denominator times an odd number is odd.
// So each is at least 1 / 43350 from a half, far more than the rounding
// errors of ExtremesOf and Value (below 1e-12 at 255), and Value's
// Round(255 * f) is the exact fraction rounded, which is what this gives.
// The numerators are whole numbers below 2^25, exact in doubles. A grey
// (s = 0) gets B = A = l and a slope of l: every level is l, as the grey's
// channels are. The tests compare both over every lightness, saturation
// and hue.
template <class TQuad>
void ChannelsBody(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                  const int32_t* b, uint32_t n, int32_t* rgb)
{
    using Q = TQuad;
    for (uint32_t i = 0; i < n; i += 4) {
        const auto light = Q::FromInts(LoadInts(l + i));
        const auto sat = Q::FromInts(LoadInts(s + i));
        const __m128i plan = LoadInts(code + i);
        const auto product = Q::Mul(light, sat);
        const auto dark = Q::Less(light, Q::Set(128.0));
        const auto plateau = Q::Select(dark, Q::Mul(light, Q::Add(sat, Q::Set(255.0))),
                                       Q::Sub(Q::Mul(Q::Add(light, sat), Q::Set(255.0)), product));
        const auto floor = Q::Select(dark, Q::Mul(light, Q::Sub(Q::Set(255.0), sat)),
                                     Q::Add(Q::Mul(Q::Sub(light, sat), Q::Set(255.0)), product));
        const auto t = Q::FromInts(_mm_and_si128(plan, _mm_set1_epi32(0x3F)));
        const auto slope = Q::Add(Q::Mul(floor, Q::Set(85.0)), Q::Mul(Q::Sub(plateau, floor), Q::Add(t, t)));
        const __m128i levels = _mm_or_si128(RoundQuotient<Q>(slope, 1.0 / 21675),
                                            _mm_or_si128(_mm_slli_epi32(RoundQuotient<Q>(plateau, 1.0 / 255), 8),
                                                         _mm_slli_epi32(RoundQuotient<Q>(floor, 1.0 / 255), 16)));
        const __m128i own = _mm_or_si128(
            LoadInts(r + i), _mm_or_si128(_mm_slli_epi32(LoadInts(g + i), 8), _mm_slli_epi32(LoadInts(b + i), 16)));
        const __m128i keeps = _mm_cmpeq_epi32(_mm_and_si128(plan, _mm_set1_epi32(kKeepsColour)),
                                              _mm_set1_epi32(kKeepsColour));
        StoreInts(rgb + i, Q::SelectInts(keeps, own, Q::PickLevels(levels, plan)));
    }
}

} // namespace
} // namespace gimp
} // namespace ovra
