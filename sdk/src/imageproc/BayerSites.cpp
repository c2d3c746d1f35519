/*
 * Checks that the two bitmaps pair up, builds a table of line pointers for each, and hands both to
 * a template that runs on 8- or 16-bit samples. The template visits only the spans that
 * ForEachFrameSpan gives it, so the same loop serves a border and a full image. A caller that
 * already has line tables enters at the template and gets none of the checks.
 */
#include "BayerSites.h"

#include "DemosaicSupport.h"

namespace ovra {

namespace demosaic {

template <typename T>
void PlaceSites(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                uint32_t width, uint32_t height, uint32_t frameWidth, uint8_t alpha)
{
    ForEachFrameSpan(width, height, frameWidth, [&](uint32_t y, uint32_t x0, uint32_t x1) {
        const uint8_t* source = in[y];
        uint8_t* target = out[y];
        for (uint32_t x = x0; x < x1; ++x) {
            int32_t rgb[3] = {0, 0, 0};
            // ColourAt gives the slot for this site: a sample of 200 with slot 1 is stored from
            // {0, 200, 0}.
            rgb[ColourAt(order, x, y)] = Sample<T>(source, x);
            StoreRGB<T>(target, x, rgb, alpha);
        }
    });
}

// The template's body is visible only here, so other files link against these two instantiations.
template void PlaceSites<uint8_t>(const std::vector<const uint8_t*>&, const std::vector<uint8_t*>&, BayerOrder,
                                  uint32_t, uint32_t, uint32_t, uint8_t);
template void PlaceSites<uint16_t>(const std::vector<const uint8_t*>&, const std::vector<uint8_t*>&, BayerOrder,
                                   uint32_t, uint32_t, uint32_t, uint8_t);

} // namespace demosaic

bool PlaceBayerSites(const IImageBitmap& input, IImageBitmap& output, uint32_t frameWidth, uint8_t alpha)
{
    uint32_t inputType = 0;
    uint32_t outputType = 0;
    input.GetPixelType(inputType);
    output.GetPixelType(outputType);
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (!BayerOrderOf(inputType, order, bits))
        return false;
    const uint32_t expected = bits == 8 ? PixelFormat::BGRA8Packed : PixelFormat::RGB16Packed;
    const uint32_t width = input.GetSizeX();
    const uint32_t height = input.GetSizeY();
    // Must pass before PlaceSites runs, which uses the same x and y on both images without a
    // bounds check.
    if (outputType != expected || output.GetSizeX() != width || output.GetSizeY() != height)
        return false;
    const auto in = demosaic::InputLines(input);
    const auto out = demosaic::OutputLines(output);
    if (bits == 8)
        demosaic::PlaceSites<uint8_t>(in, out, order, width, height, frameWidth, alpha);
    else
        demosaic::PlaceSites<uint16_t>(in, out, order, width, height, frameWidth, alpha);
    return true;
}

} // namespace ovra
