// The colour matrix on three-byte pixels with AVX-VNNI, whose multiply-add
// into an accumulator saves one addition per sum; compiled for AVX2 and
// AVX-VNNI by its name, run only at that width.
#include "MatrixTriplesBody.h"

namespace ovra {
namespace simd {

namespace {

struct SDotSum
{
    static __m256i Of(__m256i evenWords, __m256i evenPairs, __m256i oddWords, __m256i oddPairs)
    {
        return _mm256_dpwssd_avx_epi32(_mm256_madd_epi16(evenWords, evenPairs), oddWords, oddPairs);
    }
};

} // namespace

uint32_t MultiplyTriplesAVXVNNI(const STriplePairs& pairs, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    return MultiplyTriplesWide<SDotSum>(pairs, src, dst, w);
}

} // namespace simd
} // namespace ovra
