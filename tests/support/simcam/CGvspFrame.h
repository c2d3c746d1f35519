#pragma once
// One GVSP block as the camera sends it: the payload (image, or image plus
// chunk blocks), its leader, payload and trailer datagrams in wire order,
// and the same list bent by the armed stream faults.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "CStreamFaultPlan.h"
#include "GvspConstants.h"
#include "GvspImage.h"

namespace ovra::test {

struct SFrameSetup
{
    SImageGeometry geometry;
    SImageTone tone; // exposure, gain and look-up table
    bool chunkMode = false;
    SChunkContent chunks;    // which chunks, their ids; timestamp filled per block
    uint32_t packetSize = 0; // on the wire: IP + UDP + GVSP header + payload
};

// A datagram is a header held here and a body that points into the frame's
// payload (or into a scratch copy for faults that change it).
struct SGvspDatagram
{
    std::array<uint8_t, gvsp::kImageLeaderSize> head{};
    uint32_t headLength = 0;
    const uint8_t* body = nullptr;
    uint32_t bodyLength = 0;
    bool foreign = false; // sent from the foreign address
    uint32_t Size() const { return headLength + bodyLength; }
};

class CGvspFrame
{
public:
    // Lays out one block; false when the packet size leaves no room for data.
    bool Build(const SFrameSetup& setup, uint16_t blockId, uint64_t timestamp, const CImagePattern& pattern);
    // The block as built, before any fault: packet id n is entry n.
    const std::vector<SGvspDatagram>& Natural() const { return m_natural; }
    uint16_t BlockId() const { return m_blockId; }
    const std::vector<uint8_t>& Payload() const { return m_payload; }

    // The datagrams to send after the faults, in order. 'dropped' counts the
    // packets the drop fault removed.
    const std::vector<SGvspDatagram>& Apply(const std::vector<SStreamFault>& faults, uint64_t seed, uint64_t& dropped);

private:
    struct SPending
    {
        SGvspDatagram datagram;
        unsigned copies = 1;
        bool foreign = false;
        uint32_t wait = 0;
    };

    void Emit(const SGvspDatagram& d, unsigned copies, bool foreign);
    void ReleasePending(bool all);
    SGvspDatagram ForeignCopy(const SGvspDatagram& d);

    uint16_t m_blockId = 0;
    std::vector<uint8_t> m_payload;
    std::vector<SGvspDatagram> m_natural;
    std::vector<SGvspDatagram> m_out;
    std::vector<SPending> m_pending;
    std::deque<std::vector<uint8_t>> m_scratch;
};

} // namespace ovra::test
