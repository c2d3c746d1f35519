#include "CKQFDemosaic.h"

#include "BayerSites.h"
#include "CDemosaicParams.h"
#include "DemosaicSupport.h"
#include "DemosaicVectorLines.h"
#include "RowBands.h"
#include "SimdSupport.h"

namespace ovra {

namespace {

using namespace demosaic;

constexpr uint8_t kKQFAlpha = 0;
constexpr int32_t kKQFBlack = 1;
constexpr int32_t kKQFCrop = 2;

// Only the low byte of the border type counts (259 is 3).
int32_t KQFBorder(int32_t borderType)
{
    return borderType & 0xFF;
}

// One inner site (x, y) of the bilinear routine, n and s the lines above and below.
inline void KQFBilinearSite(const uint8_t* n, const uint8_t* c, const uint8_t* s, BayerOrder order, uint32_t x,
                            uint32_t y, uint8_t* target, uint32_t shift)
{
    int32_t rgb[3];
    const int colour = ColourAt(order, x, y);
    rgb[colour] = c[x];
    if (colour == kGreen) {
        rgb[ColourAt(order, x + 1, y)] = (c[x - 1] + c[x + 1]) >> 1;
        rgb[ColourAt(order, x, y + 1)] = (n[x] + s[x]) >> 1;
    } else {
        rgb[kGreen] = (n[x] + s[x] + c[x - 1] + c[x + 1]) >> 2;
        rgb[2 - colour] = (n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1]) >> 2;
    }
    StoreRGB<uint8_t>(target, x - shift, rgb, kKQFAlpha);
}

// Interior lines [first, end) of the bilinear routine, columns 1 ... w-2;
// lines 1 ... h-2 in all.
void KQFBilinearInterior(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                         uint32_t w, uint32_t first, uint32_t end, uint32_t shift)
{
    for (uint32_t y = first; y < end; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x)
            KQFBilinearSite(in[y - 1], in[y], in[y + 1], order, x, y, out[y - shift], shift);
}

// (a + b) >> 1 per byte: the rounded mean less the dropped half.
inline __m128i HalfSum(__m128i a, __m128i b)
{
    const __m128i one = _mm_set1_epi8(1);
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
}

// (a + b + c + d) >> 2 per byte. With h1 = (a + b) >> 1 and h2 = (c + d) >> 1
// it is (h1 + h2 + 1) >> 1 when both pair sums are odd, else (h1 + h2) >> 1.
inline __m128i QuarterSum(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i h1 = HalfSum(a, b);
    const __m128i h2 = HalfSum(c, d);
    const __m128i bothOdd = _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    return _mm_sub_epi8(_mm_avg_epu8(h1, h2), _mm_andnot_si128(bothOdd, _mm_and_si128(_mm_xor_si128(h1, h2), one)));
}

// SSE2 twin of KQFBilinearInterior, equal in every pixel: sixteen sites a
// step, laid out as in the Simple bilinear demosaic's vector path; a group
// runs while its last load ends inside the line, the rest takes the scalar
// rule.
void KQFBilinearInteriorSSE2(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                             uint32_t w, uint32_t first, uint32_t end, uint32_t shift)
{
    using simd::Load;
    using simd::Select;
    simd::NoteLanes(simd::ELanes::SSE2);
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* n = in[y - 1];
        const uint8_t* c = in[y];
        const uint8_t* s = in[y + 1];
        uint8_t* target = out[y - shift];
        const SVectorLine lanes = VectorLineOf(order, y, _mm_set1_epi16(0x00FF));
        const __m128i nonGreen = lanes.nonGreen;
        uint32_t x = 1;
        for (; x + 17 <= w; x += 16) {
            const __m128i left = Load(c + x - 1);
            const __m128i right = Load(c + x + 1);
            const __m128i up = Load(n + x);
            const __m128i down = Load(s + x);
            const __m128i own = Load(c + x);
            const __m128i cross = QuarterSum(up, down, left, right);
            const __m128i diagonal = QuarterSum(Load(n + x - 1), Load(n + x + 1), Load(s + x - 1), Load(s + x + 1));
            const __m128i lineValue = Select(nonGreen, own, HalfSum(left, right));
            const __m128i green = Select(nonGreen, cross, own);
            const __m128i otherValue = Select(nonGreen, diagonal, HalfSum(up, down));
            uint8_t* pixels = target + static_cast<size_t>(x - shift) * 4;
            if (lanes.lineColour == kRed)
                simd::StoreBGRA(pixels, otherValue, green, lineValue, kKQFAlpha);
            else
                simd::StoreBGRA(pixels, lineValue, green, otherValue, kKQFAlpha);
        }
        for (; x + 1 < w; ++x)
            KQFBilinearSite(n, c, s, order, x, y, target, shift);
    }
}

// Weighted sum / 16, rounding down also for negative sums, clamped.
inline int32_t Sixteenth(int32_t sum)
{
    return Clamp(sum >> 4, 255);
}

