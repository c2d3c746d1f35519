#include "CopyToQImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ovra {

bool NeedsBitDepthChange(uint32_t pixelType)
{
    const uint32_t depth = ovra_PixelFormat_SampleDepth(pixelType);
    return depth == 10 || depth == 12;
}

namespace {

enum class ERow { Copy, Packed12, Upper16, Rgb16, None };

struct SRule
{
    ERow row = ERow::None;
    QImage::Format format = QImage::Format_Invalid;
    bool swapRedBlue = false;
};

SRule RuleOf(uint32_t type)
{
    using namespace pixel;
    // Every 8-bit single-channel code, listed or not, is shown as it is.
    if (ovra_PixelFormat_BitsPerPixel(type) == 8 && (type & ~0x00FFFFFFu) == OVRA_PIXEL_SINGLE_CHANNEL)
        return {ERow::Copy, QImage::Format_Indexed8, false};
    switch (type) {
    case Mono10Packed:
    case Mono12Packed:
    case BayerGR10Packed:
    case BayerRG10Packed:
    case BayerGB10Packed:
    case BayerBG10Packed: return {ERow::Packed12, QImage::Format_Indexed8, false};
    case Mono16:
    case BayerGR16:
    case BayerRG16:
    case BayerGB16:
    case BayerBG16: return {ERow::Upper16, QImage::Format_Indexed8, false};
    case RGB8Packed: return {ERow::Copy, QImage::Format_RGB888, false};
    case BGR8Packed: return {ERow::Copy, QImage::Format_RGB888, true};
    case RGBA8Packed: return {ERow::Copy, QImage::Format_ARGB32, true};
    case BGRA8Packed: return {ERow::Copy, QImage::Format_ARGB32, false};
    case RGB16Packed: return {ERow::Rgb16, QImage::Format_RGB888, false};
    default: return {};
    }
}

// The image's data may be read from row start to the end of the bitmap.
struct SSource
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;

    size_t Available(const uint8_t* row) const { return (row && row >= begin && row < end) ? size_t(end - row) : 0; }
};

// Offset in its row of pixel x of a 12-bit packed row. With an odd width a
// group spans two rows: odd rows start with the group's second pixel at
// offset 1 and their own groups at offset 2.
size_t PackedOffset(uint32_t x, uint32_t y, uint32_t width)
{
    if (width % 2 != 0 && y % 2 != 0) {
        if (x == 0)
            return 1;
        const uint32_t own = x - 1;
        return 2 + 3 * size_t(own / 2) + (own % 2 ? 2 : 0);
    }
    return 3 * size_t(x / 2) + (x % 2 ? 2 : 0);
}

void FillRow(uchar* out, size_t outBytes, const uint8_t* row, size_t available, const SRule& rule, uint32_t width,
             uint32_t y, size_t lineSize)
{
    if (rule.row == ERow::Copy) {
        // Only the part no source byte reaches is cleared: the row is
        // written once.
        const size_t copied = std::min({lineSize, outBytes, available});
        if (copied > 0)
            std::memcpy(out, row, copied);
        std::memset(out + copied, 0, outBytes - copied);
        return;
    }
    std::memset(out, 0, outBytes);
    if (available == 0)
        return;
    switch (rule.row) {
    case ERow::Copy: break;
    case ERow::Packed12:
        for (uint32_t x = 0; x < width && x < outBytes; ++x) {
            const size_t at = PackedOffset(x, y, width);
            if (at < available)
                out[x] = row[at];
        }
        break;
    case ERow::Upper16:
        for (uint32_t x = 0; x < width && x < outBytes; ++x) {
            const size_t at = 2 * size_t(x) + 1;
            if (at < available)
                out[x] = row[at];
        }
        break;
    case ERow::Rgb16:
        for (uint32_t x = 0; x < width && 3 * size_t(x) + 2 < outBytes; ++x) {
            const size_t at = 6 * size_t(x);
            if (at + 5 < available) {
                out[3 * x] = row[at + 1];
                out[3 * x + 1] = row[at + 3];
                out[3 * x + 2] = row[at + 5];
            }
        }
        break;
    case ERow::None: break;
    }
}

QVector<QRgb> GreyTable()
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgba(i, i, i, 255);
    return table;
}

} // namespace

void CopyToQImage(QImage& image, const IImageBitmapInterface& bitmap)
{
    uint32_t type = 0, width = 0, height = 0;
    bitmap.GetPixelType(type);
    bitmap.GetSize(width, height);
    const SRule rule = RuleOf(type);
    if (rule.row == ERow::None || width == 0 || height == 0 || width > 65535 || height > 65535) {
        image = QImage();
        return;
    }
    // An image a view still holds would be copied by the first write into
    // it, only to be overwritten: a fresh buffer takes the frame instead.
    if (image.width() != int(width) || image.height() != int(height) || image.format() != rule.format ||
        !image.isDetached()) {
        image = QImage(int(width), int(height), rule.format);
        if (image.isNull())
            return;
        if (rule.format == QImage::Format_Indexed8)
            image.setColorTable(GreyTable());
    }
    SSource source;
    source.begin = bitmap.GetRawData(0);
    source.end = source.begin ? source.begin + bitmap.GetRawDataSize() : nullptr;
    const size_t lineSize = bitmap.GetLineSize();
    const size_t outBytes = size_t(image.bytesPerLine());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetRawData(y);
        FillRow(image.scanLine(int(y)), outBytes, row, source.Available(row), rule, width, y, lineSize);
    }
    if (rule.swapRedBlue)
        image = std::move(image).rgbSwapped(); // in place
}

void CopyToSharedQImage(QImage& image, QImage& spare, const IImageBitmapInterface& bitmap)
{
    if (!image.isDetached())
        std::swap(image, spare);
    CopyToQImage(image, bitmap);
}

} // namespace ovra
