/*
 * Cuts one frame into a leader, payload packets and a trailer, then works out the datagrams to
 * send once stream faults are applied. Build renders the payload and fills m_natural; Apply needs
 * a successful Build first and works on copies, so the same frame can be run through it again.
 * Bodies are not copied but point into m_payload, or into m_scratch for foreign packets. The list
 * Apply returns is therefore good only until the next Build or Apply.
 */
#include "CGvspFrame.h"

#include <algorithm>

#include "BigEndian.h"

namespace ovra::test {

namespace {

constexpr uint16_t kDefaultWrongStatus = 0x8001;
constexpr uint8_t kDefaultUnknownFormat = 0x81;
constexpr uint16_t kDefaultUnknownPayloadType = 6;
constexpr uint32_t kDefaultUnknownPixelFormat = 0x01080FFFu;
constexpr uint32_t kDefaultTruncatedLeader = 20;
constexpr uint32_t kDefaultShort = 4;
constexpr uint32_t kDefaultReorderWindow = 4;

void PutHeader(uint8_t* h, uint16_t blockId, uint8_t format, uint32_t packetId)
{
    be::Put16(h, gvsp::kOffStatus, 0);
    be::Put16(h, gvsp::kOffBlockId, blockId);
    h[gvsp::kOffFormat] = format;
    // The packet id takes three bytes, highest first: 0x012345 is stored as 01 23 45. Bits above
    // the 24th are lost.
    h[gvsp::kOffPacketId] = static_cast<uint8_t>(packetId >> 16);
    h[gvsp::kOffPacketId + 1] = static_cast<uint8_t>(packetId >> 8);
    h[gvsp::kOffPacketId + 2] = static_cast<uint8_t>(packetId);
}

uint32_t PacketIdOf(const SGvspDatagram& d)
{
    return (uint32_t(d.head[gvsp::kOffPacketId]) << 16) | (uint32_t(d.head[gvsp::kOffPacketId + 1]) << 8) |
           d.head[gvsp::kOffPacketId + 2];
}

// Cuts a datagram to 'length' bytes, header first.
void Truncate(SGvspDatagram& d, uint32_t length)
{
    // With a head of 8 and a body of 100 bytes, a length of 20 keeps 12 body bytes, and a length
    // of 4 keeps half the head and no body. A length beyond the datagram changes nothing.
    if (length < d.headLength) {
        d.headLength = length;
        d.bodyLength = 0;
    } else {
        d.bodyLength = std::min(d.bodyLength, length - d.headLength);
    }
}

} // namespace

bool CGvspFrame::Build(const SFrameSetup& setup, uint16_t blockId, uint64_t timestamp, const CImagePattern& pattern)
{
    // At or below the overhead there is no room for payload: the subtraction further down would
    // give 0 or wrap, and with a step of 0 the packet loop would not end. The previous frame is
    // still intact at this point.
    if (setup.packetSize <= gvsp::kPacketOverhead)
        return false;
    m_blockId = blockId;
    const uint32_t imageBytes = pattern.Size();
    m_payload.resize(imageBytes);
    pattern.Render(blockId, m_payload.data(), setup.tone);
    // Chunks must be appended before the packets are cut, since growing m_payload may move the
    // bytes that the bodies point to. The settings are copied because the timestamp has to match
    // the one in the leader.
    if (setup.chunkMode) {
        SChunkContent chunks = setup.chunks;
        chunks.timestampTicks = timestamp;
        AppendChunks(m_payload, setup.geometry, chunks);
    }

    m_natural.clear();
    SGvspDatagram leader;
    uint8_t* h = leader.head.data();
    PutHeader(h, blockId, gvsp::kFormatLeader, 0);
    be::Put16(h, gvsp::kOffPayloadType, setup.chunkMode ? gvsp::kPayloadChunk : gvsp::kPayloadImage);
    be::Put32(h, gvsp::kOffTimestampHigh, static_cast<uint32_t>(timestamp >> 32));
    be::Put32(h, gvsp::kOffTimestampLow, static_cast<uint32_t>(timestamp));
    // This length fits a chunk leader, which carries no geometry; the image branch adds those
    // fields and raises it.
    leader.headLength = gvsp::kChunkLeaderSize;
    if (!setup.chunkMode) {
        const SImageGeometry& g = setup.geometry;
        be::Put32(h, gvsp::kOffPixelFormat, g.pixelFormat);
        be::Put32(h, gvsp::kOffSizeX, g.width);
        be::Put32(h, gvsp::kOffSizeY, g.height);
        be::Put32(h, gvsp::kOffOffsetX, g.offsetX);
        be::Put32(h, gvsp::kOffOffsetY, g.offsetY);
        be::Put16(h, gvsp::kOffPaddingX, 0);
        be::Put16(h, gvsp::kOffPaddingY, 0);
        leader.headLength = gvsp::kImageLeaderSize;
    }
    m_natural.push_back(leader);

    const uint32_t perPacket = setup.packetSize - gvsp::kPacketOverhead;
    uint32_t packetId = 1;
    // With 2500 payload bytes and 1000 per packet, ids 1, 2 and 3 carry 1000, 1000 and 500 bytes.
    // The loop leaves packetId at 4, which the trailer then takes.
    for (size_t at = 0; at < m_payload.size(); at += perPacket, ++packetId) {
        SGvspDatagram d;
        PutHeader(d.head.data(), blockId, gvsp::kFormatPayload, packetId);
        d.headLength = gvsp::kHeaderSize;
        d.body = m_payload.data() + at;
        d.bodyLength = static_cast<uint32_t>(std::min<size_t>(perPacket, m_payload.size() - at));
        m_natural.push_back(d);
    }

    SGvspDatagram trailer;
    PutHeader(trailer.head.data(), blockId, gvsp::kFormatTrailer, packetId);
    be::Put16(trailer.head.data(), gvsp::kOffPayloadType, setup.chunkMode ? gvsp::kPayloadChunk : gvsp::kPayloadImage);
    // The trailer's value is the whole payload size, chunks included, in chunk mode and the image
    // height otherwise.
    be::Put32(trailer.head.data(), gvsp::kOffTrailerValue,
              setup.chunkMode ? static_cast<uint32_t>(m_payload.size()) : setup.geometry.height);
    trailer.headLength = gvsp::kTrailerSize;
    m_natural.push_back(trailer);
    return true;
}

SGvspDatagram CGvspFrame::ForeignCopy(const SGvspDatagram& d)
{
    SGvspDatagram copy = d;
    copy.foreign = true;
    // The common header is left as it is, so the copy claims the same block and packet id as the
    // genuine packet and differs only in what follows.
    for (uint32_t i = gvsp::kHeaderSize; i < copy.headLength; ++i)
        copy.head[i] = static_cast<uint8_t>(~copy.head[i]);
    if (d.bodyLength > 0) {
        // The inverted body gets its own storage, because inverting in place would spoil the
        // payload that the genuine packet points to.
        m_scratch.emplace_back(d.body, d.body + d.bodyLength);
        for (auto& b : m_scratch.back())
            b = static_cast<uint8_t>(~b);
        copy.body = m_scratch.back().data();
    }
    return copy;
}

void CGvspFrame::Emit(const SGvspDatagram& d, unsigned copies, bool foreign)
{
    for (unsigned i = 0; i < copies; ++i)
        m_out.push_back(d);
    // The impostor follows the genuine packet: a receiver that takes it
    // overwrites good data and the frame no longer matches.
    if (foreign)
        m_out.push_back(ForeignCopy(d));
}

void CGvspFrame::ReleasePending(bool all)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Packets that come due together go out in the order they were held back.
        if (all || it->wait == 0) {
            Emit(it->datagram, it->copies, it->foreign);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

const std::vector<SGvspDatagram>& CGvspFrame::Apply(const std::vector<SStreamFault>& faults, uint64_t seed,
                                                    uint64_t& dropped)
{
    m_out.clear();
    m_pending.clear();
    m_scratch.clear();
    const size_t last = m_natural.size() - 1;
    for (size_t n = 0; n < m_natural.size(); ++n) {
        // Faults change this copy, so m_natural stays clean for another call.
        SGvspDatagram d = m_natural[n];
        const EPacketRole role = n == 0 ? EPacketRole::Leader : n == last ? EPacketRole::Trailer : EPacketRole::Payload;
        const uint32_t packetId = PacketIdOf(d);
        bool drop = false, foreign = false, reorder = false;
        unsigned copies = 1;
        uint32_t window = kDefaultReorderWindow;
        // All faults that hit a packet add up. Where two set the same field, the later one in the
        // list wins.
        for (size_t i = 0; i < faults.size(); ++i) {
            const SStreamFault& f = faults[i];
            if (!CStreamFaultPlan::Hits(f, i, seed, m_blockId, packetId, role))
                continue;
            switch (f.kind) {
            case EStreamFault::Drop: drop = true; break;
            // The parameter counts extra copies, so 0 and 1 both send the packet twice. Two such
            // faults with 1 and 2 send it four times.
            case EStreamFault::Duplicate: copies += f.param == 0 ? 1 : f.param; break;
            case EStreamFault::Reorder:
                // Leader and trailer are not held back, whatever the fault selects.
                reorder = role == EPacketRole::Payload;
                window = f.param == 0 ? kDefaultReorderWindow : f.param;
                break;
            case EStreamFault::Short: Truncate(d, f.param == 0 ? kDefaultShort : f.param); break;
            case EStreamFault::Foreign: foreign = true; break;
            case EStreamFault::WrongStatus:
                be::Put16(d.head.data(), gvsp::kOffStatus, f.param == 0 ? kDefaultWrongStatus : uint16_t(f.param));
                break;
            case EStreamFault::UnknownPacketFormat:
                d.head[gvsp::kOffFormat] = f.param == 0 ? kDefaultUnknownFormat : uint8_t(f.param);
                break;
            case EStreamFault::UnknownPayloadType:
                if (role != EPacketRole::Payload)
                    be::Put16(d.head.data(), gvsp::kOffPayloadType,
                              f.param == 0 ? kDefaultUnknownPayloadType : uint16_t(f.param));
                break;
            case EStreamFault::UnknownPixelFormat:
                // The length test skips chunk leaders, which have no pixel format, and leaders
                // that an earlier fault has cut.
                if (role == EPacketRole::Leader && d.headLength == gvsp::kImageLeaderSize)
                    be::Put32(d.head.data(), gvsp::kOffPixelFormat,
                              f.param == 0 ? kDefaultUnknownPixelFormat : f.param);
                break;
            case EStreamFault::TruncatedLeader:
                if (role == EPacketRole::Leader)
                    Truncate(d, f.param == 0 ? kDefaultTruncatedLeader : f.param);
                break;
            case EStreamFault::ResendIgnored:
            case EStreamFault::ResendRefused: break; // bend resend commands, not packets
            }
        }
        // Drop outweighs the other faults: no duplicate or foreign copy goes out either, and the
        // packet does not shorten the wait of those held back. The caller's counter is added to,
        // not reset.
        if (drop) {
            ++dropped;
            continue;
        }
        if (role == EPacketRole::Trailer)
            ReleasePending(true); // held-back packets never pass the trailer
        if (reorder) {
            // The window is the number of later payload packets sent first. If packet 1 is held
            // with a window of 4, the order becomes 2, 3, 4, 5, 1. Packets that are themselves
            // held back do not count.
            m_pending.push_back(SPending{d, copies, foreign, window});
            continue;
        }
        Emit(d, copies, foreign);
        if (role == EPacketRole::Payload) {
            // The wait cannot pass below 0: a window starts at 1 or more, and a packet that
            // reaches 0 is released right after this loop.
            for (auto& p : m_pending)
                --p.wait;
            ReleasePending(false);
        }
    }
    // When the trailer was dropped, the release before it did not happen, so packets still held
    // back go out here.
    ReleasePending(true);
    return m_out;
}

} // namespace ovra::test
