// The bilinear demosaic's 128-bit inner lines: SSE2 for 8-bit samples,
// SSSE3 (where the processor has it) for 16-bit ones, which take eight sites
// a step.
//
// Sixteen inner pixels a step. For output columns x0 ... x0+15 the line and
// its two neighbours are loaded at x0-1, x0 and x0+1 (16 bytes each), so the
// left, centre and right samples of every lane sit in the same lane of three
// registers. _mm_avg_epu8 is exactly (a + b + 1) >> 1, so every estimate
// equals the scalar rule bit for bit. A group runs only while its last load
// ends inside the line (x0 + 16 <= W - 1); the caller gives the remaining
// inner columns the scalar rules, so no load ever reaches past a line or the
// buffer.
#include "DemosaicBilinearLanes.h"

#include "SimdSupport.h"

#include <cstddef>

namespace ovra {
namespace demosaic {

namespace {

using simd::Load;
using simd::Select;

// All ones on the lanes of the red or blue sites of a group that starts at
// an odd column; `evenLanes` is all ones on the even lanes of the sample size
// (bytes or words).
inline __m128i NonGreenLanes(const SBilinearLine& line, __m128i evenLanes)
{
    return line.nonGreenOnEvenLanes ? evenLanes : _mm_andnot_si128(evenLanes, _mm_set1_epi8(-1));
}

} // namespace

uint32_t BilinearInnerBGRA8SSE2(const SBilinearLine& line, uint8_t* target, uint32_t x)
{
    const uint8_t* up = line.up;
    const uint8_t* centre = line.centre;
    const uint8_t* down = line.down;
    // Groups start at odd columns (1, 17, ...): lane i holds column x0 + i.
    const __m128i nonGreen = NonGreenLanes(line, _mm_set1_epi16(0x00FF));
    for (; x + 17 <= line.width; x += 16) {
        const __m128i horizontal = _mm_avg_epu8(Load(centre + x - 1), Load(centre + x + 1));
        const __m128i vertical = _mm_avg_epu8(Load(up + x), Load(down + x));
        const __m128i diagonal = _mm_avg_epu8(_mm_avg_epu8(Load(up + x - 1), Load(down + x - 1)),
                                              _mm_avg_epu8(Load(up + x + 1), Load(down + x + 1)));
        const __m128i own = Load(centre + x);
        const __m128i cross = _mm_avg_epu8(vertical, horizontal);
        // At green sites the line's colour lies left and right, the other
        // above and below; at the others the other colour lies diagonally.
        const __m128i lineValue = Select(nonGreen, own, horizontal);
        const __m128i green = Select(nonGreen, cross, own);
        const __m128i otherValue = Select(nonGreen, diagonal, vertical);
        uint8_t* pixels = target + static_cast<size_t>(x - line.shift) * 4;
        if (line.redLine)
            simd::StoreBGRA(pixels, otherValue, green, lineValue, 0xFF);
        else
            simd::StoreBGRA(pixels, lineValue, green, otherValue, 0xFF);
    }
    return x;
}

// _mm_avg_epu16 is (a + b + 1) >> 1 on words.
OVRA_TARGET_SSSE3 uint32_t BilinearInnerRGB16SSSE3(const SBilinearLine& line, uint8_t* target)
{
    const uint8_t* up = line.up;
    const uint8_t* centre = line.centre;
    const uint8_t* down = line.down;
    const __m128i nonGreen = NonGreenLanes(line, _mm_set1_epi32(0x0000FFFF));
    auto word = [](const uint8_t* samples, uint32_t x) { return Load(samples + static_cast<size_t>(x) * 2); };
    uint32_t x = 1;
    for (; x + 9 <= line.width; x += 8) {
        const __m128i horizontal = _mm_avg_epu16(word(centre, x - 1), word(centre, x + 1));
        const __m128i vertical = _mm_avg_epu16(word(up, x), word(down, x));
        const __m128i diagonal = _mm_avg_epu16(_mm_avg_epu16(word(up, x - 1), word(down, x - 1)),
                                               _mm_avg_epu16(word(up, x + 1), word(down, x + 1)));
        const __m128i own = word(centre, x);
        const __m128i cross = _mm_avg_epu16(vertical, horizontal);
        const __m128i lineValue = Select(nonGreen, own, horizontal);
        const __m128i green = Select(nonGreen, cross, own);
        const __m128i otherValue = Select(nonGreen, diagonal, vertical);
        const __m128i planes[3] = {line.redLine ? lineValue : otherValue, green, line.redLine ? otherValue : lineValue};
        simd::StoreWordTriples(target + static_cast<size_t>(x - line.shift) * 6, planes);
    }
    return x;
}

} // namespace demosaic
} // namespace ovra
