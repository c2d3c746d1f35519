/*
 * Builds datagrams by appending big-endian fields to a byte vector. Header makes the 16 bytes each
 * packet begins with; Leader, Payload and Trailer append their part and then correct the UDP
 * length, which at first covers the bare header only. Block strings these together with rising
 * packet IDs, and the free functions at the end read the block ID, format and packet ID back from
 * the offsets where Header put them.
 */
#include "GvspPacketBuilder.h"

#include <algorithm>

namespace ovra {
namespace test {

namespace {

// High byte first whatever the host's byte order: 0x1234 is appended as 0x12, 0x34. Put32 relies
// on this for both of its halves.
void Put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    Put16(bytes, static_cast<uint16_t>(value >> 16));
    Put16(bytes, static_cast<uint16_t>(value));
}

constexpr size_t kUdpHeader = 8;

// The UDP length field after a part was appended.
void FixLength(TDatagram& datagram)
{
    // Bytes 4 and 5 count the whole datagram, UDP header included: 560 payload bytes make 576,
    // stored as 0x02, 0x40. The field has 16 bits, so a size above 65535 does not fit.
    datagram[4] = static_cast<uint8_t>(datagram.size() >> 8);
    datagram[5] = static_cast<uint8_t>(datagram.size());
}

} // namespace

TDatagram CGvspPacketBuilder::Udp(std::vector<uint8_t> gvsp) const
{
    TDatagram datagram;
    datagram.reserve(kUdpHeader + gvsp.size());
    Put16(datagram, m_sourcePort);
    Put16(datagram, m_destPort);
    Put16(datagram, static_cast<uint16_t>(kUdpHeader + gvsp.size()));
    // A zero checksum means in UDP over IPv4 that none was computed, so later appends need not
    // update it.
    Put16(datagram, 0);
    datagram.insert(datagram.end(), gvsp.begin(), gvsp.end());
    return datagram;
}

TDatagram CGvspPacketBuilder::Header(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) const
{
    std::vector<uint8_t> gvsp;
    Put16(gvsp, status);
    Put16(gvsp, blockId);
    gvsp.push_back(format);
    // The packet ID has 24 bits on the wire; bits above those are dropped.
    gvsp.push_back(static_cast<uint8_t>(packetId >> 16));
    Put16(gvsp, static_cast<uint16_t>(packetId));
    return Udp(gvsp);
}

TDatagram CGvspPacketBuilder::Leader(const SGvspImage& image, uint32_t packetId) const
{
    TDatagram datagram = Header(0, image.blockId, 1, packetId);
    Put16(datagram, 0);
    Put16(datagram, image.payloadType);
    Put32(datagram, static_cast<uint32_t>(image.timestamp >> 32));
    Put32(datagram, static_cast<uint32_t>(image.timestamp));
    // Only an image leader carries the geometry, which makes it 52 bytes long; with another
    // payload type it ends after the timestamp, at 28.
    if (image.payloadType == 0x0001) {
        Put32(datagram, image.pixelFormat);
        Put32(datagram, image.sizeX);
        Put32(datagram, image.sizeY);
        Put32(datagram, image.offsetX);
        Put32(datagram, image.offsetY);
        Put16(datagram, image.paddingX);
        Put16(datagram, image.paddingY);
    }
    FixLength(datagram);
    return datagram;
}

TDatagram CGvspPacketBuilder::Payload(uint16_t blockId, uint32_t packetId, const uint8_t* bytes, size_t length) const
{
    TDatagram datagram = Header(0, blockId, 3, packetId);
    datagram.insert(datagram.end(), bytes, bytes + length);
    FixLength(datagram);
    return datagram;
}

TDatagram CGvspPacketBuilder::Trailer(uint16_t blockId, uint32_t packetId, uint16_t payloadType, uint32_t sizeY) const
{
    TDatagram datagram = Header(0, blockId, 2, packetId);
    Put16(datagram, 0);
    Put16(datagram, payloadType);
    // Only an image trailer ends with the line count; other types stop after the payload type.
    if (payloadType == 0x0001)
        Put32(datagram, sizeY);
    FixLength(datagram);
    return datagram;
}

std::vector<TDatagram> CGvspPacketBuilder::Block(const SGvspImage& image, uint32_t packetPayload) const
{
    std::vector<TDatagram> packets;
    packets.push_back(Leader(image));
    uint32_t packetId = 1;
    // The packet size must not be 0, or the loop would not advance. 2500 bytes in packets of 1000
    // give IDs 1 to 3 with 1000, 1000 and 500 bytes, and the trailer gets 4. An empty payload
    // gives a leader and a trailer with ID 1.
    for (size_t at = 0; at < image.payload.size(); at += packetPayload, ++packetId) {
        const size_t length = std::min<size_t>(packetPayload, image.payload.size() - at);
        packets.push_back(Payload(image.blockId, packetId, image.payload.data() + at, length));
    }
    packets.push_back(Trailer(image.blockId, packetId, image.payloadType, image.sizeY));
    return packets;
}

SGvspImage CGvspPacketBuilder::Pattern(uint16_t blockId, uint32_t sizeX, uint32_t sizeY, uint32_t pixelFormat)
{
    SGvspImage image;
    image.blockId = blockId;
    image.pixelFormat = pixelFormat;
    image.sizeX = sizeX;
    image.sizeY = sizeY;
    image.timestamp = 0x0000000100000000ull + blockId;
    // Bits 16 to 23 of the pixel format hold the bits per pixel: 0x01080001 gives 8.
    const uint32_t bpp = (pixelFormat >> 16) & 0xFF;
    // Widened before multiplying so that large sizes do not wrap at 32 bits, then rounded up to
    // whole bytes: 3 x 1 pixels of 12 bits are 36 bits, so 5 bytes.
    const size_t size = (static_cast<size_t>(sizeX) * sizeY * bpp + 7) / 8;
    image.payload.resize(size);
    // i * 7 alone repeats every 256 bytes; the i >> 8 term shifts each such run. In block 1, byte
    // 0 is 13 and byte 256 is 14.
    for (size_t i = 0; i < size; ++i)
        image.payload[i] = static_cast<uint8_t>(i * 7 + blockId * 13 + (i >> 8));
    return image;
}

// Needs at least 12 bytes: the ID follows the 8-byte UDP header and the 2-byte status.
uint16_t GvspBlockId(const TDatagram& d)
{
    return static_cast<uint16_t>((d[10] << 8) | d[11]);
}
uint8_t GvspFormat(const TDatagram& d)
{
    return d[12];
}
// Needs at least 16 bytes; the three ID bytes follow the format byte.
uint32_t GvspPacketId(const TDatagram& d)
{
    return (static_cast<uint32_t>(d[13]) << 16) | static_cast<uint32_t>((d[14] << 8) | d[15]);
}

} // namespace test
} // namespace ovra
