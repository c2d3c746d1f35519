// The colour matrix on three- and four-byte pixels with AVX2; compiled for
// AVX2 by its name, run only at that width.
#include "MatrixTriplesBody.h"

namespace ovra {
namespace simd {

namespace {

struct SMaddSum
{
    static __m256i Of(__m256i evenWords, __m256i evenPairs, __m256i oddWords, __m256i oddPairs)
    {
        return _mm256_add_epi32(_mm256_madd_epi16(evenWords, evenPairs), _mm256_madd_epi16(oddWords, oddPairs));
    }
};

} // namespace

uint32_t MultiplyTriplesAVX2(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    return MultiplyTriplesWide<SMaddSum>(pairs, src, dst, w);
}

uint32_t MultiplyQuadsAVX2(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    return MultiplyQuadsWide<SMaddSum>(pairs, src, dst, w);
}

} // namespace simd
} // namespace ovra
