#include "ByteLookupWide.h"

#include <immintrin.h>

namespace ovra {
namespace simd {

// The table as sixteen rows of sixteen entries. A shuffle looks a byte's low
// four bits up in one row, and gives 0 where the index byte has its top bit
// set. Stepping the index down by 16 per row, a byte b < 128 reaches rows
// 0 ... b / 16 with its top bit clear and later rows with it set; with each
// row stored as the XOR of itself and the row before, the XOR of the looked
// up entries is entry b. Bytes of 128 and above take the same walk over rows
// 8 ... 15 with their top bit cleared, and the top bit picks the walk.
uint32_t LookUpBytesAVX2(const uint8_t (&table)[256], const uint8_t* src, uint8_t* dst, uint32_t n)
{
    __m256i rows[16];
    for (int r = 0; r < 16; ++r) {
        alignas(16) uint8_t row[16];
        for (int k = 0; k < 16; ++k)
            row[k] = static_cast<uint8_t>(table[16 * r + k] ^ (r % 8 == 0 ? 0 : table[16 * (r - 1) + k]));
        rows[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
    }
    const __m256i step = _mm256_set1_epi8(16);
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i low = bytes;
        __m256i high = _mm256_xor_si256(bytes, top);
        __m256i fromLow = _mm256_setzero_si256();
        __m256i fromHigh = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r) {
            fromLow = _mm256_xor_si256(fromLow, _mm256_shuffle_epi8(rows[r], low));
            fromHigh = _mm256_xor_si256(fromHigh, _mm256_shuffle_epi8(rows[8 + r], high));
            low = _mm256_sub_epi8(low, step);
            high = _mm256_sub_epi8(high, step);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(fromLow, fromHigh, bytes));
    }
    return i;
}

} // namespace simd
} // namespace ovra
