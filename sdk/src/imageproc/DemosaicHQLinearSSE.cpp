// SSE2 path of the high-quality linear demosaic for the 8-bit Bayer orders.
//
// Eight inner pixels a step: the samples at horizontal offsets -2 ... +2 of
// five lines are loaded 8 bytes at a time and widened to 16-bit lanes. Every
// kernel value lies in -1530 ... 3570, so signed 16-bit lanes hold it; the
// halved terms are sums of samples (0 ... 3060, never negative): the rounded
// half of BayerGR8/RG8 is _mm_avg_epu16 (exactly (a + b + 1) >> 1), the
// floored half of GB8/BG8 a logical shift of the sum. Division
// by 8 toward zero followed by the clamp equals an arithmetic shift followed
// by the unsigned saturating pack: negative numerators give 0 either way.
// Groups cover columns 2 ... 8k+1 with k = (W-4) / 8, whose widest load ends
// at column 8k+3 <= W-1; the remaining columns up to W-3 take the scalar
// kernels one at a time. Where the processor has AVX2, groups of sixteen
// (DemosaicHQLinearAVX2.cpp) go first and these take the rest. Lines are split into bands on the band pool, as in
// the scalar routine.
#include "DemosaicHQLinear.h"

#include "DemosaicBilinear.h"
#include "DemosaicHQLinearGroups.h"
#include "DemosaicHQLinearRules.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include "SimdSupport.h"

