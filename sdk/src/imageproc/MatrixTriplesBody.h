// The loops of the 256-bit colour matrix on three- and four-byte pixels,
// shared by the files that compile them for AVX2 and for AVX-VNNI. Include it only from
// those files: everything here has internal linkage and is compiled with
// their instruction sets.
#ifndef OVRA_IMAGEPROC_MATRIXTRIPLESBODY_H
#define OVRA_IMAGEPROC_MATRIXTRIPLESBODY_H

#include "MatrixTriplesLanes.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace ovra {
namespace simd {
namespace {

inline __m128i LoadLane(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The coefficient pairs in registers, and the three sums of the pixels
// whose samples a register holds in even (bytes 0 and 2) and odd (byte 1)
// words: TSum::Of(evenWords, evenPairs, oddWords, oddPairs) forms them,
// and they come packed within each lane as sums 0, 1, 2, 2 of four pixels,
// four bytes each.
template <class TSum>
struct TWideSums
{
    __m256i even[3], odd[3];

    explicit TWideSums(const STriplePairs& pairs)
    {
        for (int p = 0; p < 3; ++p) {
            even[p] = _mm256_set1_epi32(pairs.even[p]);
            odd[p] = _mm256_set1_epi32(pairs.odd[p]);
        }
    }

    __m256i Packed(__m256i evenWords, __m256i oddWords) const
    {
        __m256i sums[3];
#pragma GCC unroll 3
        for (int p = 0; p < 3; ++p)
            sums[p] = _mm256_srai_epi32(TSum::Of(evenWords, even[p], oddWords, odd[p]), 10);
        return _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]), _mm256_packs_epi32(sums[2], sums[2]));
    }
};

// Three-byte pixels, 32 a step, as four registers of eight pixels: register
// i holds pixels 8i to 8i + 3 in its low lane and 8i + 4 to 8i + 7 in its high
// lane. The samples are shuffled straight into the even and odd words
// (TWideSums), the three sums of a pixel packed into the pixel's own four
// bytes, and each lane's twelve bytes are stored in pixel order, every
// store but the last overrunning by four bytes that the next one writes.
// The last load of a step reads four bytes past it, so a step runs only
// while they lie on the line; every load of a step comes before its
// stores, and the stores end with the step, so in place is safe.
template <class TSum>
uint32_t MultiplyTriplesWide(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    const __m256i evenMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -128, 2, -128, 3, -128, 5, -128, 6, -128, 8, -128, 9, -128, 11, -128));
    const __m256i oddMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, -128, -128, -128, 4, -128, -128, -128, 7, -128, -128, -128, 10, -128, -128, -128));
    // From the packed bytes (sums 0, 1, 2, 2 of four pixels, four bytes
    // each) to four three-byte pixels.
    const __m256i toTriples = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -128, -128, -128, -128));
    const TWideSums<TSum> sums(pairs);
    uint32_t x = 0;
    for (; x + 34 <= w; x += 32) {
        const uint8_t* s = src + static_cast<size_t>(x) * 3;
        __m256i triples[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadLane(s + 24 * i)),
                                                      LoadLane(s + 24 * i + 12), 1);
            const __m256i bytes = sums.Packed(_mm256_shuffle_epi8(v, evenMask), _mm256_shuffle_epi8(v, oddMask));
            triples[i] = _mm256_shuffle_epi8(bytes, toTriples);
        }
        uint8_t* d = dst + static_cast<size_t>(x) * 3;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24 * i), _mm256_castsi256_si128(triples[i]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24 * i + 12), _mm256_extracti128_si256(triples[i], 1));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 72), _mm256_castsi256_si128(triples[3]));
        const __m128i last = _mm256_extracti128_si256(triples[3], 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 84), last);
        const int tail = _mm_extract_epi32(last, 2);
        std::memcpy(d + 92, &tail, sizeof tail);
    }
    return x;
}

// Four-byte pixels, eight a step: each register's samples are shuffled
// straight into the even (bytes 0 and 2) and odd (byte 1) words, the three
// sums of a pixel packed into its own four bytes and the fourth byte made
// 255. Every step loads its pixels before it stores them: in place is safe.
template <class TSum>
uint32_t MultiplyQuadsWide(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    const __m256i evenMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -128, 2, -128, 4, -128, 6, -128, 8, -128, 10, -128, 12, -128, 14, -128));
    const __m256i oddMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, -128, -128, -128, 5, -128, -128, -128, 9, -128, -128, -128, 13, -128, -128, -128));
    // From the packed bytes (sums 0, 1, 2, 2 of four pixels, four bytes
    // each) to four four-byte pixels with a fourth byte of 0.
    const __m256i toQuads = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 4, 8, -128, 1, 5, 9, -128, 2, 6, 10, -128, 3, 7, 11, -128));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const TWideSums<TSum> sums(pairs);
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const size_t at = static_cast<size_t>(x) * 4;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
        const __m256i bytes = sums.Packed(_mm256_shuffle_epi8(v, evenMask), _mm256_shuffle_epi8(v, oddMask));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, toQuads), opaque));
    }
    return x;
}

} // namespace
} // namespace simd
} // namespace ovra

#endif
