/*
 * Turns a Bayer image into BGRA8 or RGB16 by bilinear interpolation, over the whole image or over
 * its frame only. DemosaicBilinear checks both bitmaps first, then picks one of two paths. The
 * vector path computes the inner lines in bands and leaves the outermost pixels to
 * FinishDemosaicFrame; the scalar path covers every site itself and needs that call only for
 * painted borders. For interpolated borders FinishDemosaicFrame calls DemosaicBilinear back with
 * scalar lanes, so the two do not recurse further.
 */
#include "DemosaicBilinear.h"

#include "BayerSites.h"
#include "CPaintBorder.h"
#include "DemosaicBilinearLanes.h"
#include "DemosaicBilinearRules.h"
#include "RowBands.h"
#include "SimdSupport.h"

namespace ovra {

namespace demosaic {

bool ExpectedOutput(const IImageBitmap& input, int32_t borderType, uint32_t margin, uint32_t& type, uint32_t& width,
                    uint32_t& height)
{
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (!BayerOrderOf(inputType, order, bits))
        return false;
    const uint32_t cut = borderType == kBorderCrop ? 2 * margin : 0;
    // Testing against the cut first keeps the unsigned subtractions below from wrapping: with
    // margin 2 a cropped width of 4 is refused and 5 gives 1. The minimum of 3 guarantees at least
    // one inner site.
    if (input.GetSizeX() < 3 || input.GetSizeY() < 3 || input.GetSizeX() <= cut || input.GetSizeY() <= cut)
        return false;
    type = bits == 8 ? PixelFormat::BGRA8Packed : PixelFormat::RGB16Packed;
    width = input.GetSizeX() - cut;
    height = input.GetSizeY() - cut;
    return true;
}

// An input that ExpectedOutput refuses counts as a mismatch too, so one call guards both bitmaps.
bool OutputMatches(const IImageBitmap& input, const IImageBitmap& output, int32_t borderType, uint32_t margin)
{
    uint32_t type = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!ExpectedOutput(input, borderType, margin, type, width, height))
        return false;
    uint32_t outputType = 0;
    output.GetPixelType(outputType);
    return outputType == type && output.GetSizeX() == width && output.GetSizeY() == height;
}

namespace {

template <typename T>
void Bilinear(const IImageBitmap& input, IImageBitmap& output, BayerOrder order, int32_t borderType,
              uint32_t borderWidth)
{
    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    const auto in = InputLines(input);
    const auto out = OutputLines(output);
    const TBilinearRules<T> rules(in, order, width, height);
    int32_t rgb[3];

    // Site (1, 1) lands on output (0, 0). Only inner sites are visited, so the mirroring rules are
    // not needed.
    if (borderType == kBorderCrop) {
        for (uint32_t y = 1; y + 1 < height; ++y) {
            for (uint32_t x = 1; x + 1 < width; ++x) {
                rules.Inner(x, y, rgb);
                StoreRGB<T>(out[y - 1], x - 1, rgb);
            }
        }
        return;
    }
    // A frame wider than one pixel also holds sites with all their neighbours; Any passes those on
    // to Inner.
    if (borderWidth > 0) {
        ForEachFrameSpan(width, height, borderWidth, [&](uint32_t y, uint32_t x0, uint32_t x1) {
            for (uint32_t x = x0; x < x1; ++x) {
                rules.Any(x, y, rgb);
                StoreRGB<T>(out[y], x, rgb);
            }
        });
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const bool edgeLine = y == 0 || y + 1 == height;
        for (uint32_t x = 0; x < width; ++x) {
            if (edgeLine || x == 0 || x + 1 == width)
                rules.Any(x, y, rgb);
            else
                rules.Inner(x, y, rgb);
            StoreRGB<T>(out[y], x, rgb);
        }
    }
}

// Inner line y up to `lanes`: the widest kernel first, the next from where
// it stopped, the scalar rules for the columns left.
template <typename T>
void VectorInnerLine(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y,
                     uint8_t* target, uint32_t shift, const TBilinearRules<T>& rules, simd::ELanes lanes)
{
    // Green alternates with one other colour along a line, so column 1 settles every odd column.
    // Vector groups start at column 1, which puts odd columns on even lanes.
    const bool nonGreenOdd = ColourAt(order, 1, y) != kGreen;
    // Column 0 or 1, whichever is not green, gives the line's other colour.
    const bool redLine = ColourAt(order, nonGreenOdd ? 1 : 0, y) == kRed;
    const SBilinearLine line{in[y - 1], in[y], in[y + 1], width, nonGreenOdd, redLine, shift};
    uint32_t x = 1;
    if constexpr (sizeof(T) == 1) {
        // This kernel returns 1 for lines under 34 samples, and the 16-pixel kernel then takes the
        // whole line. At width 30 that one writes columns 1 to 16, and the scalar loop does 17 to
        // 28.
        if (lanes >= simd::ELanes::AVX2) {
            simd::NoteLanes(simd::ELanes::AVX2);
            x = BilinearInnerBGRA8AVX2(line, target);
        }
        simd::NoteLanes(simd::ELanes::SSE2);
        x = BilinearInnerBGRA8SSE2(line, target, x);
    } else {
        // 16-bit samples have an SSSE3 form only.
        simd::NoteLanes(simd::ELanes::SSE2);
        x = BilinearInnerRGB16SSSE3(line, target);
    }
    int32_t rgb[3];
    for (; x + 1 < width; ++x) {
        rules.Inner(x, y, rgb);
        StoreRGB<T>(target, x - shift, rgb);
    }
}

// The inner lines by the vector kernels, each line reading the input only
// and writing its own output line, so bands of lines run on the band pool.
template <typename T>
void VectorInner(const IImageBitmap& input, IImageBitmap& output, BayerOrder order, int32_t borderType,
                 simd::ELanes lanes)
{
    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    const auto in = InputLines(input);
    const auto out = OutputLines(output);
    const uint32_t shift = borderType == kBorderCrop ? 1 : 0;
    const TBilinearRules<T> rules(in, order, width, height);
    ForEachRowBand(height - 2, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first + 1; y < end + 1; ++y)
            VectorInnerLine<T>(in, order, width, y, out[y - shift], shift, rules, lanes);
    });
}

} // namespace
} // namespace demosaic

