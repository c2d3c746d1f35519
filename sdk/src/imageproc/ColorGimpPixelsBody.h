// The colour gimp's vector steps (ColorGimpPixels.h), written once over a
// type TQuad that holds four doubles: two SSE2 registers in
// ColorGimpPixels.cpp, one AVX2 register in ColorGimpPixelsAVX2.cpp. The
// integer work runs on four 32-bit lanes of one 128-bit register in both.
// Include it only from those files: everything here has internal linkage
// and is compiled with their instruction sets. That is also why it has its
// own lane helpers (SelectInts is simd::Select) rather than SimdSupport.h's:
// those are inline functions with one definition for the whole program, and
// a copy compiled for AVX2 could be the one that the SSE2 paths call.
//
// The steps take their whole-number lane helpers (SelectInts, MaxInts,
// MinInts) from TQuad as well: SSE2 composes them from masks, AVX2 has an
// instruction for each.
//
// The index step repeats HueIndex's and SaturationIndex's double operations
// in their order (their quotients can fall on a half, so they must round as
// the scalar code does); both sides of a branch are computed and one is
// selected, which changes no result, and rounding half away from zero is the
// truncation of x + 0.5 where x >= 0. The channel step computes Value's
// levels exactly from whole numerators (see ChannelsBody) and gives each
// channel its level by the plan, with no branch and no byte scattered.
#pragma once

#include "ColorGimpPixels.h"

#include <emmintrin.h>

namespace ovra {
namespace gimp {

// The AVX2 instances (ColorGimpPixelsAVX2.cpp).
void ComputeIndicesAVX2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q);
void ComputeChannelsAVX2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb);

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

// HueIndex before the rounding, from the difference, the delta and the
// sector's offset 0, 2 or 4: sector 0's diff / d * 42.5 equals
// (diff / d + 0) * 42.5, as a quotient of a whole diff is never -0.
template <class TQuad>
typename TQuad::D HueQuad(typename TQuad::D diff, typename TQuad::D delta, typename TQuad::D offset)
{
    using Q = TQuad;
    auto h = Q::Mul(Q::Add(Q::Div(diff, delta), offset), Q::Set(42.5));
    h = Q::Select(Q::Less(h, Q::Set(0.0)), Q::Add(h, Q::Set(255.0)), h);
    return Q::Select(Q::Greater(h, Q::Set(255.0)), Q::Sub(h, Q::Set(255.0)), h);
}

template <class TQuad>
__m128i RoundUp(typename TQuad::D x)
{
    return TQuad::Truncate(TQuad::Add(x, TQuad::Set(0.5)));
}

template <class TQuad>
void IndicesBody(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                 int32_t* q)
{
    using Q = TQuad;
    const __m128i one = _mm_set1_epi32(1);
    for (uint32_t i = 0; i < n; i += 4) {
        const __m128i red = LoadInts(r + i), green = LoadInts(g + i), blue = LoadInts(b + i);
        const __m128i maximum = Q::MaxInts(red, Q::MaxInts(green, blue));
        const __m128i minimum = Q::MinInts(red, Q::MinInts(green, blue));
        const __m128i sum = _mm_add_epi32(maximum, minimum);
        const __m128i gray = _mm_cmpeq_epi32(maximum, minimum);
        const __m128i redLargest = _mm_cmpeq_epi32(red, maximum);
        const __m128i greenLargest = _mm_andnot_si128(redLargest, _mm_cmpeq_epi32(green, maximum));
        const __m128i diff = Q::SelectInts(redLargest, _mm_sub_epi32(green, blue),
                                        Q::SelectInts(greenLargest, _mm_sub_epi32(blue, red), _mm_sub_epi32(red, green)));
        const __m128i offset = Q::SelectInts(redLargest, _mm_setzero_si128(),
                                          Q::SelectInts(greenLargest, _mm_set1_epi32(2), _mm_set1_epi32(4)));
        // Greys divide by 1 instead of 0; their lanes are replaced below.
        const __m128i delta = Q::SelectInts(gray, one, _mm_sub_epi32(maximum, minimum));
        const __m128i divisor = Q::SelectInts(gray, one,
                                           Q::SelectInts(_mm_cmplt_epi32(sum, _mm_set1_epi32(256)), sum,
                                                      _mm_sub_epi32(_mm_set1_epi32(511), sum)));
        const auto d = Q::FromInts(delta);
        const __m128i hue = RoundUp<Q>(HueQuad<Q>(Q::FromInts(diff), d, Q::FromInts(offset)));
        // d * 255 / (sum or 511 - sum)
        const __m128i saturation = RoundUp<Q>(Q::Div(Q::Mul(d, Q::Set(255.0)), Q::FromInts(divisor)));
        StoreInts(u + i, Q::SelectInts(gray, _mm_set1_epi32(kGrayHue), hue));
        StoreInts(p + i, _mm_andnot_si128(gray, saturation));
        StoreInts(q + i, _mm_srli_epi32(_mm_add_epi32(sum, one), 1)); // Round(sum * 0.5)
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
        const __m128i levels = _mm_or_si128(
            RoundQuotient<Q>(slope, 1.0 / 21675),
            _mm_or_si128(_mm_slli_epi32(RoundQuotient<Q>(plateau, 1.0 / 255), 8),
                         _mm_slli_epi32(RoundQuotient<Q>(floor, 1.0 / 255), 16)));
        const __m128i own = _mm_or_si128(LoadInts(r + i), _mm_or_si128(_mm_slli_epi32(LoadInts(g + i), 8),
                                                                         _mm_slli_epi32(LoadInts(b + i), 16)));
        const __m128i keeps = _mm_cmpeq_epi32(_mm_and_si128(plan, _mm_set1_epi32(kKeepsColour)),
                                              _mm_set1_epi32(kKeepsColour));
        StoreInts(rgb + i, Q::SelectInts(keeps, own, Q::PickLevels(levels, plan)));
    }
}

} // namespace
} // namespace gimp
} // namespace ovra
