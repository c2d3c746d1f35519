/*
 * Keeps the armed faults in a list behind a mutex and decides, packet by packet, whether one entry
 * applies. Hits is static and takes no lock, so it can run over a Snapshot while another thread
 * adds or clears entries.
 */
#include "CStreamFaultPlan.h"

namespace ovra::test {

namespace {

uint64_t Hash(uint64_t v)
{
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

bool Selected(uint32_t selector, uint32_t packetId, EPacketRole role)
{
    switch (selector) {
    case kAnyPacket: return true;
    case kAnyPayload: return role == EPacketRole::Payload;
    case kTrailerPacket: return role == EPacketRole::Trailer;
    // Any other selector is a literal packet id, matched whatever the packet's role.
    default: return selector == packetId;
    }
}

} // namespace

void CStreamFaultPlan::Add(const SStreamFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

void CStreamFaultPlan::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::vector<SStreamFault> CStreamFaultPlan::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

bool CStreamFaultPlan::Hits(const SStreamFault& fault, size_t index, uint64_t seed, uint16_t blockId, uint32_t packetId,
                            EPacketRole role)
{
    if (fault.block != kAnyBlock && fault.block != blockId)
        return false;
    if (!Selected(fault.packet, packetId, role))
        return false;
    if (fault.rate >= 1.0)
        return true;
    // Written as a negation so that a NaN rate also counts as no hit.
    if (!(fault.rate > 0.0))
        return false;
    // The entry's index is part of the key, so two entries with the same rate pick their packets
    // independently.
    const uint64_t h = Hash(seed ^ Hash((uint64_t(index) << 48) ^ (uint64_t(blockId) << 32) ^ packetId));
    // Compare in 53-bit units so a rate maps onto the hash without rounding up to 1.
    return double(h >> 11) < fault.rate * double(1ull << 53);
}

} // namespace ovra::test
