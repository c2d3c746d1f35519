#include "ByteLookupLanes.h"

#include <immintrin.h>

namespace ovra {
namespace simd {

namespace {

// The table as four registers of 64 entries. A permute of two registers
// looks a byte's low seven bits up in 128 entries; the top bit picks the
// lower or the upper half of the table.
struct SHalves
{
    __m512i low0, low1, high0, high1;

    explicit SHalves(const uint8_t (&table)[256])
        : low0(_mm512_loadu_si512(table)), low1(_mm512_loadu_si512(table + 64)), high0(_mm512_loadu_si512(table + 128)),
          high1(_mm512_loadu_si512(table + 192))
    {}

    __m512i Look(__m512i bytes) const
    {
        const __m512i fromLow = _mm512_permutex2var_epi8(low0, bytes, low1);
        const __m512i fromHigh = _mm512_permutex2var_epi8(high0, bytes, high1);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), fromLow, fromHigh);
    }
};

} // namespace

uint32_t LookUpBytesAVX512VBMI(const uint8_t (&table)[256], const uint8_t* src, uint8_t* dst, uint32_t n)
{
    const SHalves halves(table);
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(dst + i, halves.Look(_mm512_loadu_si512(src + i)));
    if (i < n) {
        // Masked lanes are neither read nor written (nor fault).
        const __mmask64 rest = (1ull << (n - i)) - 1;
        _mm512_mask_storeu_epi8(dst + i, rest, halves.Look(_mm512_maskz_loadu_epi8(rest, src + i)));
    }
    return n;
}

} // namespace simd
} // namespace ovra
