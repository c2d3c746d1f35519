/*
 * Keeps one bit per packet id in 64-bit words, so that finding lost packets is a search for clear
 * bits. Mark sets bits and raises the highest id; Reset, Has and NextWith rely on that id to bound
 * which words they touch. CountMissing adds up the runs that ForEachGap finds by calling NextWith
 * for a clear bit, then for the next set one.
 */
#include "CPacketMap.h"

#include <algorithm>
#include <new>

namespace ovra {

namespace {

constexpr uint32_t kBitsPerWord = 64;

std::size_t WordOf(uint32_t packetId)
{
    return packetId / kBitsPerWord;
}

uint64_t BitOf(uint32_t packetId)
{
    return uint64_t(1) << (packetId % kBitsPerWord);
}

} // namespace

void CPacketMap::Reset(uint32_t expectedPackets)
{
    // A map never marked has no words yet, while the highest id 0 still gives one; the smaller
    // count keeps the fill inside the vector.
    const std::size_t used = std::min(m_words.size(), WordOf(m_highest) + 1);
    std::fill(m_words.begin(), m_words.begin() + static_cast<std::ptrdiff_t>(used), 0);
    m_highest = 0;
    m_highestDataEnd = 0;
    const std::size_t wanted = WordOf(std::min(expectedPackets, MaxPacketId)) + 1;
    if (wanted > m_words.size()) {
        try {
            m_words.resize(wanted, 0);
        } catch (const std::bad_alloc&) {
            // Mark grows the map packet by packet, or counts the packet missing.
        }
    }
}

bool CPacketMap::Mark(uint32_t packetId, uint64_t dataEnd)
{
    if (packetId == 0 || packetId > MaxPacketId)
        return false;
    const std::size_t word = WordOf(packetId);
    if (word >= m_words.size()) {
        try {
            m_words.resize(word + 1, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    m_words[word] |= BitOf(packetId);
    // Marking the highest packet again replaces its data end; a lower packet arriving late leaves
    // both values alone.
    if (packetId >= m_highest) {
        m_highest = packetId;
        m_highestDataEnd = dataEnd;
    }
    return true;
}

bool CPacketMap::Has(uint32_t packetId) const
{
    if (packetId == 0 || packetId > m_highest)
        return false;
    return (m_words[WordOf(packetId)] & BitOf(packetId)) != 0;
}

uint32_t CPacketMap::CountMissing(uint32_t count) const
{
    uint32_t missing = 0;
    // With only packets 2 and 5 marked, a count of 5 gives the runs (1, 1) and (3, 2), so 3 are
    // missing.
    ForEachGap(count, [&missing](uint32_t, uint32_t length) { missing += length; });
    return missing;
}

// Whole words of one kind are skipped at once: a frame without loss is one
// pass over a few words.
uint32_t CPacketMap::NextWith(uint32_t from, uint32_t last, bool arrived) const
{
    uint32_t packet = from;
    while (packet <= last) {
        if (!arrived && packet > m_highest)
            return packet; // nothing above the highest mark has arrived
        // Both returns also keep the index below inside the vector, which is sure to reach only as
        // far as the highest mark.
        if (arrived && packet > m_highest)
            return last + 1;
        const uint64_t word = m_words[WordOf(packet)];
        const uint64_t wanted = arrived ? word : ~word;
        // Shifting out the ids below `packet` makes the trailing zeros a distance from it: from
        // packet 70, bit 9 of word 1 is 3 ahead, packet 73.
        const uint64_t ahead = wanted >> (packet % kBitsPerWord);
        if (ahead != 0) {
            const uint32_t found = packet + static_cast<uint32_t>(__builtin_ctzll(ahead));
            // The match may lie past `last` in the same word.
            return std::min(found, last + 1);
        }
        packet = (packet / kBitsPerWord + 1) * kBitsPerWord;
    }
    return last + 1;
}

} // namespace ovra
