#include "DemosaicHQLinear.h"

#include "DemosaicBilinear.h"
#include "DemosaicHQLinearRules.h"
#include "RowBands.h"

namespace ovra {

namespace {

template <typename T, bool Rounded>
void HQLinearInner(const IImageBitmap& input, IImageBitmap& output, BayerOrder order, int32_t borderType)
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
        for (uint32_t y = first + 2; y < end + 2; ++y)
            for (uint32_t x = 2; x + 2 < width; ++x) {
                rules.Inner(x, y, rgb);
                demosaic::StoreRGB<T>(out[y - shift], x - shift, rgb);
            }
    });
}

} // namespace

bool DemosaicHQLinear(const IImageBitmap& input, IImageBitmap& output, int32_t borderType)
{
    if (!demosaic::OutputMatches(input, output, borderType, 2))
        return false;
    uint32_t inputType = 0;
    input.GetPixelType(inputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    BayerOrderOf(inputType, order, bits);
    if (bits == 16)
        HQLinearInner<uint16_t, false>(input, output, order, borderType);
    else if (order == BayerOrder::GR || order == BayerOrder::RG)
        HQLinearInner<uint8_t, true>(input, output, order, borderType);
    else
        HQLinearInner<uint8_t, false>(input, output, order, borderType);
    FinishDemosaicFrame(input, output, borderType, 2);
    return true;
}

} // namespace ovra
