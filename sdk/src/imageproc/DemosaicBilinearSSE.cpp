// SSE2 path of the bilinear demosaic for 8-bit samples.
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

#include <emmintrin.h>

namespace ovra {

namespace {

inline __m128i Load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Select(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

inline void Store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Sixteen BGRA pixels from blue, green and red planes.
inline void StoreBGRA(uint8_t* target, __m128i blue, __m128i green, __m128i red)
{
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLow = _mm_unpacklo_epi8(blue, green);
    const __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i raLow = _mm_unpacklo_epi8(red, alpha);
    const __m128i raHigh = _mm_unpackhi_epi8(red, alpha);
    Store(target, _mm_unpacklo_epi16(bgLow, raLow));
    Store(target + 16, _mm_unpackhi_epi16(bgLow, raLow));
    Store(target + 32, _mm_unpacklo_epi16(bgHigh, raHigh));
    Store(target + 48, _mm_unpackhi_epi16(bgHigh, raHigh));
}

// Inner columns 1 ... W-2 of line y, written from output column x - shift.
void InnerLine(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y,
               uint8_t* target, uint32_t shift, const demosaic::TBilinearRules<uint8_t>& rules)
{
    using namespace demosaic;
    const uint8_t* up = in[y - 1];
    const uint8_t* centre = in[y];
    const uint8_t* down = in[y + 1];

    // Groups start at odd columns (1, 17, ...): lane i holds column x0 + i,
    // so the sites of even lanes have the colour of column 1.
    const int oddColour = ColourAt(order, 1, y);
    const int evenColour = ColourAt(order, 0, y);
    const int lineColour = oddColour == kGreen ? evenColour : oddColour;
    const __m128i evenLanes = _mm_set1_epi16(0x00FF);
    const __m128i nonGreen = oddColour == kGreen ? _mm_andnot_si128(evenLanes, _mm_set1_epi8(-1)) : evenLanes;

    uint32_t x = 1;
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
            StoreBGRA(pixels, otherValue, green, lineValue);
        else
            StoreBGRA(pixels, lineValue, green, otherValue);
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
    if (bits != 8)
        return false;

    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    const auto in = demosaic::InputLines(input);
    const auto out = demosaic::OutputLines(output);
    const demosaic::TBilinearRules<uint8_t> rules(in, order, width, height);
    const bool crop = borderType == kBorderCrop;
    for (uint32_t y = 1; y + 1 < height; ++y)
        InnerLine(in, order, width, y, crop ? out[y - 1] : out[y], crop ? 1 : 0, rules);
    FinishDemosaicFrame(input, output, borderType, 1);
    return true;
}

} // namespace ovra
