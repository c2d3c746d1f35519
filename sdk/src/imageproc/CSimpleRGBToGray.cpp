#include "CSimpleRGBToGray.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <cstring>

namespace ovra {

namespace {

inline uint32_t Gray(uint32_t r, uint32_t g, uint32_t b)
{
    return (54 * r + 183 * g + 19 * b) >> 8;
}

void Convert8(const IImageBitmap& in, IImageBitmap& out, uint32_t w, uint32_t h, uint32_t bytesPerPixel,
              bool bgr)
{
    const uint32_t r = bgr ? 2 : 0;
    const uint32_t b = bgr ? 0 : 2;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += bytesPerPixel)
            dst[x] = static_cast<uint8_t>(Gray(src[r], src[1], src[b]));
    }
}

void Convert16(const IImageBitmap& in, IImageBitmap& out, uint32_t w, uint32_t h)
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += 6) {
            uint16_t rgb[3];
            std::memcpy(rgb, src, sizeof rgb);
            const uint16_t gray = static_cast<uint16_t>(Gray(rgb[0], rgb[1], rgb[2]));
            std::memcpy(dst + 2 * x, &gray, sizeof gray);
        }
    }
}

} // namespace

CSimpleRGBToGray::CSimpleRGBToGray() : CAlgorithm("SimpleRGBToGray", "SimpleRGBToGray", 5, nullptr) {}

bool CSimpleRGBToGray::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams*, IResults*)
{
    if (!input || !output || input->GetRawDataSize() == 0)
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    if (geometry.sizeY <= 2 || geometry.sizeX <= 2)
        return false;
    using namespace PixelFormat;
    uint32_t outputType = 0;
    switch (geometry.pixelType) {
    case RGB8Packed: case BGR8Packed: case RGBA8Packed: case BGRA8Packed: outputType = Mono8; break;
    case RGB16Packed: outputType = Mono16; break;
    default: return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    }
    if (!InputFits(input))
        return false;
    // The output is smaller than the input: when both are one bitmap, the
    // resize would free the pixels still to be read.
    const CStableInput stable(input, output);
    if (!stable.Get())
        return false;
    SBitmapGeometry target;
    target.pixelType = outputType;
    target.sizeX = geometry.sizeX;
    target.sizeY = geometry.sizeY;
    if (!PrepareOutput(output, target))
        return false;
    if (outputType == Mono16) {
        Convert16(*stable.Get(), *output, geometry.sizeX, geometry.sizeY);
    } else {
        const bool bgr = geometry.pixelType == BGR8Packed || geometry.pixelType == BGRA8Packed;
        Convert8(*stable.Get(), *output, geometry.sizeX, geometry.sizeY, BitsPerPixel(geometry.pixelType) / 8,
                 bgr);
    }
    return true;
}

} // namespace ovra
