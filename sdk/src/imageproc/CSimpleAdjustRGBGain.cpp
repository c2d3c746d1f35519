/*
 * Scales image samples by per-channel gains in integer arithmetic. Execute copies the image when
 * all three gains are exactly 1.0 or the format is not handled; otherwise it converts the gains to
 * fixed point, bundles them with the bitmaps in an SJob and passes that to one of two row walkers.
 * One serves formats with a single sample per pixel, where the gain depends on the pixel's
 * position, the other interleaved colour, where it depends on the sample's place within the pixel.
 */
#include "CSimpleAdjustRGBGain.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "Samples16.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace ovra {

namespace {

// The product needs 64 bits, since 65535 times the largest fixed gain, 2097152, overflows 32.
// Shifting by 6 divides by 64 and rounds down: sample 200 at gain 96 (1.5) gives 19200 / 64 = 300,
// which saturates to 255 for 8-bit data.
inline uint32_t Scale(uint32_t sample, uint32_t gain, uint32_t maximum)
{
    const uint64_t value = (static_cast<uint64_t>(sample) * gain) >> 6;
    return value > maximum ? maximum : static_cast<uint32_t>(value);
}

// One line of single-sample pixels from pixel `from` on, gains alternating
// by pixel parity (even, odd).
void ScaleLinePlain(const uint8_t* src, uint8_t* dst, uint32_t from, uint32_t w, uint32_t bytesPerSample,
                    const uint32_t gains[2])
{
    for (uint32_t x = from; x < w; ++x) {
        // Parity comes from the absolute x, not the distance from `from`, so a tail after the
        // vector part keeps the right gains.
        const uint32_t g = gains[x & 1];
        if (bytesPerSample == 1)
            dst[x] = static_cast<uint8_t>(Scale(src[x], g, 255));
        else
            Store16(dst + 2 * x, Scale(Load16(src + 2 * x), g, 65535));
    }
}

// Eight 8-bit samples per step: widened to 16 bits, multiplied keeping the
// low 16 bits (exact while gain <= 249), shifted logically (the products
// exceed the signed range) and packed with saturation to 255.
uint32_t ScaleLine8SSE(const uint8_t* src, uint8_t* dst, uint32_t w, const uint32_t gains[2])
{
    // Even lanes hold the even-pixel gain and odd lanes the odd one; this matches the pixels
    // because x starts at 0 and advances by 8.
    const __m128i gain = _mm_setr_epi16(static_cast<short>(gains[0]), static_cast<short>(gains[1]),
                                        static_cast<short>(gains[0]), static_cast<short>(gains[1]),
                                        static_cast<short>(gains[0]), static_cast<short>(gains[1]),
                                        static_cast<short>(gains[0]), static_cast<short>(gains[1]));
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x));
        const __m128i wide = _mm_unpacklo_epi8(bytes, zero);
        // At the limit, 255 * 249 = 63495 still fits an unsigned lane; shifted it is 992, which
        // the signed-input pack reads as positive and saturates to 255.
        const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(wide, gain), 6);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(scaled, zero));
    }
    // The count of pixels done, a multiple of 8; the caller must finish the remaining 0 to 7.
    return x;
}

// Two 4-byte pixels per step; the fourth byte is multiplied by 64 and so
// keeps its value. A last odd pixel is done alike in scalar code.
void ScaleLineQuadSSE(const uint8_t* src, uint8_t* dst, uint32_t w, const uint32_t order[3])
{
    // The gains in `order` follow the samples' order in memory, so the same code serves RGBA and
    // BGRA.
    const short g0 = static_cast<short>(order[0]), g1 = static_cast<short>(order[1]);
    const short g2 = static_cast<short>(order[2]);
    const __m128i gain = _mm_setr_epi16(g0, g1, g2, 64, g0, g1, g2, 64);
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 2 <= w; x += 2) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i wide = _mm_unpacklo_epi8(bytes, zero);
        const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(wide, gain), 6);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_packus_epi16(scaled, zero));
    }
    if (x < w) {
        for (uint32_t k = 0; k < 3; ++k)
            dst[4 * x + k] = static_cast<uint8_t>(Scale(src[4 * x + k], order[k], 255));
        dst[4 * x + 3] = src[4 * x + 3];
    }
}

// What both row walkers need for one run. The bitmaps are borrowed, and their buffers must already
// hold w by h pixels, because the walkers index rows without checking.
struct SJob
{
    const IImageBitmap* in;
    IImageBitmap* out;
    uint32_t w;
    uint32_t h;
    uint32_t gain[3]; // fixed point, by channel
    // When set, the gains must already be limited to kSSEMaxGain, or the 16-bit products of the
    // vector code would wrap.
    bool sse;
};

// A null `order` means mono: both parities then take the red gain, and the green and blue gains
// have no effect.
void RunSingleSample(const SJob& job, uint32_t bytesPerSample, const BayerOrder* order)
{
    for (uint32_t y = 0; y < job.h; ++y) {
        uint32_t gains[2] = {job.gain[kRed], job.gain[kRed]};
        if (order) {
            // Columns 0 and 1 settle the whole row because the Bayer pattern repeats every two
            // pixels; the next row holds other colours, so the pair is rebuilt for each y.
            for (uint32_t x = 0; x < 2; ++x) {
                const BayerColour colour = BayerColourAt(*order, x, y);
                gains[x] = job.gain[colour == BayerColour::Red ? kRed : colour == BayerColour::Green ? kGreen : kBlue];
            }
        }
        const uint8_t* src = job.in->GetRawData(y);
        uint8_t* dst = job.out->GetRawData(y);
        // The vector step is an even number of pixels, so parity holds.
        const uint32_t done = job.sse && bytesPerSample == 1 ? ScaleLine8SSE(src, dst, job.w, gains) : 0;
        ScaleLinePlain(src, dst, done, job.w, bytesPerSample, gains);
    }
}

