/*
 * Decodes GVSP datagrams into host values and works out the memory an image needs. ParseHeader and
 * ParseLeader both take the datagram from its first byte; an image leader's fields then go to
 * ComputeImageLayout, which rejects sizes that do not fit together.
 */
#include "GvspPacket.h"

namespace ovra {
namespace gvsp {

namespace {

// Checks no length; callers do that first. Bytes 0x12 0x34 give 0x1234.
uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p)
{
    // Widened before shifting: a first byte of 0x80 or more would overflow a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Saturates instead of wrapping: a saturated value is refused like any other
// value above 32 bits.
uint64_t MulSat(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// A saturated bit count stays saturated when 7 is added, and even divided by 8 it is far above 32
// bits.
uint64_t AddSat(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

} // namespace

bool ParseHeader(const uint8_t* data, std::size_t size, SHeader& header)
{
    if (data == nullptr || size < HeaderSize)
        return false;
    header.status = Read16(data);
    header.blockId = Read16(data + 2);
    header.format = data[4];
    header.packetId = (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | uint32_t(data[7]);
    return true;
}

bool ParseLeader(const uint8_t* data, std::size_t size, SLeader& leader)
{
    if (data == nullptr || size < ChunkLeaderSize)
        return false;
    leader.payloadType = Read16(data + 10);
    leader.timestamp = (uint64_t(Read32(data + 12)) << 32) | Read32(data + 16);
    // A chunk leader ends here, leaving the image fields as the caller had them.
    if (leader.payloadType == PayloadTypeChunk)
        return true;
    // The last image field, two bytes at offset 42, ends at byte 44. On this failure payload type
    // and timestamp are already written.
    if (leader.payloadType != PayloadTypeImage || size < ImageLeaderSize)
        return false;
    leader.pixelFormat = Read32(data + 20);
    leader.sizeX = Read32(data + 24);
    leader.sizeY = Read32(data + 28);
    leader.offsetX = Read32(data + 32);
    leader.offsetY = Read32(data + 36);
    leader.paddingX = Read16(data + 40);
    leader.paddingY = Read16(data + 42);
    return true;
}

SImageLayout ComputeImageLayout(const SLeader& leader)
{
    const uint64_t bpp = BitsPerPixelOf(leader.pixelFormat);
    const uint64_t sx = leader.sizeX;
    const uint64_t sy = leader.sizeY;
    const uint64_t px = leader.paddingX;
    const uint64_t py = leader.paddingY;

    // padding y + size y × padding x + ⌈size x × size y × bpp / 8⌉
    const uint64_t imageBits = MulSat(MulSat(sx, sy), bpp);
    // sy * px stays below 2^48, so it needs no saturation.
    const uint64_t buffer = AddSat(AddSat(sy * px, py), AddSat(imageBits, 7) / 8);
    // ⌈(bpp × size x + 8 × padding x) / 8⌉; cannot overflow: bpp < 256.
    const uint64_t line = (bpp * sx + 8 * px + 7) / 8;

    SImageLayout layout;
    // Padding alone is no image, however large the sizes it pads.
    if (bpp == 0 || sx == 0 || sy == 0)
        return layout;
    // Lines round up one by one, the buffer once: 3 × 3 pixels at 12 bits without padding give 14
    // bytes, but three 5-byte lines need 15, so the layout stays invalid.
    if (buffer == 0 || buffer > UINT32_MAX || line > UINT32_MAX || MulSat(line, sy) > buffer)
        return layout;
    layout.valid = true;
    layout.bufferSize = static_cast<uint32_t>(buffer);
    layout.lineSize = static_cast<uint32_t>(line);
    return layout;
}

} // namespace gvsp
} // namespace ovra