namespace ovra {

namespace {

inline __m128i Widen(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

using simd::Select;

// Half of a + b (both sums of samples): rounded up or floored.
template <bool Rounded>
inline __m128i Half(__m128i a, __m128i b)
{
    if (Rounded)
        return _mm_avg_epu16(a, b);
    return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
}

// Numerator / 8 toward zero, clamped to 0 ... 255, in the low 8 bytes.
inline __m128i Quotient(__m128i numerator)
{
    const __m128i q = _mm_srai_epi16(numerator, 3);
    return _mm_packus_epi16(q, q);
}

inline void StoreBGRA8(uint8_t* target, __m128i blue, __m128i green, __m128i red)
{
    const __m128i bg = _mm_unpacklo_epi8(blue, green);
    const __m128i ra = _mm_unpacklo_epi8(red, _mm_set1_epi8(static_cast<char>(0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), _mm_unpackhi_epi16(bg, ra));
}

template <bool Rounded>
void InnerLine(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y, uint8_t* target,
               uint32_t shift, const demosaic::THQLinearRules<uint8_t, Rounded>& rules)
{
    using namespace demosaic;
    const uint8_t* u2 = in[y - 2];
    const uint8_t* u1 = in[y - 1];
    const uint8_t* c = in[y];
    const uint8_t* d1 = in[y + 1];
    const uint8_t* d2 = in[y + 2];

    // Groups start at even columns: even lanes have the colour of column 0.
    const int evenColour = ColourAt(order, 0, y);
    const int oddColour = ColourAt(order, 1, y);
    const int lineColour = evenColour == kGreen ? oddColour : evenColour;
    const __m128i evenLanes = _mm_set1_epi16(0x00FF);
    const __m128i nonGreen = evenColour == kGreen ? _mm_andnot_si128(evenLanes, _mm_set1_epi8(-1)) : evenLanes;
    const __m128i zero = _mm_setzero_si128();

    uint32_t x = 2;
    if (simd::CpuHasAVX2()) {
        const SHQLinearLine line{u2, u1, c, d1, d2, width, evenColour == kGreen, lineColour == kRed, target, shift};
        x = HQLinearGroupsAVX2(line, Rounded);
    }
    // The groups of eight left after the wider ones, on the same grid.
    const uint32_t groups = (width - 4) / 8 - (x - 2) / 8;
    for (uint32_t g = 0; g < groups; ++g, x += 8) {
        const __m128i p = Widen(c + x);
        const __m128i l = Widen(c + x - 1);
        const __m128i r = Widen(c + x + 1);
        const __m128i l2 = Widen(c + x - 2);
        const __m128i r2 = Widen(c + x + 2);
        const __m128i u = Widen(u1 + x);
        const __m128i d = Widen(d1 + x);
        const __m128i up2 = Widen(u2 + x);
        const __m128i dn2 = Widen(d2 + x);
        const __m128i diagonal = _mm_add_epi16(_mm_add_epi16(Widen(u1 + x - 1), Widen(u1 + x + 1)),
                                               _mm_add_epi16(Widen(d1 + x - 1), Widen(d1 + x + 1)));
        const __m128i p4 = _mm_slli_epi16(p, 2);
        const __m128i p5 = _mm_add_epi16(p4, p);
        const __m128i horizontal = _mm_add_epi16(l, r);
        const __m128i vertical = _mm_add_epi16(u, d);
        const __m128i distance2 = _mm_add_epi16(_mm_add_epi16(l2, r2), _mm_add_epi16(up2, dn2));

        // Green site: colour of the horizontal and of the vertical neighbours.
        __m128i kH = _mm_add_epi16(_mm_add_epi16(p5, _mm_slli_epi16(horizontal, 2)), Half<Rounded>(up2, dn2));
        kH = _mm_sub_epi16(kH, _mm_add_epi16(_mm_add_epi16(l2, r2), diagonal));
        __m128i kV = _mm_add_epi16(_mm_add_epi16(p5, _mm_slli_epi16(vertical, 2)), Half<Rounded>(l2, r2));
        kV = _mm_sub_epi16(kV, _mm_add_epi16(_mm_add_epi16(up2, dn2), diagonal));
        // Red or blue site: green, and the other of red and blue.
        const __m128i kG = _mm_sub_epi16(_mm_add_epi16(p4, _mm_slli_epi16(_mm_add_epi16(horizontal, vertical), 1)),
                                         distance2);
        const __m128i distance2x3 = _mm_add_epi16(_mm_slli_epi16(distance2, 1), distance2);
        const __m128i kD = _mm_sub_epi16(
            _mm_add_epi16(_mm_add_epi16(p4, _mm_slli_epi16(p, 1)), _mm_slli_epi16(diagonal, 1)),
            Half<Rounded>(distance2x3, zero));

        const __m128i own = _mm_packus_epi16(p, p);
        const __m128i lineValue = Select(nonGreen, own, Quotient(kH));
        const __m128i green = Select(nonGreen, Quotient(kG), own);
        const __m128i otherValue = Select(nonGreen, Quotient(kD), Quotient(kV));
        uint8_t* pixels = target + static_cast<size_t>(x - shift) * 4;
        if (lineColour == kRed)
            StoreBGRA8(pixels, otherValue, green, lineValue);
        else
            StoreBGRA8(pixels, lineValue, green, otherValue);
    }
    int32_t rgb[3];
    for (; x + 2 < width; ++x) {
        rules.Inner(x, y, rgb);
        StoreRGB<uint8_t>(target, x - shift, rgb);
    }
}

template <bool Rounded>
void InnerLines(const IImageBitmap& input, IImageBitmap& output, BayerOrder order, int32_t borderType)
{
    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    if (width < 5 || height < 5)
        return;
    const auto in = demosaic::InputLines(input);
    const auto out = demosaic::OutputLines(output);
    const demosaic::THQLinearRules<uint8_t, Rounded> rules(in, order);
    const uint32_t shift = borderType == kBorderCrop ? 2 : 0;
    // Each inner line reads the input only and writes its own output line.
    ForEachRowBand(height - 4, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first + 2; y < end + 2; ++y)
            InnerLine<Rounded>(in, order, width, y, out[y - shift], shift, rules);
    });
}

} // namespace

bool DemosaicHQLinearSSE(const IImageBitmap& input, IImageBitmap& output, int32_t borderType)
{
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (!BayerOrderOf(inputType, order, bits) || bits != 8)
        return false;
    if (!demosaic::OutputMatches(input, output, borderType, 2))
        return false;
    if (order == BayerOrder::GR || order == BayerOrder::RG)
        InnerLines<true>(input, output, order, borderType);
    else
        InnerLines<false>(input, output, order, borderType);
    FinishDemosaicFrame(input, output, borderType, 2);
    return true;
}

} // namespace ovra
