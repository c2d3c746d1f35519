// Builds GVSP datagrams byte by byte with the offsets written out here, so
// the tests do not trust the parser they test.
#pragma once

#include <cstdint>
#include <vector>

namespace ovra {
namespace test {

using Datagram = std::vector<uint8_t>;

// Writes high byte first and checks no bounds: the datagram must already reach at + 2 bytes.
inline void Put16(Datagram& d, std::size_t at, uint16_t v)
{
    d[at] = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
}

// Same order and same precondition as Put16, for four bytes: 0x01080001 at 20 fills bytes 20 to 23
// with 01 08 00 01.
inline void Put32(Datagram& d, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = uint8_t(v >> (24 - 8 * i));
}

// status (2) | block id (2) | format (1) | packet id (3)
inline Datagram GvspHeader(uint16_t blockId, uint8_t format, uint32_t packetId, std::size_t total, uint16_t status = 0)
{
    // Everything after the header starts as zero, so builders set only what differs. The total
    // must be at least 8.
    Datagram d(total, 0);
    Put16(d, 0, status);
    Put16(d, 2, blockId);
    d[4] = format;
    // Only the low 24 bits of the packet id are sent.
    d[5] = uint8_t(packetId >> 16);
    d[6] = uint8_t(packetId >> 8);
    d[7] = uint8_t(packetId);
    return d;
}

struct SImageLeader
{
    uint16_t blockId = 1;
    uint32_t pixelFormat = 0x01080001; // Mono8
    uint32_t sizeX = 640;
    uint32_t sizeY = 480;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
    uint16_t paddingY = 0;
    uint64_t timestamp = 0;
    uint16_t payloadType = 1;
    // Size of the datagram in bytes. Less than 44 gives a truncated leader for tests of short
    // input.
    std::size_t length = 44;
};

inline Datagram ImageLeader(const SImageLeader& l)
{
    // Fills a full 44-byte leader first and copies as much as fits, so no field write can run past
    // a short datagram. A length of 20 keeps everything up to the timestamp; below 8 the header
    // still goes out whole.
    Datagram d = GvspHeader(l.blockId, 1, 0, l.length < 8 ? 8 : l.length);
    Datagram full = GvspHeader(l.blockId, 1, 0, 44);
    Put16(full, 10, l.payloadType);
    Put32(full, 12, uint32_t(l.timestamp >> 32));
    Put32(full, 16, uint32_t(l.timestamp));
    Put32(full, 20, l.pixelFormat);
    Put32(full, 24, l.sizeX);
    Put32(full, 28, l.sizeY);
    Put32(full, 32, l.offsetX);
    Put32(full, 36, l.offsetY);
    Put16(full, 40, l.paddingX);
    Put16(full, 42, l.paddingY);
    for (std::size_t i = 0; i < d.size() && i < full.size(); ++i)
        d[i] = full[i];
    return d;
}

inline Datagram ChunkLeader(uint16_t blockId, uint64_t timestamp = 0)
{
    Datagram d = GvspHeader(blockId, 1, 0, 20);
    // Payload type 4 marks chunk data. This leader ends after the timestamp and carries no image
    // geometry.
    Put16(d, 10, 4);
    Put32(d, 12, uint32_t(timestamp >> 32));
    Put32(d, 16, uint32_t(timestamp));
    return d;
}

inline Datagram Payload(uint16_t blockId, uint32_t packetId, const uint8_t* data, std::size_t size)
{
    Datagram d = GvspHeader(blockId, 3, packetId, 8 + size);
    for (std::size_t i = 0; i < size; ++i)
        d[8 + i] = data[i];
    return d;
}

inline Datagram Trailer(uint16_t blockId, uint32_t packetId, uint16_t payloadType = 1)
{
    Datagram d = GvspHeader(blockId, 2, packetId, 16);
    Put16(d, 10, payloadType);
    return d;
}

// Deterministic image bytes from the block and the byte position.
inline uint8_t PatternByte(uint16_t blockId, std::size_t offset)
{
    // The product alone would repeat every 256 bytes. Adding offset >> 8 shifts each such stretch,
    // so misplaced data shows: for block 1, offset 0 gives 7 and offset 256 gives 8.
    return uint8_t((offset * 131u + blockId * 7u + (offset >> 8)) & 0xFF);
}

inline std::vector<uint8_t> PatternImage(uint16_t blockId, std::size_t size)
{
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = PatternByte(blockId, i);
    return image;
}

// Leader, payload packets of `packetPayload` bytes (the last one shorter),
// trailer: the datagrams of one frame in order.
inline std::vector<Datagram> Frame(const SImageLeader& leader, const std::vector<uint8_t>& image,
                                   std::size_t packetPayload)
{
    std::vector<Datagram> frame{ImageLeader(leader)};
    uint32_t packetId = 1;
    // 3,300 bytes in packets of 1,000 give ids 1 to 4, the last with 300 bytes, and the trailer
    // takes id 5. packetPayload must not be 0, or the loop never advances. An empty image yields
    // just leader and trailer.
    for (std::size_t at = 0; at < image.size(); at += packetPayload, ++packetId) {
        const std::size_t size = image.size() - at < packetPayload ? image.size() - at : packetPayload;
        frame.push_back(Payload(leader.blockId, packetId, image.data() + at, size));
    }
    frame.push_back(Trailer(leader.blockId, packetId));
    return frame;
}

} // namespace test
} // namespace ovra
