// The samples of the formats that the histogram's and the lookup table's
// byte and word paths do not cover, walked one line at a time: each sample
// has a channel (0 red, 1 green, 2 blue) and a value, which is its bin and
// table index. The histogram reads them; the lookup table replaces each by
// its table entry, written back in the sample's own width, and leaves every
// other bit of the line as it was.
//
//   Mono8Signed           one signed byte; value = sample + 128, so that the
//                         bins and table entries run from -128 to 127; the
//                         entry's low byte is written back less 128
//   Mono10/12Packed,      GigE Vision packed (PackedPixels.h); mono samples
//   Bayer..10/12Packed    go to red, Bayer samples by their colour; the
//                         entry's low 10 or 12 bits are written back
//   RGB8/10/12/16Planar   three planes of size X * size Y samples, red, then
//                         green, then blue, one after the other over the
//                         lines (bytes for RGB8, 16-bit words otherwise)
//   RGB10V1Packed         4 bytes per pixel: byte 0 holds the two low bits of
//                         red (1:0), green (3:2) and blue (5:4), bytes 1, 2
//                         and 3 the high eight bits of blue, green and red
//   RGB10V2Packed         one little-endian 32-bit word per pixel: red in
//                         bits 9:0, green in 19:10, blue in 29:20
//   YUV411Packed (U Y Y V Y Y), YUV422Packed (U Y V Y),
//   YUV422_YUYV_Packed (Y U Y V), YUV444Packed (U Y V)
//                         the luma only, to red: value = Y << 8 in the
//                         16-bit range these formats' bins and tables have,
//                         written back as the entry's high byte; the chroma
//                         is neither counted nor changed
//
// Formats of 12 bits per pixel with an odd width start every other line in
// the middle of a byte (PackedPixels.h); YUV411's byte samples sit on whole
// bytes only when the width is even.
#ifndef OVRA_IMAGEPROC_TONESAMPLES_H
#define OVRA_IMAGEPROC_TONESAMPLES_H

#include "IImageBitmap.h"
#include "ImageSafety.h"
#include "PackedPixels.h"
#include "Samples16.h"

#include <cstdint>
#include <cstring>

namespace ovra {

class CToneSamples
{
public:
    explicit CToneSamples(const SBitmapGeometry& geometry);

    // False for the formats this walk does not cover.
    bool Covers() const { return m_layout != ELayout::None; }
    // Every sample is grey: a histogram counts it into all three channels.
    bool Grey() const { return m_grey; }

    // Calls visit(channel, value) for each sample of line y.
    template <typename TVisit>
    void Read(const IImageBitmap& in, uint32_t y, TVisit&& visit) const
    {
        Walk(in.GetRawData(y), nullptr, y, [&](uint32_t channel, uint32_t value) {
            visit(channel, value);
            return 0u;
        });
    }

    // Writes map(channel, value) of each sample of line y of `in` into the
    // same sample of `out`, which has the same geometry (it may be `in`).
    // Only the samples' own bits are written: call CopyLineBits first when
    // `out` is another bitmap.
    template <typename TMap>
    void Map(const IImageBitmap& in, IImageBitmap& out, uint32_t y, TMap&& map) const
    {
        Walk(in.GetRawData(y), out.GetRawData(y), y, map);
    }

    // Copies every pixel bit of line y (chroma and unused bits included, the
    // line's padding not) from `in` to `out`.
    void CopyLineBits(const IImageBitmap& in, IImageBitmap& out, uint32_t y) const;

private:
    enum class ELayout { None, Signed8, Packed, Planar, RGB10V1, RGB10V2, Luma };

    template <typename TSample>
    void Walk(const uint8_t* src, uint8_t* dst, uint32_t y, TSample&& sample) const;

    // Byte offset of pixel `index`'s luma from the start of the image's
    // pixel stream.
    uint64_t LumaOffset(uint64_t index) const;

