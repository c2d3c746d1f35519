#include "PixelFormats.h"

namespace ovra {

uint32_t SampleDepthBits(uint32_t pixelType)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case Mono8: case Mono8Signed:
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
    case RGB8Packed: case BGR8Packed: case RGB8Planar: case RGBA8Packed: case BGRA8Packed:
        return 8;
    case Mono10: case Mono10Packed:
    case BayerGR10: case BayerRG10: case BayerGB10: case BayerBG10:
    case BayerGR10Packed: case BayerRG10Packed: case BayerGB10Packed: case BayerBG10Packed:
    case RGB10Packed: case BGR10Packed: case RGB10V1Packed: case RGB10V2Packed: case RGB10Planar:
        return 10;
    case Mono12: case Mono12Packed:
    case BayerGR12: case BayerRG12: case BayerGB12: case BayerBG12:
    case BayerGR12Packed: case BayerRG12Packed: case BayerGB12Packed: case BayerBG12Packed:
    case RGB12Packed: case BGR12Packed: case RGB12Planar:
        return 12;
    default:
        return 16;
    }
}

bool BayerOrderOf(uint32_t pixelType, BayerOrder& order, uint32_t& bits)
{
    using namespace PixelFormat;
    if (pixelType >= BayerGR8 && pixelType <= BayerBG8) {
        order = static_cast<BayerOrder>(pixelType - BayerGR8);
        bits = 8;
        return true;
    }
    if (pixelType >= BayerGR16 && pixelType <= BayerBG16) {
        order = static_cast<BayerOrder>(pixelType - BayerGR16);
        bits = 16;
        return true;
    }
    return false;
}

bool UnpackedBayerOf(uint32_t pixelType, BayerOrder& order, uint32_t& depth)
{
    using namespace PixelFormat;
    // Each depth numbers its four orders GR, RG, GB, BG in a row.
    struct SRun
    {
        uint32_t first;
        uint32_t depth;
    };
    static const SRun kRuns[] = {{BayerGR8, 8}, {BayerGR10, 10}, {BayerGR12, 12}, {BayerGR16, 16}};
    for (const SRun& run : kRuns) {
        if (pixelType >= run.first && pixelType <= run.first + 3) {
            order = static_cast<BayerOrder>(pixelType - run.first);
            depth = run.depth;
            return true;
        }
    }
    return false;
}

bool WordSamplesOf(uint32_t pixelType, uint32_t& samplesPerPixel, bool& bgr)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case Mono10: case Mono12: case Mono14: case Mono16:
        samplesPerPixel = 1;
        bgr = false;
        return true;
    case RGB10Packed: case RGB12Packed: case RGB16Packed:
        samplesPerPixel = 3;
        bgr = false;
        return true;
    case BGR10Packed: case BGR12Packed:
        samplesPerPixel = 3;
        bgr = true;
        return true;
    default:
        return false;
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
    case BayerOrder::RG:
        return BayerColour::Red;
    case BayerOrder::BG:
        return BayerColour::Blue;
    default:
        return BayerColour::Green;
    }
}

} // namespace ovra
