// The GigE Vision "Packed" layout of 10- and 12-bit samples (Mono10Packed,
// Mono12Packed and the Bayer ...10Packed/...12Packed codes, 12 bits per
// pixel): two pixels in three bytes,
//   byte 0   high 8 bits of pixel 0
//   byte 1   the low bits of both pixels
//   byte 2   high 8 bits of pixel 1.
// 10-bit keeps pixel 0's two low bits in bits 1:0 of the middle byte and
// pixel 1's in bits 5:4 (bits 3:2 and 7:6 unused); 12-bit keeps pixel 0's
// low nibble in bits 3:0 and pixel 1's in bits 7:4. These are not the PFNC
// "p" layouts (Mono10p, Mono12p), which are LSB-first bit streams with other
// codes.
//
// Lines follow each other bit by bit (a bitmap's line address is rounded
// down from its first bit), so with an odd width every other line starts
// with the second pixel of a group whose middle byte it shares with the
// line before.
#ifndef OVRA_IMAGEPROC_PACKEDPIXELS_H
#define OVRA_IMAGEPROC_PACKEDPIXELS_H

#include "IImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <cstdint>

namespace ovra {

// 10 or 12 for the GigE Vision packed mono and Bayer codes, 0 otherwise.
inline uint32_t PackedDepth(uint32_t pixelType)
{
    using namespace PixelFormat;
    if (pixelType == Mono10Packed || (pixelType >= BayerGR10Packed && pixelType <= BayerBG10Packed))
        return 10;
    if (pixelType == Mono12Packed || (pixelType >= BayerGR12Packed && pixelType <= BayerBG12Packed))
        return 12;
    return 0;
}

// The sample of a group's first (position 0) or second (position 1) pixel.
struct SPackedLayout
{
    bool tenBit;

    uint32_t Decode(uint8_t hi, uint8_t mid, int position) const
    {
        if (tenBit)
            return static_cast<uint32_t>(hi) << 2 | ((mid >> (position ? 4 : 0)) & 0x3);
        return static_cast<uint32_t>(hi) << 4 | ((mid >> (position ? 4 : 0)) & 0xF);
    }
    uint8_t High(uint32_t v) const { return static_cast<uint8_t>(tenBit ? v >> 2 : v >> 4); }
    uint8_t LowBits(uint32_t v, int position) const
    {
        const uint32_t low = tenBit ? (v & 0x3) : (v & 0xF);
        return static_cast<uint8_t>(low << (position ? 4 : 0));
    }
    uint8_t LowMask(int position) const { return static_cast<uint8_t>((tenBit ? 0x3 : 0xF) << (position ? 4 : 0)); }
};

// Packed pixels in a run: a leading second-of-group pixel when the run
// starts at a middle byte (phase 1), whole groups, a trailing first-of-
// group pixel. `visit(index, hiOffset, midOffset, position)` gets each
// pixel's byte offsets, all inside the run's own bytes.
template <typename TVisit>
void ForEachPacked(uint64_t count, int phase, TVisit&& visit)
{
    uint64_t k = 0;
    uint64_t group = 0; // byte offset of the next whole group
    if (phase && count) {
        visit(0, 1, 0, 1);
        k = 1;
        group = 2;
    }
    for (; k + 2 <= count; k += 2, group += 3) {
        visit(k, group, group + 1, 0);
        visit(k + 1, group + 2, group + 1, 1);
    }
    if (k < count)
        visit(k, group, group + 1, 0);
}

// The bit of its first byte at which a line's pixels start: the line address
// is floor(line * (bpp * sizeX + 8 * paddingX) / 8), and this is the
// remainder of that division (0 or 4 for the 12-bit packed layouts).
inline uint32_t LineStartBit(const SBitmapGeometry& geometry, uint32_t line)
{
    const uint64_t bits = static_cast<uint64_t>(BitsPerPixel(geometry.pixelType)) * geometry.sizeX +
                          8ull * geometry.paddingX;
    return static_cast<uint32_t>((static_cast<uint64_t>(line) * bits) % 8);
}

// Whether a packed line starts at a middle byte (phase 1 of ForEachPacked).
inline int PackedLinePhase(const SBitmapGeometry& geometry, uint32_t line)
{
    return LineStartBit(geometry, line) != 0 ? 1 : 0;
}

} // namespace ovra

#endif