    static uint32_t Load32LE(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    static void Store32LE(uint8_t* p, uint32_t v)
    {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }

    SBitmapGeometry m_geometry;
    ELayout m_layout = ELayout::None;
    bool m_grey = false;
    uint32_t m_depth = 0;     // Packed: 10 or 12; Planar: bytes per sample (1 or 2)
    uint32_t m_place[4] = {}; // Packed: channel of each 2x2 place (all red for mono)
    uint64_t m_lineBytes = 0; // pixel bytes of a line
};

template <typename TSample>
void CToneSamples::Walk(const uint8_t* src, uint8_t* dst, uint32_t y, TSample&& sample) const
{
    const uint32_t w = m_geometry.sizeX;
    switch (m_layout) {
    case ELayout::Signed8:
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t e = sample(0u, static_cast<uint32_t>(src[x] ^ 0x80));
            if (dst)
                dst[x] = static_cast<uint8_t>(e ^ 0x80);
        }
        break;
    case ELayout::Packed: {
        const SPackedLayout layout{m_depth == 10};
        const uint32_t mask = (1u << m_depth) - 1;
        const uint32_t* places = m_place + (y & 1) * 2;
        ForEachPacked(w, PackedLinePhase(m_geometry, y), [&](uint64_t x, uint64_t hi, uint64_t mid, int position) {
            const uint32_t e = sample(places[x & 1], layout.Decode(src[hi], src[mid], position)) & mask;
            if (dst) {
                dst[hi] = layout.High(e);
                dst[mid] = static_cast<uint8_t>((dst[mid] & ~layout.LowMask(position)) | layout.LowBits(e, position));
            }
        });
        break;
    }
    case ELayout::Planar: {
        // Sample k of the line is sample y * 3 * w + k of the image; the
        // planes change where that index crosses a multiple of w * h.
        const uint64_t plane = static_cast<uint64_t>(w) * m_geometry.sizeY;
        const uint64_t base = static_cast<uint64_t>(y) * 3 * w;
        const uint64_t count = 3ull * w;
        uint64_t k = 0;
        while (k < count) {
            const uint64_t index = (base + k) / plane;
            const uint32_t channel = index < 2 ? static_cast<uint32_t>(index) : 2;
            const uint64_t end = channel < 2 ? (channel + 1) * plane - base : count;
            for (const uint64_t stop = end < count ? end : count; k < stop; ++k) {
                if (m_depth == 1) {
                    const uint32_t e = sample(channel, src[k]);
                    if (dst)
                        dst[k] = static_cast<uint8_t>(e);
                } else {
                    const uint32_t e = sample(channel, Load16(src + 2 * k));
                    if (dst)
                        Store16(dst + 2 * k, e);
                }
            }
        }
        break;
    }
    case ELayout::RGB10V1:
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* s = src + 4ull * x;
            const uint32_t r = sample(0u, static_cast<uint32_t>(s[3]) << 2 | (s[0] & 0x3)) & 0x3FF;
            const uint32_t g = sample(1u, static_cast<uint32_t>(s[2]) << 2 | ((s[0] >> 2) & 0x3)) & 0x3FF;
            const uint32_t b = sample(2u, static_cast<uint32_t>(s[1]) << 2 | ((s[0] >> 4) & 0x3)) & 0x3FF;
            if (dst) {
                uint8_t* d = dst + 4ull * x;
                d[0] = static_cast<uint8_t>((d[0] & 0xC0) | (r & 0x3) | (g & 0x3) << 2 | (b & 0x3) << 4);
                d[1] = static_cast<uint8_t>(b >> 2);
                d[2] = static_cast<uint8_t>(g >> 2);
                d[3] = static_cast<uint8_t>(r >> 2);
            }
        }
        break;
    case ELayout::RGB10V2:
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t word = Load32LE(src + 4ull * x);
            const uint32_t r = sample(0u, word & 0x3FF) & 0x3FF;
            const uint32_t g = sample(1u, (word >> 10) & 0x3FF) & 0x3FF;
            const uint32_t b = sample(2u, (word >> 20) & 0x3FF) & 0x3FF;
            if (dst)
                Store32LE(dst + 4ull * x, (Load32LE(dst + 4ull * x) & 0xC0000000u) | r | g << 10 | b << 20);
        }
        break;
    case ELayout::Luma: {
        const uint64_t first = static_cast<uint64_t>(y) * w; // the line's first pixel in the image
        const uint64_t lineStart = first * BitsPerPixel(m_geometry.pixelType) / 8;
        for (uint32_t x = 0; x < w; ++x) {
            const uint64_t at = LumaOffset(first + x) - lineStart;
            if (at >= m_lineBytes)
                continue; // only for YUV411 lines that do not start on a byte
            const uint32_t e = sample(0u, static_cast<uint32_t>(src[at]) << 8);
            if (dst)
                dst[at] = static_cast<uint8_t>(e >> 8);
        }
        break;
    }
    case ELayout::None: break;
    }
}

} // namespace ovra

#endif
