#include "DemosaicHQLinear.h"

#include "DemosaicBilinear.h"
#include "DemosaicHQLinearLanes.h"
#include "DemosaicHQLinearRules.h"
#include "RowBands.h"

namespace ovra {

namespace {

// The vector groups of 8-bit line y up to `lanes`, widest first, on one
// grid; returns the first column they left to the scalar kernels. Groups
// start at even columns: their even lanes have the colour of column 0.
uint32_t VectorGroups(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t y,
                      uint8_t* target, uint32_t shift, bool rounded, simd::ELanes lanes)
{
    if (lanes == simd::ELanes::Scalar || width < 5)
        return 2;
    const bool evenGreen = demosaic::ColourAt(order, 0, y) == kGreen;
    const bool redLine = demosaic::ColourAt(order, evenGreen ? 1 : 0, y) == kRed;
    const demosaic::SHQLinearLine line{in[y - 2], in[y - 1], in[y],   in[y + 1], in[y + 2],
                                       width,     evenGreen, redLine, target,    shift};
    uint32_t x = 2;
    if (lanes >= simd::ELanes::AVX2) {
        simd::NoteLanes(simd::ELanes::AVX2);
        x = demosaic::HQLinearGroupsAVX2(line, rounded);
    }
    simd::NoteLanes(simd::ELanes::SSE2);
    return demosaic::HQLinearGroupsSSE2(line, x, rounded);
}

template <typename T, bool Rounded>
void HQLinearInner(const IImageBitmap& input, IImageBitmap& output, BayerOrder order, int32_t borderType,
                   simd::ELanes lanes)
{
    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    const auto in = demosaic::InputLines(input);
    const auto out = demosaic::OutputLines(output);
    const demosaic::THQLinearRules<T, Rounded> rules(in, order);
    const uint32_t shift = borderType == kBorderCrop ? 2 : 0;
    // Each inner line reads the input only and writes its own output line:
    // bands of lines run on threads of their own with the same result.
    const uint32_t innerLines = height > 4 ? height - 4 : 0;
    ForEachRowBand(innerLines, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        int32_t rgb[3];
        for (uint32_t y = first + 2; y < end + 2; ++y) {
            uint32_t x = 2;
            if constexpr (sizeof(T) == 1)
                x = VectorGroups(in, order, width, y, out[y - shift], shift, Rounded, lanes);
            for (; x + 2 < width; ++x) {
                rules.Inner(x, y, rgb);
                demosaic::StoreRGB<T>(out[y - shift], x - shift, rgb);
            }
        }
    });
}

} // namespace

bool DemosaicHQLinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType, simd::ELanes lanes)
{
    if (!demosaic::OutputMatches(input, output, borderType, 2))
        return false;
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    BayerOrderOf(inputType, order, bits);
    if (bits == 16)
        HQLinearInner<uint16_t, false>(input, output, order, borderType, lanes);
    else if (order == BayerOrder::GR || order == BayerOrder::RG)
        HQLinearInner<uint8_t, true>(input, output, order, borderType, lanes);
    else
        HQLinearInner<uint8_t, false>(input, output, order, borderType, lanes);
    FinishDemosaicFrame(input, output, borderType, 2);
    return true;
}

} // namespace ovra
