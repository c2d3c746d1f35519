/*
 * Sorts a pixel format once, at construction, into one of a few layouts, and that choice steers
 * the line walk in the header for both reading and mapping. The walk takes its channel table,
 * sample depth and luma positions from here. Copying a line works on bits instead of samples, so
 * that lines sharing a byte leave each other's half alone.
 */
#include "ToneSamples.h"

#include "PixelFormats.h"

namespace ovra {

CToneSamples::CToneSamples(const SBitmapGeometry& geometry) : m_geometry(geometry)
{
    using namespace PixelFormat;
    const uint32_t type = geometry.pixelType;
    m_lineBytes = LinePixelBytes(type, geometry.sizeX);
    if (const uint32_t depth = PackedDepth(type)) {
        m_layout = ELayout::Packed;
        m_depth = depth;
        m_grey = type == Mono10Packed || type == Mono12Packed;
        if (!m_grey) {
            const uint32_t first = depth == 10 ? BayerGR10Packed : BayerGR12Packed;
            // Relies on the four Bayer codes of one depth being consecutive and in the order of
            // BayerOrder's values.
            const auto order = static_cast<BayerOrder>(type - first);
            // Bit 0 of p is the column's parity and bit 1 the line's, so p = 3 is an odd column on
            // an odd line; Walk indexes the table the same way.
            for (uint32_t p = 0; p < 4; ++p) {
                const BayerColour colour = BayerColourAt(order, p & 1, p >> 1);
                m_place[p] = colour == BayerColour::Red ? 0 : colour == BayerColour::Green ? 1 : 2;
            }
        }
        return;
    }
    switch (type) {
    case Mono8Signed:
        m_layout = ELayout::Signed8;
        m_grey = true;
        break;
    case RGB8Planar:
        m_layout = ELayout::Planar;
        m_depth = 1;
        break;
    case RGB10Planar:
    case RGB12Planar:
    case RGB16Planar:
        m_layout = ELayout::Planar;
        m_depth = 2;
        break;
    case RGB10V1Packed: m_layout = ELayout::RGB10V1; break;
    case RGB10V2Packed: m_layout = ELayout::RGB10V2; break;
    case YUV411Packed:
    case YUV422Packed:
    case YUV422_YUYV_Packed:
    case YUV444Packed:
        m_layout = ELayout::Luma;
        m_grey = true;
        break;
    // The layout stays None, so Covers() is false and Walk visits nothing.
    default: break;
    }
}

// The index counts over the whole image because a YUV411 group can straddle two lines. Pixel 6
// there gives 6 * 1 + kLuma[2] = 10.
uint64_t CToneSamples::LumaOffset(uint64_t index) const
{
    using namespace PixelFormat;
    switch (m_geometry.pixelType) {
    case YUV411Packed: {
        // U Y0 Y1 V Y2 Y3: four pixels in six bytes.
        static const uint8_t kLuma[4] = {1, 2, 4, 5};
        return 6 * (index / 4) + kLuma[index % 4];
    }
    case YUV422Packed: // U Y0 V Y1
        return 2 * index + 1;
    case YUV422_YUYV_Packed: // Y0 U Y1 V
        return 2 * index;
    default: // YUV444Packed: U Y V
        return 3 * index + 1;
    }
}

void CToneSamples::CopyLineBits(const IImageBitmap& in, IImageBitmap& out, uint32_t y) const
{
    const uint8_t* src = in.GetRawData(y);
    uint8_t* dst = out.GetRawData(y);
    if (src == dst)
        return;
    // Bits [begin, end) of the line's bytes, counted from bit 0 of its first
    // byte; only 12-bit lines begin or end inside a byte.
    const uint64_t begin = LineStartBit(m_geometry, y);
    const uint64_t end = begin + static_cast<uint64_t>(BitsPerPixel(m_geometry.pixelType)) * m_geometry.sizeX;
    auto copyBits = [&](uint64_t byte, uint32_t mask) {
        dst[byte] = static_cast<uint8_t>((dst[byte] & ~mask) | (src[byte] & mask));
    };
    const uint64_t wholeBegin = (begin + 7) / 8;
    const uint64_t wholeEnd = end / 8;
    // For bits 2 to 6, wholeBegin is 1 and wholeEnd 0, and the mask is 0x3C. The two edge copies
    // below would each reach beyond such a range.
    if (wholeBegin > wholeEnd) { // begins and ends inside one byte
        copyBits(begin / 8, ((1u << (end - begin)) - 1) << (begin % 8));
        return;
    }
    if (begin % 8)
        copyBits(begin / 8, 0xFFu << (begin % 8) & 0xFFu);
    if (wholeEnd > wholeBegin)
        std::memmove(dst + wholeBegin, src + wholeBegin, static_cast<size_t>(wholeEnd - wholeBegin));
    // With end = 36 the low four bits of byte 4 are copied; with end = 40 byte 5 lies past the
    // line and is not touched.
    if (end % 8)
        copyBits(wholeEnd, (1u << (end % 8)) - 1);
}

} // namespace ovra
