#include "ImageSafety.h"

#include <cstring>
#include <limits>

namespace ovra {

namespace {
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// The bitmap's line addressing, as it computes it, stays inside rawSize bytes.
bool LinesInsideBuffer(const IImageBitmap& bitmap, const SBitmapGeometry& geometry, uint64_t rawSize)
{
    if (geometry.sizeY == 0)
        return true;
    const uint64_t lineBytes = LinePixelBytes(geometry.pixelType, geometry.sizeX);
    if (lineBytes == 0)
        return true;
    const uintptr_t first = reinterpret_cast<uintptr_t>(bitmap.GetRawData(0));
    const uintptr_t last = reinterpret_cast<uintptr_t>(bitmap.GetRawData(geometry.sizeY - 1));
    if (first == 0 || last < first)
        return false;
    return static_cast<uint64_t>(last - first) + lineBytes <= rawSize;
}
} // namespace

bool GeometrySizes(const SBitmapGeometry& geometry, uint64_t& rawSize, uint64_t& lineSize)
{
    // sizeX * bpp stays below 2^40 and sizeY * paddingX below 2^64; the one
    // product that could overflow 64 bits, sizeY * bitsPerLine, is bounded
    // first by what a 32-bit raw size can hold.
    const uint64_t bitsPerLine = static_cast<uint64_t>(geometry.sizeX) * BitsPerPixel(geometry.pixelType);
    const uint64_t sizeY = geometry.sizeY;
    if (sizeY != 0 && bitsPerLine > ((kMax32 << 3) + 7) / sizeY)
        return false;
    const uint64_t raw = geometry.paddingY + sizeY * geometry.paddingX + ((sizeY * bitsPerLine + 7) >> 3);
    const uint64_t line = (bitsPerLine + 8ULL * geometry.paddingX + 7) >> 3;
    if (raw > kMax32 || line > kMax32)
        return false;
    rawSize = raw;
    lineSize = line;
    return true;
}

uint64_t LinePixelBytes(uint32_t pixelType, uint32_t sizeX)
{
    return (static_cast<uint64_t>(sizeX) * BitsPerPixel(pixelType) + 7) >> 3;
}

SBitmapGeometry GeometryOf(const IImageBitmap& bitmap)
{
    SBitmapGeometry geometry;
    bitmap.GetPixelType(geometry.pixelType);
    bitmap.GetSize(geometry.sizeX, geometry.sizeY);
    bitmap.GetPadding(geometry.paddingX, geometry.paddingY);
    return geometry;
}

bool InputFits(const IImageBitmap* input)
{
    if (!input)
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    // An image without a single pixel is nothing to work on: no algorithm
    // may report a result (a black average, a copy) for it.
    if (geometry.sizeX == 0 || geometry.sizeY == 0 || BitsPerPixel(geometry.pixelType) == 0)
        return false;
    uint64_t rawSize = 0;
    uint64_t lineSize = 0;
    if (!GeometrySizes(geometry, rawSize, lineSize))
        return false;
    const uint64_t held = input->GetRawDataSize();
    if (held < rawSize)
        return false;
    return LinesInsideBuffer(*input, geometry, held);
}

bool PrepareOutput(IImageBitmap* output, const SBitmapGeometry& geometry, EOutputBytes written)
{
    if (!output)
        return false;
    uint64_t rawSize = 0;
    uint64_t lineSize = 0;
    if (!GeometrySizes(geometry, rawSize, lineSize))
        return false;
    auto* own = written == EOutputBytes::EveryPixel ? dynamic_cast<CImageBitmap*>(output) : nullptr;
    const bool resized = own ? own->ResizeForOverwrite(geometry.pixelType, geometry.sizeX, geometry.sizeY,
                                                       geometry.paddingX, geometry.paddingY)
                             : output->Resize(geometry.pixelType, geometry.sizeX, geometry.sizeY, geometry.paddingX,
                                              geometry.paddingY);
    if (!resized)
        return false;
    // A bitmap may answer true and still keep another geometry (or another
    // buffer size): trust only what it reports afterwards.
    const SBitmapGeometry taken = GeometryOf(*output);
    if (taken.pixelType != geometry.pixelType || taken.sizeX != geometry.sizeX || taken.sizeY != geometry.sizeY ||
        taken.paddingX != geometry.paddingX || taken.paddingY != geometry.paddingY)
        return false;
    const uint64_t held = output->GetRawDataSize();
    if (held < rawSize)
        return false;
    if (rawSize != 0 && output->GetRawData(0) == nullptr)
        return false;
    return LinesInsideBuffer(*output, geometry, held);
}

CStableInput::CStableInput(const IImageBitmap* input, const IImageBitmap* output)
{
    if (!input || input != output) {
        m_input = input;
        return;
    }
    if (!InputFits(input))
        return;
    const SBitmapGeometry geometry = GeometryOf(*input);
    if (!PrepareOutput(&m_copy, geometry, EOutputBytes::EveryPixel))
        return;
    if (m_copy.GetRawDataSize() != 0)
        std::memcpy(m_copy.GetRawData(0), input->GetRawData(0), m_copy.GetRawDataSize());
    m_input = &m_copy;
}

} // namespace ovra
