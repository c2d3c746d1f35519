#include "CCopyImageBitmap.h"

#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

struct SCropFormat
{
    uint32_t bytesPerPixel = 0;
    uint32_t outputType = 0;
};

// The formats a crop handles: whole bytes per pixel, and for the unpacked
// 8- and 16-bit Bayer formats the order seen from the crop's first pixel.
bool CropFormatOf(uint32_t inputType, int32_t offsetX, int32_t offsetY, SCropFormat& format)
{
    using namespace PixelFormat;
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (BayerOrderOf(inputType, order, bits)) {
        format.bytesPerPixel = bits / 8;
        format.outputType = BayerCode(BayerOrderAtOffset(order, offsetX, offsetY), bits);
        return true;
    }
    switch (inputType) {
    case Mono8:
    case Mono16:
    case RGB8Packed:
    case BGR8Packed:
    case RGBA8Packed:
    case BGRA8Packed:
    case RGB16Packed:
        format.bytesPerPixel = BitsPerPixel(inputType) / 8;
        format.outputType = inputType;
        return true;
    default: return false;
    }
}

// Pieces of a large copy that the row bands share out: a band copies at
// least kPiecesPerBand of them (1 MiB), so small images stay on one thread.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr uint32_t kPiecesPerBand = 4;

// Two bitmap objects may still share memory (views of one buffer); only
// then is the slower overlapping copy needed, in one piece.
void CopyBlock(uint8_t* to, const uint8_t* from, size_t bytes)
{
    const uintptr_t t = reinterpret_cast<uintptr_t>(to);
    const uintptr_t f = reinterpret_cast<uintptr_t>(from);
    if (!(t + bytes <= f || f + bytes <= t)) {
        std::memmove(to, from, bytes);
        return;
    }
    const auto pieces = static_cast<uint32_t>((bytes + kPieceBytes - 1) / kPieceBytes);
    ForEachRowBand(pieces, kPiecesPerBand, 0, [&](uint32_t first, uint32_t end) {
        // 64 bits: the last piece's end may pass 4 GiB in a 32-bit build.
        const uint64_t begin = uint64_t{first} * kPieceBytes;
        const uint64_t stop = std::min<uint64_t>(bytes, uint64_t{end} * kPieceBytes);
        std::memcpy(to + begin, from + begin, static_cast<size_t>(stop - begin));
    });
}

} // namespace

CCopyImageBitmap::CCopyImageBitmap()
    : TAlgorithmWithSets<CCopyImageBitmapParams>("copyimagebitmap", "CopyImageBitmap", 5, nullptr)
{}

bool CCopyImageBitmap::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const CCopyImageBitmapParams* crop = nullptr;
    if (params) {
        crop = dynamic_cast<const CCopyImageBitmapParams*>(params);
        if (!crop)
            return false;
    }
    if (!input || !output || input->GetRawDataSize() == 0)
        return false;
    if (!crop || (crop->GetWidth() == 0 && crop->GetHeight() == 0))
        return PlainCopy(*input, *output);
    return Crop(*input, *output, *crop);
}

bool CCopyImageBitmap::PlainCopy(const IImageBitmap& input, IImageBitmap& output)
{
    // The same bitmap is already its own copy.
    if (&input == &output)
        return true;
    // The input must hold what its geometry claims before the output is
    // touched; a received image may announce more than its buffer holds.
    if (!InputFits(&input))
        return false;
    const SBitmapGeometry geometry = GeometryOf(input);
    if (!PrepareOutput(&output, geometry, EOutputBytes::EveryPixel))
        return false;
    // One block, padding included. A received image's buffer may be larger
    // than its geometry; the output holds exactly the geometry's bytes.
    const size_t bytes = std::min(input.GetRawDataSize(), output.GetRawDataSize());
    if (bytes != 0)
        CopyBlock(output.GetRawData(0), input.GetRawData(0), bytes);
    return true;
}

bool CCopyImageBitmap::Crop(const IImageBitmap& input, IImageBitmap& output, const CCopyImageBitmapParams& crop)
{
    const int64_t offsetX = crop.GetOffsetX();
    const int64_t offsetY = crop.GetOffsetY();
    const SBitmapGeometry source = GeometryOf(input);
    const int64_t inWidth = source.sizeX;
    const int64_t inHeight = source.sizeY;

    const int64_t copiedWidth = std::min(inWidth - offsetX, static_cast<int64_t>(crop.GetWidth()));
    int64_t outWidth = crop.GetWidth();
    int64_t outHeight = crop.GetHeight();
    if (crop.GetCropMode() == CCopyImageBitmapParams::kCropModeClip) {
        outWidth = std::max<int64_t>(copiedWidth, 0);
        outHeight = std::max<int64_t>(std::min(inHeight - offsetY, outHeight), 0);
    }
    if (outWidth <= 0 || outHeight <= 0) {
        output.Reset();
        return false;
    }
    // Negative offsets or paddings would address bytes before the lines.
    if (offsetX < 0 || offsetY < 0 || crop.GetPaddingX() < 0 || crop.GetPaddingY() < 0)
        return false;
    SCropFormat format;
    if (!CropFormatOf(source.pixelType, crop.GetOffsetX(), crop.GetOffsetY(), format))
        return false;
    if (!InputFits(&input))
        return false;

    // The output is resized below: when it is the input, read from a copy.
    CStableInput stable(&input, &output);
    const IImageBitmap* from = stable.Get();
    if (!from)
        return false;
    const SBitmapGeometry target{format.outputType, static_cast<uint32_t>(outWidth), static_cast<uint32_t>(outHeight),
                                 static_cast<uint32_t>(crop.GetPaddingX()), static_cast<uint32_t>(crop.GetPaddingY())};
    if (!PrepareOutput(&output, target))
        return false;

    const uint64_t bpp = format.bytesPerPixel;
    const uint64_t copiedBytes = static_cast<uint64_t>(std::max<int64_t>(copiedWidth, 0)) * bpp;
    const uint64_t pixelBytes = static_cast<uint64_t>(outWidth) * bpp;
    for (uint32_t line = 0; line < target.sizeY; ++line) {
        uint8_t* to = output.GetRawData(line);
        const int64_t sourceLine = offsetY + line;
        if (sourceLine >= inHeight) {
            std::memset(to, 0, output.GetLineSize());
            continue;
        }
        if (copiedBytes != 0)
            std::memcpy(to, from->GetRawData(static_cast<uint32_t>(sourceLine)) + offsetX * bpp, copiedBytes);
        if (pixelBytes > copiedBytes)
            std::memset(to + copiedBytes, 0, pixelBytes - copiedBytes);
    }
    // Filled as asked: report success (no caller relies on anything else).
    return true;
}

CCopyImageBitmap& PassThroughCopier()
{
    static CCopyImageBitmap copier;
    return copier;
}

} // namespace ovra