void FinishDemosaicFrame(const IImageBitmap& input, IImageBitmap& output, int32_t borderType, uint32_t n)
{
    uint32_t outputType = 0;
    output.GetPixelType(outputType);
    switch (borderType) {
    case kBorderCrop: return;
    case kBorderBlack:
        if (outputType == PixelFormat::BGRA8Packed)
            CPaintBorder::PaintBorder8(&output, n, 0xFF000000u);
        else
            CPaintBorder::PaintBorder16(&output, n, 0, 0, 0);
        return;
    case kBorderColorized: PlaceBayerSites(input, output, n); return;
    // Passing n as the border width limits this call to the frame, so the finished interior
    // survives.
    default: DemosaicBilinear(input, output, kBorderInterpolated, n); return;
    }
}

bool DemosaicBilinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType, uint32_t borderWidth,
                      simd::ELanes lanes)
{
    // The frame-only mode exists only together with the interpolated border.
    if (borderType != kBorderInterpolated)
        borderWidth = 0;
    if (!demosaic::OutputMatches(input, output, borderType, 1))
        return false;
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    BayerOrderOf(inputType, order, bits);
    if (bits != 8 && !simd::CpuHasSSSE3())
        lanes = simd::ELanes::Scalar;
    // Frame-only calls must stay off the vector path, which would overwrite the interior.
    if (lanes != simd::ELanes::Scalar && borderWidth == 0) {
        if (bits == 8)
            demosaic::VectorInner<uint8_t>(input, output, order, borderType, lanes);
        else
            demosaic::VectorInner<uint16_t>(input, output, order, borderType, lanes);
        FinishDemosaicFrame(input, output, borderType, 1);
        return true;
    }
    if (bits == 8)
        demosaic::Bilinear<uint8_t>(input, output, order, borderType, borderWidth);
    else
        demosaic::Bilinear<uint16_t>(input, output, order, borderType, borderWidth);
    // The scalar pass has already written interpolated edges, so only the black and raw-colour
    // borders have to replace them.
    if (borderWidth == 0 && (borderType == kBorderBlack || borderType == kBorderColorized))
        FinishDemosaicFrame(input, output, borderType, 1);
    return true;
}

} // namespace ovra
