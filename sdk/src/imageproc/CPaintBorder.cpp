#include "CPaintBorder.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// The bytes of one painted pixel.
struct SPixelValue
{
    uint8_t bytes[6] = {};
    uint32_t size = 0;
};

void PaintRange(uint8_t* line, int64_t first, int64_t end, const SPixelValue& value)
{
    for (int64_t x = first; x < end; ++x)
        std::memcpy(line + x * value.size, value.bytes, value.size);
}

// Paints the frame band by band. All arithmetic is signed 64-bit and every
// band is clamped to [0, w), so images narrower than the frame (or lower
// than two frames) are covered without any index leaving a line or the image.
void PaintFrame(IImageBitmap& bitmap, uint32_t frameWidth, const SPixelValue& value)
{
    if (frameWidth == 0 || bitmap.GetRawDataSize() == 0 || !InputFits(&bitmap))
        return;
    const int64_t w = bitmap.GetSizeX();
    const int64_t h = bitmap.GetSizeY();
    const int64_t frame = frameWidth;
    const int64_t leftEnd = std::min(frame, w - 1);
    const int64_t rightBegin = std::max(w - frame, int64_t{1});
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* line = bitmap.GetRawData(static_cast<uint32_t>(y));
        PaintRange(line, 0, leftEnd, value);
        if (y < frame || y > h - 1 - frame)
            PaintRange(line, frame, w - frame, value);
        PaintRange(line, rightBegin, w, value);
    }
}

bool IsEightBitFamily(uint32_t type)
{
    using namespace PixelFormat;
    switch (type) {
    case Mono8:
    case Mono8Signed:
    case BayerGR8:
    case BayerRG8:
    case BayerGB8:
    case BayerBG8:
    case RGB8Packed:
    case BGR8Packed:
    case RGB8Planar:
    case RGBA8Packed:
    case BGRA8Packed: return true;
    default: return false;
    }
}

// Formats with 10- or 12-bit samples (packed or not): they come out as a
// plain copy, without a frame.
bool IsTenTwelveBitFamily(uint32_t type)
{
    using namespace PixelFormat;
    if (type >= BayerGR10Packed && type <= BayerBG12Packed)
        return true;
    if (type >= BayerGR10 && type <= BayerBG12)
        return true;
    switch (type) {
    case Mono10Packed:
    case Mono12Packed:
    case Mono10:
    case Mono12:
    case RGB10V1Packed:
    case RGB10V2Packed:
    case RGB10Packed:
    case BGR10Packed:
    case RGB12Packed:
    case BGR12Packed:
    case RGB10Planar:
    case RGB12Planar: return true;
    default: return false;
    }
}

} // namespace

CPaintBorder::CPaintBorder() : CAlgorithm("paintborder", "PaintBorder", 5, nullptr)
{}

CPaintBorder::~CPaintBorder() = default;

void CPaintBorder::PaintBorder8(IImageBitmap* bitmap, uint32_t width, uint32_t colour)
{
    if (!bitmap)
        return;
    uint32_t type = 0;
    bitmap->GetPixelType(type);
    const uint8_t alpha = static_cast<uint8_t>(colour >> 24);
    const uint8_t red = static_cast<uint8_t>(colour >> 16);
    const uint8_t green = static_cast<uint8_t>(colour >> 8);
    const uint8_t blue = static_cast<uint8_t>(colour);
    SPixelValue value;
    switch (type) {
    case PixelFormat::BGRA8Packed: value = {{blue, green, red, alpha}, 4}; break;
    case PixelFormat::RGBA8Packed: value = {{red, green, blue, 255}, 4}; break;
    case PixelFormat::RGB8Packed: value = {{red, green, blue}, 3}; break;
    case PixelFormat::BGR8Packed: value = {{blue, green, red}, 3}; break;
    default: return;
    }
    PaintFrame(*bitmap, width, value);
}

void CPaintBorder::PaintBorder16(IImageBitmap* bitmap, uint32_t width, uint16_t c0, uint16_t c1, uint16_t c2)
{
    if (!bitmap)
        return;
    uint32_t type = 0;
    bitmap->GetPixelType(type);
    SPixelValue value;
    const uint16_t words[3] = {c0, c1, c2};
    switch (BitsPerPixel(type)) {
    case 16: value.size = 2; break;
    case 48: value.size = 6; break;
    default: return;
    }
    // Host order: the 16-bit formats are little-endian like the x86 host.
    std::memcpy(value.bytes, words, value.size);
    PaintFrame(*bitmap, width, value);
}

bool CPaintBorder::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams*, IResults*)
{
    if (!PassThroughCopier().Execute(input, output, nullptr, nullptr))
        return false;
    uint32_t inputType = 0;
    input->GetPixelType(inputType);
    if (IsEightBitFamily(inputType)) {
        // Only the colour formats among them take a frame; the routine
        // leaves every other format alone.
        PaintBorder8(output, 1, 0xFF000000u);
    } else if (!IsTenTwelveBitFamily(inputType)) {
        PaintBorder16(output, 1, 0, 0, 0);
    }
    return true;
}

CPaintBorder& BorderPainter()
{
    static CPaintBorder painter;
    return painter;
}

} // namespace ovra
