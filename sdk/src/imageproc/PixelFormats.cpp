#include "PixelFormats.h"

namespace ovra {

namespace {

// The Bayer order of a table row whose samples fill whole bytes (8 bits, or
// a 16-bit word for deeper samples): packed Bayer formats are left out.
bool WholeByteBayer(uint32_t pixelType, BayerOrder& order)
{
    const ovra_BAYER_ORDER bayer = ovra_PixelFormat_Bayer(pixelType);
    const uint32_t bits = ovra_PixelFormat_BitsPerPixel(pixelType);
    if (bayer == ovra_BAYER_NONE || (bits != 8 && bits != 16))
        return false;
    order = static_cast<BayerOrder>(bayer);
    return true;
}

} // namespace

bool BayerOrderOf(uint32_t pixelType, BayerOrder& order, uint32_t& bits)
{
    // Only the formats whose samples use their whole width: 8 bits in a byte,
    // 16 in a word.
    const uint32_t depth = SampleDepthBits(pixelType);
    if (depth != ovra_PixelFormat_BitsPerPixel(pixelType) || !WholeByteBayer(pixelType, order))
        return false;
    bits = depth;
    return true;
}

bool UnpackedBayerOf(uint32_t pixelType, BayerOrder& order, uint32_t& depth)
{
    if (!WholeByteBayer(pixelType, order))
        return false;
    depth = SampleDepthBits(pixelType);
    return true;
}

bool WordSamplesOf(uint32_t pixelType, uint32_t& samplesPerPixel, bool& bgr)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case Mono10:
    case Mono12:
    case Mono14:
    case Mono16:
        samplesPerPixel = 1;
        bgr = false;
        return true;
    case RGB10Packed:
    case RGB12Packed:
    case RGB16Packed:
        samplesPerPixel = 3;
        bgr = false;
        return true;
    case BGR10Packed:
    case BGR12Packed:
        samplesPerPixel = 3;
        bgr = true;
        return true;
    default: return false;
    }
}

uint32_t BayerCode(BayerOrder order, uint32_t bits)
{
    const uint32_t index = static_cast<uint32_t>(order);
    if (bits == 8)
        return PixelFormat::BayerGR8 + index;
    if (bits == 16)
        return PixelFormat::BayerGR16 + index;
    return 0;
}

BayerOrder BayerOrderAtOffset(BayerOrder order, int64_t offsetX, int64_t offsetY)
{
    // Moving one column swaps the two samples of each line (GR <-> RG,
    // GB <-> BG); moving one line starts with the other line (GR <-> BG,
    // RG <-> GB). With the numbering GR 0, RG 1, GB 2, BG 3 these are xor 1
    // and xor 3.
    uint32_t index = static_cast<uint32_t>(order);
    if (offsetX & 1)
        index ^= 1;
    if (offsetY & 1)
        index ^= 3;
    return static_cast<BayerOrder>(index);
}

BayerColour BayerColourAt(BayerOrder order, uint32_t x, uint32_t y)
{
    switch (BayerOrderAtOffset(order, x, y)) {
    case BayerOrder::RG: return BayerColour::Red;
    case BayerOrder::BG: return BayerColour::Blue;
    default: return BayerColour::Green;
    }
}

} // namespace ovra
