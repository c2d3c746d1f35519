// The bilinear demosaic's 8-bit inner lines 32 pixels a step; compiled for
// AVX2 by its name, run only at that width. The arithmetic is the 128-bit
// kernel's (DemosaicBilinearSSE2.cpp) on twice the lanes: _mm256_avg_epu8 is
// exactly (a + b + 1) >> 1.
#include "DemosaicBilinearLanes.h"

#include <immintrin.h>

#include <cstddef>

namespace ovra {
namespace demosaic {

namespace {

inline __m256i Load(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32 BGRA pixels (128 bytes). The unpacks work within each 128-bit half, so
// q0 ... q3 hold pixels 0-3, 4-7, 8-11, 12-15 in their low halves and
// 16-19 ... 28-31 in their high ones; the permutes put them in order.
inline void StoreBGRA(uint8_t* target, __m256i blue, __m256i green, __m256i red)
{
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i bgLow = _mm256_unpacklo_epi8(blue, green);
    const __m256i bgHigh = _mm256_unpackhi_epi8(blue, green);
    const __m256i raLow = _mm256_unpacklo_epi8(red, alpha);
    const __m256i raHigh = _mm256_unpackhi_epi8(red, alpha);
    const __m256i q0 = _mm256_unpacklo_epi16(bgLow, raLow);
    const __m256i q1 = _mm256_unpackhi_epi16(bgLow, raLow);
    const __m256i q2 = _mm256_unpacklo_epi16(bgHigh, raHigh);
    const __m256i q3 = _mm256_unpackhi_epi16(bgHigh, raHigh);
    Store(target, _mm256_permute2x128_si256(q0, q1, 0x20));
    Store(target + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
    Store(target + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
    Store(target + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
}

// The 32 pixels of columns x ... x + 31; nonGreen marks the lanes of red or
// blue sites.
inline void Group(const SBilinearLine& line, uint32_t x, __m256i nonGreen, uint8_t* pixels)
{
    const uint8_t* up = line.up;
    const uint8_t* centre = line.centre;
    const uint8_t* down = line.down;
    const __m256i horizontal = _mm256_avg_epu8(Load(centre + x - 1), Load(centre + x + 1));
    const __m256i vertical = _mm256_avg_epu8(Load(up + x), Load(down + x));
    const __m256i diagonal = _mm256_avg_epu8(_mm256_avg_epu8(Load(up + x - 1), Load(down + x - 1)),
                                             _mm256_avg_epu8(Load(up + x + 1), Load(down + x + 1)));
    const __m256i own = Load(centre + x);
    const __m256i cross = _mm256_avg_epu8(vertical, horizontal);
    // At green sites the line's colour lies left and right, the other above
    // and below; at the others the other colour lies diagonally.
    const __m256i lineValue = _mm256_blendv_epi8(horizontal, own, nonGreen);
    const __m256i green = _mm256_blendv_epi8(own, cross, nonGreen);
    const __m256i otherValue = _mm256_blendv_epi8(vertical, diagonal, nonGreen);
    if (line.redLine)
        StoreBGRA(pixels, otherValue, green, lineValue);
    else
        StoreBGRA(pixels, lineValue, green, otherValue);
}

} // namespace

uint32_t BilinearInnerBGRA8AVX2(const SBilinearLine& line, uint8_t* target)
{
    const uint32_t width = line.width;
    if (width < 34)
        return 1;
    const __m256i evenLanes = _mm256_set1_epi16(0x00FF);
    const __m256i oddLanes = _mm256_xor_si256(evenLanes, _mm256_set1_epi8(-1));
    // Lane i holds column x + i: red or blue sites on the even lanes of a
    // group from an odd column when column 1 is one, and on the odd lanes of
    // a group from an even column.
    const __m256i fromOdd = line.nonGreenOnEvenLanes ? evenLanes : oddLanes;
    const __m256i fromEven = line.nonGreenOnEvenLanes ? oddLanes : evenLanes;
    auto at = [&](uint32_t x) { return target + static_cast<size_t>(x - line.shift) * 4; };
    uint32_t x = 1;
    for (; x + 33 <= width; x += 32)
        Group(line, x, fromOdd, at(x));
    // The line's last inner columns as one more group that ends where the
    // line's last load may end; it writes some pixels of the group before
    // again, with the same bytes.
    if (x + 1 < width) {
        x = width - 33;
        Group(line, x, (x & 1) ? fromOdd : fromEven, at(x));
    }
    return width - 1;
}

} // namespace demosaic
} // namespace ovra