void RunInterleaved(const SJob& job, bool bgr, uint32_t bytesPerPixel, uint32_t bytesPerSample)
{
    // Gains rearranged to memory order. With red 2.0, green 1.0 and blue 0.5, an RGB image gets
    // {128, 64, 32} and a BGR image {32, 64, 128}.
    const uint32_t order[3] = {job.gain[bgr ? kBlue : kRed], job.gain[kGreen], job.gain[bgr ? kRed : kBlue]};
    for (uint32_t y = 0; y < job.h; ++y) {
        const uint8_t* src = job.in->GetRawData(y);
        uint8_t* dst = job.out->GetRawData(y);
        // Only 4-byte pixels have a vector path; 3-byte and 6-byte pixels use the scalar loop even
        // when `sse` is set.
        if (job.sse && bytesPerPixel == 4) {
            ScaleLineQuadSSE(src, dst, job.w, order);
            continue;
        }
        for (uint32_t x = 0; x < job.w; ++x) {
            const uint8_t* s = src + x * bytesPerPixel;
            uint8_t* d = dst + x * bytesPerPixel;
            for (uint32_t k = 0; k < 3; ++k) {
                if (bytesPerSample == 1)
                    d[k] = static_cast<uint8_t>(Scale(s[k], order[k], 255));
                else
                    Store16(d + 2 * k, Scale(Load16(s + 2 * k), order[k], 65535));
            }
            if (bytesPerPixel == 4)
                d[3] = 255;
        }
    }
}

} // namespace

CSimpleAdjustRGBGain::CSimpleAdjustRGBGain()
    : TAlgorithmWithSets<CSimpleAdjustRGBGainParams>("SimpleAdjustRGBGain", "SimpleAdjustRGBGain", 5, nullptr)
{}

// Truncation makes 1.5 into 96 and 3.9 (249.6) into 249, while gains below 1/64 become 0 and
// blacken the channel.
uint32_t CSimpleAdjustRGBGain::FixedGain(double gain)
{
    constexpr double kMaxGain = 32768.0; // 2^15: gain * 64 * 65535 stays far inside 64 bits
    // NaN and negative gains give 0 (a negative product clamps to 0 anyway).
    if (!(gain > 0.0))
        return 0;
    if (gain > kMaxGain)
        gain = kMaxGain;
    return static_cast<uint32_t>(std::trunc(gain * 64.0));
}

bool CSimpleAdjustRGBGain::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    // Null parameters and a set of another class both end up as null here and fail the call.
    const auto* set = dynamic_cast<const CSimpleAdjustRGBGainParams*>(params);
    if (!set || !input || !output)
        return false;
    const double gains[3] = {set->GetRedGain(), set->GetGreenGain(), set->GetBlueGain()};
    if (gains[0] == 1.0 && gains[1] == 1.0 && gains[2] == 1.0)
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);

    using namespace PixelFormat;
    const SBitmapGeometry geometry = GeometryOf(*input);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    const bool bayer = BayerOrderOf(geometry.pixelType, order, bits);
    const bool known = bayer || geometry.pixelType == Mono8 || geometry.pixelType == Mono16 ||
                       geometry.pixelType == RGB8Packed || geometry.pixelType == BGR8Packed ||
                       geometry.pixelType == RGBA8Packed || geometry.pixelType == BGRA8Packed ||
                       geometry.pixelType == RGB16Packed;
    if (!known) {
        // Not a failure: the image passes through unchanged.
        PassThroughCopier().Execute(input, output, nullptr, nullptr);
        return true;
    }
    // Both checks must pass before a walker runs, since the walkers take row pointers and sizes on
    // trust.
    if (!InputFits(input) || !PrepareOutput(output, geometry))
        return false;

    SJob job{input, output, geometry.sizeX, geometry.sizeY, {0, 0, 0}, Lanes() != simd::ELanes::Scalar};
    for (int c = 0; c < 3; ++c) {
        double gain = gains[c];
        // The limit follows the switch, not the format, so 16-bit images are limited too although
        // their loops are scalar. A NaN fails this comparison and becomes 0 in FixedGain.
        if (job.sse && gain > kSSEMaxGain)
            gain = kSSEMaxGain;
        job.gain[c] = FixedGain(gain);
    }
    if (bayer) {
        RunSingleSample(job, bits / 8, &order);
        return true;
    }
    // No default case is needed: apart from Bayer, handled above, `known` admits exactly these
    // seven formats.
    switch (geometry.pixelType) {
    case Mono8: RunSingleSample(job, 1, nullptr); break;
    case Mono16: RunSingleSample(job, 2, nullptr); break;
    case RGB8Packed: RunInterleaved(job, false, 3, 1); break;
    case BGR8Packed: RunInterleaved(job, true, 3, 1); break;
    case RGBA8Packed: RunInterleaved(job, false, 4, 1); break;
    case BGRA8Packed: RunInterleaved(job, true, 4, 1); break;
    case RGB16Packed: RunInterleaved(job, false, 6, 2); break;
    }
    return true;
}

} // namespace ovra
