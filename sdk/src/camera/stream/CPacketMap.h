// CPacketMap: which payload packets of one block have arrived, one bit per
// packet id. Each record of an image queue has one while it fills; it is
// reset when the record takes a new block, so the cost of a reset is the
// part the previous block used, not the map's whole size.
//
// Packet ids are 24 bits on the wire, and only packets that land inside the
// image buffer are marked, so a map never grows past 2 MiB (and stays a few
// words for ordinary images).
//
// No lock: the queue's owner serialises every call.
#ifndef OVRA_CPACKETMAP_H
#define OVRA_CPACKETMAP_H

#include <cstdint>
#include <vector>

namespace ovra {

class CPacketMap
{
public:
    // The highest packet id GVSP can carry in its standard header.
    static constexpr uint32_t MaxPacketId = 0xFFFFFF;

    // Forgets every packet; keeps room for `expectedPackets` so that marking
    // them needs no allocation on the receiving thread.
    void Reset(uint32_t expectedPackets = 0);
    // Records that the packet arrived, its data ending at byte `dataEnd` of
    // the image buffer. False for packet id 0 or one above MaxPacketId, and
    // when the map cannot grow (the packet then counts as missing, which
    // errs on the safe side).
    bool Mark(uint32_t packetId, uint64_t dataEnd);
    bool Has(uint32_t packetId) const;
    // The highest packet id marked since the reset (0: none), and where its
    // data ended: a block's last packet is often shorter than the others.
    uint32_t Highest() const { return m_highest; }
    uint64_t HighestDataEnd() const { return m_highestDataEnd; }

    // Packets 1 … count that never arrived.
    uint32_t CountMissing(uint32_t count) const;
    // Calls gap(first, length) for each run of packets among 1 … count that
    // never arrived, in ascending order.
    template <typename TGap>
    void ForEachGap(uint32_t count, TGap gap) const
    {
        uint32_t packet = 1;
        while (packet <= count) {
            packet = NextWith(packet, count, false);
            if (packet > count)
                return;
            const uint32_t end = NextWith(packet, count, true);
            gap(packet, end - packet);
            packet = end;
        }
    }

private:
    // The first packet id from `from` up to `last` whose bit equals
    // `arrived`; last + 1 when there is none.
    uint32_t NextWith(uint32_t from, uint32_t last, bool arrived) const;

    std::vector<uint64_t> m_words;
    // Highest packet id marked since the last reset: words above it are zero.
    uint32_t m_highest = 0;
    uint64_t m_highestDataEnd = 0;
};

} // namespace ovra

#endif
