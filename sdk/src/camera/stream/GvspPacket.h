// GVSP packets as the user-space receiver reads them: the standard 8-byte
// header and the leaders of image and chunk-data payloads. Everything here
// checks lengths first; the datagram comes from the network.
//
// Header (big-endian): u16 status, u16 block id, u8 packet format, u24 packet
// id. The format byte is compared whole, so extended-id packets (flag 0x80)
// are never taken for standard ones.
#ifndef OVRA_GVSPPACKET_H
#define OVRA_GVSPPACKET_H

#include <cstddef>
#include <cstdint>

#include "ovra_pixel_formats.h"

namespace ovra {
namespace gvsp {

constexpr std::size_t HeaderSize = 8;
// No UDP datagram is longer.
constexpr std::size_t MaxDatagramSize = 65536;
// A leader must hold every field that is read from it.
constexpr std::size_t ChunkLeaderSize = 20;
constexpr std::size_t ImageLeaderSize = 44;

constexpr uint8_t FormatLeader = 1;
constexpr uint8_t FormatTrailer = 2;
constexpr uint8_t FormatPayload = 3;

constexpr uint16_t PayloadTypeImage = 0x0001;
constexpr uint16_t PayloadTypeChunk = 0x0004;

struct SHeader
{
    uint16_t status = 0;
    uint16_t blockId = 0;
    uint8_t format = 0;
    uint32_t packetId = 0;
};

struct SLeader
{
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    // Image leaders only.
    uint32_t pixelFormat = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
    uint16_t paddingY = 0;
};

// Geometry of an image leader, computed in 64 bits. valid is false when the
// leader describes no image (0 bits per pixel, no columns or no lines), when
// the buffer would not fit 32 bits or be empty, or when its lines (line size
// × size y) would not fit inside it.
struct SImageLayout
{
    bool valid = false;
    uint32_t bufferSize = 0;
    uint32_t lineSize = 0;
};

// False when the datagram is shorter than a header.
bool ParseHeader(const uint8_t* data, std::size_t size, SHeader& header);
// False for a leader shorter than the fields of its payload type, and for any
// payload type but image and chunk data.
bool ParseLeader(const uint8_t* data, std::size_t size, SLeader& leader);
SImageLayout ComputeImageLayout(const SLeader& leader);

inline uint32_t BitsPerPixelOf(uint32_t pixelFormat)
{
    return ovra_PixelFormat_BitsPerPixel(pixelFormat);
}

} // namespace gvsp
} // namespace ovra

#endif
