// SSE2 path of the high-quality linear demosaic for the 8-bit Bayer orders.
//
// Eight inner pixels a step (DemosaicHQLinearBody.h), the samples at
// horizontal offsets -2 ... +2 of five lines loaded 8 bytes at a time and
// widened to 16-bit lanes. Groups cover columns 2 ... 8k+1 with
// k = (W-4) / 8, whose widest load ends at column 8k+3 <= W-1; the remaining
// columns up to W-3 take the scalar kernels one at a time. Where the
// processor has AVX2, groups of sixteen (DemosaicHQLinearAVX2.cpp) on the
// same grid go first and these take the rest. Lines are split into bands on
// the band pool, as in the scalar routine.
#include "DemosaicHQLinear.h"

#include "DemosaicBilinear.h"
#include "DemosaicHQLinearBody.h"
#include "DemosaicHQLinearRules.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include "SimdSupport.h"

namespace ovra {

namespace {

struct SLanesSSE2
{
    static constexpr uint32_t kCount = 8;
    using V = __m128i;
    static V Widen(const uint8_t* p)
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    template <int n>
    static V ShiftLeft(V a)
    {
        return _mm_slli_epi16(a, n);
    }
    template <bool Rounded>
    static V Half(V a, V b)
    {
        return Rounded ? _mm_avg_epu16(a, b) : _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    }
    static V Quotient(V numerator)
    {
        const V q = _mm_srai_epi16(numerator, 3);
        return _mm_min_epi16(_mm_max_epi16(q, _mm_setzero_si128()), _mm_set1_epi16(255));
    }
    static V EvenLanes() { return _mm_set1_epi32(0x0000FFFF); }
    static V Not(V a) { return _mm_xor_si128(a, _mm_set1_epi8(-1)); }
    static V Select(V mask, V whenSet, V whenClear) { return simd::Select(mask, whenSet, whenClear); }
    static V Zero() { return _mm_setzero_si128(); }
    static void StoreBGRA8(uint8_t* target, V blue, V green, V red)
    {
        const V b = _mm_packus_epi16(blue, blue), g = _mm_packus_epi16(green, green);
        const V r = _mm_packus_epi16(red, red);
        const V bg = _mm_unpacklo_epi8(b, g);
        const V ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(static_cast<char>(0xFF)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), _mm_unpackhi_epi16(bg, ra));
    }
};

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
    const SHQLinearLine line{u2, u1, c, d1, d2, width, evenColour == kGreen, lineColour == kRed, target, shift};
    const uint32_t x16 = simd::CpuHasAVX2() ? HQLinearGroupsAVX2(line, Rounded) : 2;
    // The groups of eight left after the wider ones, on the same grid.
    uint32_t x = HQLinearGroupsBody<SLanesSSE2, Rounded>(line, x16, (width - 4) / 8 - (x16 - 2) / 8);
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