// Interior lines [first, end) of the HQ routine, columns 2 ... w-3; lines
// 2 ... h-3 in all.
void KQFHQLinearInterior(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                         uint32_t w, uint32_t first, uint32_t end, uint32_t shift)
{
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* n2 = in[y - 2];
        const uint8_t* n = in[y - 1];
        const uint8_t* c = in[y];
        const uint8_t* s = in[y + 1];
        const uint8_t* s2 = in[y + 2];
        uint8_t* target = out[y - shift];
        for (uint32_t x = 2; x + 2 < w; ++x) {
            const int32_t p = c[x];
            const int32_t cross = n[x] + s[x] + c[x - 1] + c[x + 1];
            const int32_t cross2 = n2[x] + s2[x] + c[x - 2] + c[x + 2];
            const int32_t diagonal = n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1];
            int32_t rgb[3];
            const int colour = ColourAt(order, x, y);
            rgb[colour] = p;
            if (colour == kGreen) {
                const int32_t horizontal2 = c[x - 2] + c[x + 2];
                const int32_t vertical2 = n2[x] + s2[x];
                rgb[ColourAt(order, x + 1, y)] = Sixteenth(10 * p + 8 * (c[x - 1] + c[x + 1]) - 2 * horizontal2 +
                                                           vertical2 - 2 * diagonal);
                rgb[ColourAt(order, x, y + 1)] = Sixteenth(10 * p + 8 * (n[x] + s[x]) - 2 * vertical2 + horizontal2 -
                                                           2 * diagonal);
            } else {
                rgb[kGreen] = Sixteenth(8 * p + 4 * cross - 2 * cross2);
                rgb[2 - colour] = Sixteenth(12 * p + 4 * diagonal - 3 * cross2);
            }
            StoreRGB<uint8_t>(target, x - shift, rgb, kKQFAlpha);
        }
    }
}

// The frame of width n by border type: black, raw colour, or nothing for a
// crop. Clipped to the image however small it is.
void KQFFrame(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order, uint32_t w,
              uint32_t h, uint32_t n, int32_t border)
{
    if (border == kKQFCrop)
        return;
    if (border == kKQFBlack) {
        ForEachFrameSpan(w, h, n, [&](uint32_t y, uint32_t x0, uint32_t x1) {
            std::memset(out[y] + static_cast<size_t>(x0) * 4, 0, static_cast<size_t>(x1 - x0) * 4);
        });
        return;
    }
    PlaceSites<uint8_t>(in, out, order, w, h, n, kKQFAlpha);
}

using FInterior = void (*)(const std::vector<const uint8_t*>&, const std::vector<uint8_t*>&, BayerOrder, uint32_t,
                           uint32_t, uint32_t, uint32_t);

// The interior's lines frame ... h-frame-1 in bands: each reads the input
// only and writes its own output line.
void KQFInteriorInBands(FInterior interior, const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out,
                        const SBayerJob& job, uint32_t frame, uint32_t shift)
{
    if (job.height <= 2 * frame)
        return;
    ForEachRowBand(job.height - 2 * frame, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        interior(in, out, job.order, job.width, first + frame, end + frame, shift);
    });
}

bool ExecuteKQF(const IImageBitmap* input, IImageBitmap* output, const IParams* params, uint32_t frame,
                FInterior interior)
{
    const CDemosaicParams* set = params ? dynamic_cast<const CDemosaicParams*>(params) : nullptr;
    if (!set)
        return false;
    const int32_t border = KQFBorder(set->GetBorderType());
    SBayerShape shape;
    shape.minSizeExclusive = 0;
    shape.crops = border == kKQFCrop;
    shape.cropMargin = frame;
    shape.accepts16 = false;
    return ExecuteBayer(input, output, border, shape, [&](const SBayerJob& job) {
        const auto in = InputLines(*job.input);
        const auto out = OutputLines(*job.output);
        KQFInteriorInBands(interior, in, out, job, frame, border == kKQFCrop ? frame : 0);
        KQFFrame(in, out, job.order, job.width, job.height, frame, border);
        return true;
    });
}

} // namespace

CKQFDemosaicBase::CKQFDemosaicBase(const std::string& name, const std::string& description)
    : CAlgorithm(name, description, 4, nullptr)
{}

bool CKQFDemosaicBase::CreateParams(IParams** params)
{
    return CreateDemosaicParams(params);
}

bool CKQFDemosaicBase::DestroyParams(IParams* params)
{
    delete params;
    return true;
}

CKQFDemosaicBilinear::CKQFDemosaicBilinear() : CKQFDemosaicBase("kqfdemosaicbilinear", "KQFDemosaicBilinear")
{}

bool CKQFDemosaicBilinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return ExecuteKQF(input, output, params, 1,
                      Lanes() != simd::ELanes::Scalar ? KQFBilinearInteriorSSE2 : KQFBilinearInterior);
}

CKQFDemosaicHQLinear::CKQFDemosaicHQLinear() : CKQFDemosaicBase("kqfdemosaichqlinear", "KQFDemosaicHQLinear")
{}

bool CKQFDemosaicHQLinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return ExecuteKQF(input, output, params, 2, KQFHQLinearInterior);
}

CKQFDemosaicRawColor::CKQFDemosaicRawColor() : CKQFDemosaicBase("kqfdemosaicrawcolor", "KQFDemosaicRawColor")
{}

bool CKQFDemosaicRawColor::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams*, IResults*)
{
    SBayerShape shape;
    shape.minSizeExclusive = 0;
    shape.accepts16 = false;
    return ExecuteBayer(input, output, 0, shape,
                        [](const SBayerJob& job) { return PlaceBayerSites(*job.input, *job.output, 0, 255); });
}

} // namespace ovra
