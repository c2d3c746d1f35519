#include "ByteLookupLanes.h"

#include <immintrin.h>

namespace ovra {
namespace simd {

namespace {

// The table as sixteen rows of sixteen entries. A shuffle looks a byte's low
// four bits up in one row, and gives 0 where the index byte has its top bit
// set. Stepping the index down by 16 per row, a byte b < 128 reaches rows
// 0 ... b / 16 with its top bit clear and later rows with it set; with each
// row stored as the XOR of itself and the row before, the XOR of the looked
// up entries is entry b. Bytes of 128 and above take the same walk over rows
// 8 ... 15 with their top bit cleared, and the top bit picks the walk.
struct SRows
{
    __m256i row[16];

    explicit SRows(const uint8_t (&table)[256])
    {
        for (int r = 0; r < 16; ++r) {
            alignas(16) uint8_t bytes[16];
            for (int k = 0; k < 16; ++k)
                bytes[k] = static_cast<uint8_t>(table[16 * r + k] ^ (r % 8 == 0 ? 0 : table[16 * (r - 1) + k]));
            row[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
        }
    }

    // The entries of 32 bytes.
    __m256i Look(__m256i bytes) const
    {
        const __m256i step = _mm256_set1_epi8(16);
        __m256i low = bytes;
        __m256i high = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i fromLow = _mm256_setzero_si256();
        __m256i fromHigh = _mm256_setzero_si256();
        // Unrolled, the rows become shuffles' memory operands with no loop around them.
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            fromLow = _mm256_xor_si256(fromLow, _mm256_shuffle_epi8(row[r], low));
            fromHigh = _mm256_xor_si256(fromHigh, _mm256_shuffle_epi8(row[8 + r], high));
            low = _mm256_sub_epi8(low, step);
            high = _mm256_sub_epi8(high, step);
        }
        return _mm256_blendv_epi8(fromLow, fromHigh, bytes);
    }
};

__m256i LoadVector(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void StoreVector(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight four-byte pixels (32 bytes) as their bytes 0, 1, 2 and 3 in
// quarters 0, 1, 2 and 3, each in pixel order.
__m256i QuartersOfBytes(const uint8_t* p)
{
    const __m256i byBytes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                             13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(LoadVector(p), byBytes),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

} // namespace

uint32_t LookUpBytesAVX2(const uint8_t (&table)[256], const uint8_t* src, uint8_t* dst, uint32_t n)
{
    const SRows rows(table);
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32)
        StoreVector(dst + i, rows.Look(LoadVector(src + i)));
    return i;
}

// 32 pixels a step: their first three bytes gathered into a register each
// (pixel order), looked up as runs of bytes, and interleaved again with
// bytes of 255. Every byte of a step is read before the first is written.
uint32_t LookUpPixelsAVX2(const uint8_t (&t0)[256], const uint8_t (&t1)[256], const uint8_t (&t2)[256],
                          const uint8_t* src, uint8_t* dst, uint32_t n)
{
    const SRows rows0(t0), rows1(t1), rows2(t2);
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const uint8_t* p = src + 4 * i;
        // Pixels 0-7 with 8-15 and 16-23 with 24-31: lane 0 holds bytes 0 and
        // lane 1 bytes 2 of sixteen pixels (unpacklo), bytes 1 and 3 likewise
        // (unpackhi).
        const __m256i a = QuartersOfBytes(p), b = QuartersOfBytes(p + 32);
        const __m256i c = QuartersOfBytes(p + 64), d = QuartersOfBytes(p + 96);
        const __m256i evenFirst = _mm256_unpacklo_epi64(a, b), evenLast = _mm256_unpacklo_epi64(c, d);
        const __m256i oddFirst = _mm256_unpackhi_epi64(a, b), oddLast = _mm256_unpackhi_epi64(c, d);
        const __m256i byte0 = rows0.Look(_mm256_permute2x128_si256(evenFirst, evenLast, 0x20));
        const __m256i byte1 = rows1.Look(_mm256_permute2x128_si256(oddFirst, oddLast, 0x20));
        const __m256i byte2 = rows2.Look(_mm256_permute2x128_si256(evenFirst, evenLast, 0x31));
        // Interleaving within lanes gives pixels 0-3, 4-7, 8-11, 12-15 in
        // lane 0 of the four registers and 16-19 ... 28-31 in lane 1.
        const __m256i low01 = _mm256_unpacklo_epi8(byte0, byte1), high01 = _mm256_unpackhi_epi8(byte0, byte1);
        const __m256i low23 = _mm256_unpacklo_epi8(byte2, opaque), high23 = _mm256_unpackhi_epi8(byte2, opaque);
        const __m256i px0 = _mm256_unpacklo_epi16(low01, low23), px1 = _mm256_unpackhi_epi16(low01, low23);
        const __m256i px2 = _mm256_unpacklo_epi16(high01, high23), px3 = _mm256_unpackhi_epi16(high01, high23);
        uint8_t* q = dst + 4 * i;
        StoreVector(q, _mm256_permute2x128_si256(px0, px1, 0x20));
        StoreVector(q + 32, _mm256_permute2x128_si256(px2, px3, 0x20));
        StoreVector(q + 64, _mm256_permute2x128_si256(px0, px1, 0x31));
        StoreVector(q + 96, _mm256_permute2x128_si256(px2, px3, 0x31));
    }
    return i;
}

} // namespace simd
} // namespace ovra
