// Vector path of the bilinear demosaic: SSE2 for 8-bit samples, SSSE3 (where
// the processor has it) for 16-bit ones, which take eight sites a step.
//
// Sixteen inner pixels a step. For output columns x0 ... x0+15 the line and
// its two neighbours are loaded at x0-1, x0 and x0+1 (16 bytes each), so the
// left, centre and right samples of every lane sit in the same lane of three
// registers. _mm_avg_epu8 is exactly (a + b + 1) >> 1, so every estimate
// equals the scalar rule bit for bit. A group runs only while its last load
// ends inside the line (x0 + 16 <= W - 1); the remaining inner columns take
// the scalar rules, so no load ever reaches past a line or the buffer.
#include "DemosaicBilinear.h"

#include "DemosaicBilinearRules.h"
#include "DemosaicBilinearWide.h"
#include "DemosaicVectorLines.h"
#include "RowBands.h"

#include "SimdSupport.h"

namespace ovra {

namespace {

using simd::Load;
using simd::Select;

// Inner columns 1 ... W-2 of line y of 16-bit samples, eight a step, from
// output column x - shift; _mm_avg_epu16 is (a + b + 1) >> 1 on words.
OVRA_TARGET_SSSE3 void InnerLine16(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y,
                                   uint8_t* target, uint32_t shift, const demosaic::TBilinearRules<uint16_t>& rules)
{
    using namespace demosaic;
    const uint8_t* up = in[y - 1];
    const uint8_t* centre = in[y];
    const uint8_t* down = in[y + 1];
    const SVectorLine lanes = VectorLineOf(order, y, _mm_set1_epi32(0x0000FFFF));
    const __m128i nonGreen = lanes.nonGreen;
    const int lineColour = lanes.lineColour;
    auto word = [](const uint8_t* line, uint32_t x) { return Load(line + static_cast<size_t>(x) * 2); };

    uint32_t x = 1;
    for (; x + 9 <= width; x += 8) {
        const __m128i horizontal = _mm_avg_epu16(word(centre, x - 1), word(centre, x + 1));
        const __m128i vertical = _mm_avg_epu16(word(up, x), word(down, x));
        const __m128i diagonal = _mm_avg_epu16(_mm_avg_epu16(word(up, x - 1), word(down, x - 1)),
                                               _mm_avg_epu16(word(up, x + 1), word(down, x + 1)));
        const __m128i own = word(centre, x);
        const __m128i cross = _mm_avg_epu16(vertical, horizontal);
        const __m128i lineValue = Select(nonGreen, own, horizontal);
        const __m128i green = Select(nonGreen, cross, own);
        const __m128i otherValue = Select(nonGreen, diagonal, vertical);
        const __m128i planes[3] = {lineColour == kRed ? lineValue : otherValue, green,
                                   lineColour == kRed ? otherValue : lineValue};
        simd::StoreWordTriples(target + static_cast<size_t>(x - shift) * 6, planes);
    }
    int32_t rgb[3];
    for (; x + 1 < width; ++x) {
        rules.Inner(x, y, rgb);
        StoreRGB<uint16_t>(target, x - shift, rgb);
    }
}

// Inner columns 1 ... W-2 of line y, written from output column x - shift:
// 32 a step with AVX2 (`wide`), then 16 a step, then by the scalar rule.
void InnerLine(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y, uint8_t* target,
               uint32_t shift, const demosaic::TBilinearRules<uint8_t>& rules, bool wide)
{
    using namespace demosaic;
    const uint8_t* up = in[y - 1];
    const uint8_t* centre = in[y];
    const uint8_t* down = in[y + 1];

    // Groups start at odd columns (1, 17, ...): lane i holds column x0 + i.
    const SVectorLine lanes = VectorLineOf(order, y, _mm_set1_epi16(0x00FF));
    const __m128i nonGreen = lanes.nonGreen;
    const int lineColour = lanes.lineColour;

    uint32_t x = 1;
    if (wide) {
        const SBilinearLine8 line{up, centre, down, width, ColourAt(order, 1, y) != kGreen, lineColour == kRed, shift};
        x = BilinearInnerBGRA8AVX2(line, target);
    }
    for (; x + 17 <= width; x += 16) {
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
        uint8_t* pixels = target + static_cast<size_t>(x - shift) * 4;
        if (lineColour == kRed)
            simd::StoreBGRA(pixels, otherValue, green, lineValue, 0xFF);
        else
            simd::StoreBGRA(pixels, lineValue, green, otherValue, 0xFF);
    }
    int32_t rgb[3];
    for (; x + 1 < width; ++x) {
        rules.Inner(x, y, rgb);
        StoreRGB<uint8_t>(target, x - shift, rgb);
    }
}

} // namespace

bool DemosaicBilinearSSE(const IImageBitmap& input, IImageBitmap& output, int32_t borderType)
{
    if (!demosaic::OutputMatches(input, output, borderType, 1))
        return false;
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    BayerOrderOf(inputType, order, bits);
    if (bits != 8 && !simd::CpuHasSSSE3())
        return false;

    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    const auto in = demosaic::InputLines(input);
    const auto out = demosaic::OutputLines(output);
    const uint32_t shift = borderType == kBorderCrop ? 1 : 0;
    // Each inner line reads the input only and writes its own output line.
    if (bits == 8) {
        const demosaic::TBilinearRules<uint8_t> rules(in, order, width, height);
        const bool wide = simd::CpuHasAVX2();
        ForEachRowBand(height - 2, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first + 1; y < end + 1; ++y)
                InnerLine(in, order, width, y, out[y - shift], shift, rules, wide);
        });
    } else {
        const demosaic::TBilinearRules<uint16_t> rules(in, order, width, height);
        ForEachRowBand(height - 2, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first + 1; y < end + 1; ++y)
                InnerLine16(in, order, width, y, out[y - shift], shift, rules);
        });
    }
    FinishDemosaicFrame(input, output, borderType, 1);
    return true;
}

} // namespace ovra
