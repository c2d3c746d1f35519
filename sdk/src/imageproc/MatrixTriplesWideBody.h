// The loop of the 256-bit colour matrix on three-byte pixels, shared by the
// files that compile it for AVX2 and for AVX-VNNI. Include it only from
// those files: everything here has internal linkage and is compiled with
// their instruction sets.
#ifndef OVRA_IMAGEPROC_MATRIXTRIPLESWIDEBODY_H
#define OVRA_IMAGEPROC_MATRIXTRIPLESWIDEBODY_H

#include "MatrixTriplesWide.h"

#include <immintrin.h>

#include <cstddef>

namespace ovra {
namespace simd {
namespace {

// Byte shuffles from three planes of 32 bytes (pixels 0 to 15 in the low
// lanes, 16 to 31 in the high lanes) to 96 bytes of three-byte pixels. The
// output is formed as six pieces of 16 bytes, and piece r of the first 48
// bytes shares a register with piece r of the last 48: each comes from the
// pixels in its own lane, so no byte crosses lanes. merge[r][c] places
// channel c; -128 marks a byte of another channel.
struct SWideTripleMasks
{
    alignas(32) int8_t merge[3][3][32];
};

constexpr SWideTripleMasks MakeWideTripleMasks()
{
    SWideTripleMasks m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 32; ++i) {
                const int lane = i / 16;
                const int at = 48 * lane + 16 * r + i % 16;
                m.merge[r][c][i] = static_cast<int8_t>(at % 3 == c ? at / 3 - 16 * lane : -128);
            }
    return m;
}

inline constexpr SWideTripleMasks kWideTripleMasks = MakeWideTripleMasks();

inline void StoreWideTriples(uint8_t* p, const __m256i (&planes)[3])
{
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        __m256i merged = _mm256_setzero_si256();
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWideTripleMasks.merge[r][c]));
            merged = _mm256_or_si256(merged, _mm256_shuffle_epi8(planes[c], mask));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * r), _mm256_castsi256_si128(merged));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48 + 16 * r), _mm256_extracti128_si256(merged, 1));
    }
}

inline __m128i LoadLane(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Three-byte pixels, 32 a step. Register i holds pixels 4i to 4i + 3 of the
// step in its low lane and pixels 16 + 4i to 19 + 4i in its high lane, so the
// packs, which work lane by lane, leave every plane in pixel order. The
// samples are shuffled straight into the even (bytes 0 and 2) and odd (byte
// 1) words; TSum::Of(evenWords, evenPairs, oddWords, oddPairs) forms the
// 32-bit sums. The last load of a step reads four bytes past it, so a step
// runs only while they lie on the line; every load of a step comes before
// its stores, so in place is safe.
template <class TSum>
uint32_t MultiplyTriplesWide(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    const __m256i evenMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -128, 2, -128, 3, -128, 5, -128, 6, -128, 8, -128, 9, -128, 11, -128));
    const __m256i oddMask = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, -128, -128, -128, 4, -128, -128, -128, 7, -128, -128, -128, 10, -128, -128, -128));
    __m256i even[3], odd[3];
    for (int p = 0; p < 3; ++p) {
        even[p] = _mm256_set1_epi32(pairs.even[p]);
        odd[p] = _mm256_set1_epi32(pairs.odd[p]);
    }
    uint32_t x = 0;
    for (; x + 34 <= w; x += 32) {
        const uint8_t* s = src + static_cast<size_t>(x) * 3;
        // Registers are taken two at a time and packed to words at once,
        // which keeps the live values within the sixteen registers.
        __m256i words[2][3];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            __m256i sums[2][3];
#pragma GCC unroll 2
            for (int j = 0; j < 2; ++j) {
                const int i = 2 * half + j;
                const __m256i v =
                    _mm256_inserti128_si256(_mm256_castsi128_si256(LoadLane(s + 12 * i)), LoadLane(s + 48 + 12 * i), 1);
                const __m256i evenWords = _mm256_shuffle_epi8(v, evenMask);
                const __m256i oddWords = _mm256_shuffle_epi8(v, oddMask);
#pragma GCC unroll 3
                for (int p = 0; p < 3; ++p)
                    sums[j][p] = _mm256_srai_epi32(TSum::Of(evenWords, even[p], oddWords, odd[p]), 10);
            }
#pragma GCC unroll 3
            for (int p = 0; p < 3; ++p)
                words[half][p] = _mm256_packs_epi32(sums[0][p], sums[1][p]);
        }
        __m256i planes[3];
#pragma GCC unroll 3
        for (int p = 0; p < 3; ++p)
            planes[p] = _mm256_packus_epi16(words[0][p], words[1][p]);
        StoreWideTriples(dst + static_cast<size_t>(x) * 3, planes);
    }
    return x;
}

} // namespace
} // namespace simd
} // namespace ovra

#endif
