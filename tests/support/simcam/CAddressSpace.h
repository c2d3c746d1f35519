#pragma once
// The camera's register and memory space: regions of bytes, each with one
// access mode. Values are kept in wire order (big-endian) so a READMEM over a
// register range returns exactly what READREG would.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "SimTypes.h"

namespace ovra::test {

class CAddressSpace
{
public:
    enum class EExisting { Replace, Keep };
    // Adds a region, or replaces one of the same base and size when asked;
    // false when it would overlap (or, with Keep, equal) another one.
    bool AddRegion(uint32_t base, std::vector<uint8_t> bytes, EAccess access, EExisting existing = EExisting::Replace);
    bool Contains(uint32_t address, uint32_t length) const;
    // Words outside every region then read as 0 (they still refuse writes).
    void SetReadUnmappedAsZero(bool zero);

    // Device-side access: checks access modes and returns a GVCP status.
    uint16_t ReadWord(uint32_t address, uint32_t& value) const;
    uint16_t CheckWritable(uint32_t address) const;
    uint16_t ReadBytes(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const;

    // Test-side access: ignores access modes; false for unmapped addresses.
    bool Poke(uint32_t address, const std::vector<uint8_t>& bytes);
    bool PokeWord(uint32_t address, uint32_t value);
    std::optional<uint32_t> PeekWord(uint32_t address) const;
    std::optional<std::vector<uint8_t>> Peek(uint32_t address, uint32_t length) const;

private:
    struct SRegion
    {
        std::vector<uint8_t> bytes;
        EAccess access;
    };
    using TRegions = std::map<uint32_t, SRegion>;

    TRegions::const_iterator Find(uint32_t address) const;
    bool Covered(uint32_t address, uint32_t length) const;
    template <typename TFn>
    void ForEachSpan(uint32_t address, uint32_t length, TFn fn) const;

    mutable std::mutex m_mutex;
    TRegions m_regions;
    bool m_readUnmappedAsZero = false;
};

} // namespace ovra::test
