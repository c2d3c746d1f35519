#pragma once
// The stream faults a test has armed. Unlike command faults they are a
// standing plan: each one applies to every packet it selects until the plan
// is cleared, so "drop packet 3 of block 7" or "drop 1 % of all payload
// packets" are both one entry. Random choices are a hash of the seed and the
// packet's identity, so a run repeats exactly.

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimStream.h"

namespace ovra::test {

enum class EPacketRole { Leader, Payload, Trailer };

class CStreamFaultPlan
{
public:
    void Add(const SStreamFault& fault);
    void Clear();
    std::vector<SStreamFault> Snapshot() const;

    // Whether 'fault' (entry 'index' of the plan) hits this packet.
    static bool Hits(const SStreamFault& fault, size_t index, uint64_t seed, uint16_t blockId, uint32_t packetId,
                     EPacketRole role);

private:
    mutable std::mutex m_mutex;
    std::vector<SStreamFault> m_faults;
};

} // namespace ovra::test
