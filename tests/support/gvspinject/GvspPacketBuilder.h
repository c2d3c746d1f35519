// Builds GVSP datagrams as the filter driver's hook sees them: an 8-byte UDP
// header, then the GVSP header and its part. Leaders, payload slices and
// trailers of image and chunk blocks, and whole blocks cut into packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra {
namespace test {

using TDatagram = std::vector<uint8_t>;

struct SGvspImage
{
    uint16_t blockId = 1;
    uint16_t payloadType = 0x0001;     // 1 image, 4 chunk data
    uint32_t pixelFormat = 0x01080001; // Mono8
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
    uint16_t paddingY = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> payload; // the image (or chunk) bytes
};

class CGvspPacketBuilder
{
public:
    explicit CGvspPacketBuilder(uint16_t destPort = 50000, uint16_t sourcePort = 20202)
        : m_destPort(destPort), m_sourcePort(sourcePort)
    {}

    TDatagram Header(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) const;
    TDatagram Leader(const SGvspImage& image, uint32_t packetId = 0) const;
    TDatagram Payload(uint16_t blockId, uint32_t packetId, const uint8_t* bytes, size_t length) const;
    TDatagram Trailer(uint16_t blockId, uint32_t packetId, uint16_t payloadType, uint32_t sizeY) const;
    // Leader, payload packets of packetPayload bytes (the last may be short)
    // and trailer.
    std::vector<TDatagram> Block(const SGvspImage& image, uint32_t packetPayload) const;

    // A Mono8-style image of sx x sy with a pattern that differs per block.
    static SGvspImage Pattern(uint16_t blockId, uint32_t sizeX, uint32_t sizeY, uint32_t pixelFormat = 0x01080001);

    uint16_t DestPort() const { return m_destPort; }

private:
    TDatagram Udp(std::vector<uint8_t> gvsp) const;
    uint16_t m_destPort;
    uint16_t m_sourcePort;
};

// Field access on a built datagram.
uint16_t GvspBlockId(const TDatagram& datagram);
uint8_t GvspFormat(const TDatagram& datagram);
uint32_t GvspPacketId(const TDatagram& datagram);

} // namespace test
} // namespace ovra
