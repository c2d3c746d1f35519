/*
 * Keeps the regions in a map keyed by base address and free of overlaps, so the region holding an
 * address is the last one starting at or below it. Most accesses first ask Covered whether the
 * range has a hole and then let ForEachSpan hand out one piece per region. Find, Covered and
 * ForEachSpan take no lock and rely on the caller holding the mutex. The mutex is not recursive,
 * so the word calls, which go through ReadBytes, Poke or Peek, must not lock it themselves.
 */
#include "CAddressSpace.h"

#include <algorithm>

#include "BigEndian.h"
#include "GvcpConstants.h"

namespace ovra::test {

bool CAddressSpace::AddRegion(uint32_t base, std::vector<uint8_t> bytes, EAccess access, EExisting mode)
{
    // The sum is taken in 64 bits so that it cannot wrap. A region may end exactly at the top of
    // the space (0xFFFFFFFC with 4 bytes) but not beyond it.
    if (bytes.empty() || uint64_t(base) + bytes.size() > 0x100000000ull)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t end = uint64_t(base) + bytes.size();
    auto existing = m_regions.find(base);
    // An equal size leaves the occupied range as it was, so no overlap check is needed. The same
    // base with another size falls through to the loop below and is refused there.
    if (mode == EExisting::Replace && existing != m_regions.end() && existing->second.bytes.size() == bytes.size()) {
        existing->second = SRegion{std::move(bytes), access};
        return true;
    }
    for (const auto& [start, region] : m_regions) {
        const uint64_t stop = uint64_t(start) + region.bytes.size();
        // Both ranges are half-open, so neighbours may touch: 0x100 and 0x104 with 4 bytes each do
        // not overlap.
        if (start < end && base < stop)
            return false;
    }
    m_regions.emplace(base, SRegion{std::move(bytes), access});
    return true;
}

CAddressSpace::TRegions::const_iterator CAddressSpace::Find(uint32_t address) const
{
    // This finds the first region that starts above the address. Since regions never overlap, only
    // the one before it can hold the address, and its end still has to be checked.
    auto it = m_regions.upper_bound(address);
    if (it == m_regions.begin())
        return m_regions.end();
    --it;
    if (uint64_t(address) >= uint64_t(it->first) + it->second.bytes.size())
        return m_regions.end();
    return it;
}

// A range may run across neighbouring regions (for example a READMEM over
// several bootstrap registers), but never across a hole.
template <typename TFn>
void CAddressSpace::ForEachSpan(uint32_t address, uint32_t length, TFn fn) const
{
    // Covered must have accepted the same range under the same lock, because the result of Find is
    // used unchecked. With 4-byte regions at 0x100 and 0x104, the range 0x102+4 gives offset 2,
    // take 2 and then offset 0, take 2.
    uint64_t at = address;
    const uint64_t end = uint64_t(address) + length;
    while (at < end) {
        auto it = Find(static_cast<uint32_t>(at));
        const uint64_t offset = at - it->first;
        const uint64_t take = std::min<uint64_t>(end - at, it->second.bytes.size() - offset);
        fn(it->second, static_cast<size_t>(offset), static_cast<size_t>(take));
        at += take;
    }
}

bool CAddressSpace::Covered(uint32_t address, uint32_t length) const
{
    // Jumps from region end to region end instead of testing each byte. A length of 0 counts as
    // covered even at an unmapped address.
    uint64_t at = address;
    const uint64_t end = uint64_t(address) + length;
    while (at < end) {
        // Without this test the cast below would wrap to address 0. A range that ends exactly at
        // the top has already left the loop.
        if (at > 0xFFFFFFFFull)
            return false;
        auto it = Find(static_cast<uint32_t>(at));
        if (it == m_regions.end())
            return false;
        at = uint64_t(it->first) + it->second.bytes.size();
    }
    return true;
}

bool CAddressSpace::Contains(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Covered(address, length);
}

void CAddressSpace::SetReadUnmappedAsZero(bool zero)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readUnmappedAsZero = zero;
}

uint16_t CAddressSpace::ReadWord(uint32_t address, uint32_t& value) const
{
    std::vector<uint8_t> bytes;
    // On a failing status the caller's value stays as it was.
    const uint16_t status = ReadBytes(address, 4, bytes);
    if (status == gvcp::kStatusSuccess)
        value = be::Get32(bytes, 0);
    return status;
}

uint16_t CAddressSpace::ReadBytes(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const
{
    // Alignment is judged before mapping, so a misaligned address reports bad alignment even where
    // nothing is mapped.
    if (address % 4 != 0 || length % 4 != 0)
        return gvcp::kStatusBadAlignment;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Covered(address, length)) {
        if (!m_readUnmappedAsZero)
            return gvcp::kStatusInvalidAddress;
        // Filled in a local buffer so that a refused read leaves the caller's vector alone.
        std::vector<uint8_t> bytes(length, 0);
        bool readable = true;
        for (uint32_t word = 0; word < length; word += 4) {
            // Coverage is judged per word: one that is only partly mapped reads as 0 in full.
            if (!Covered(address + word, 4))
                continue;
            size_t filled = word;
            ForEachSpan(address + word, 4, [&](const SRegion& r, size_t offset, size_t take) {
                readable = readable && r.access != EAccess::WriteOnly;
                std::copy_n(r.bytes.begin() + long(offset), take, bytes.begin() + long(filled));
                filled += take;
            });
        }
        if (!readable)
            return gvcp::kStatusAccessDenied;
        out = std::move(bytes);
        return gvcp::kStatusSuccess;
    }
    // The access modes of the whole range are checked before anything is copied, so one write-only
    // region refuses the entire read and leaves the output untouched.
    bool readable = true;
    ForEachSpan(address, length,
                [&](const SRegion& r, size_t, size_t) { readable = readable && r.access != EAccess::WriteOnly; });
    if (!readable)
        return gvcp::kStatusAccessDenied;
    out.clear();
    out.reserve(length);
    ForEachSpan(address, length, [&](const SRegion& r, size_t offset, size_t take) {
        out.insert(out.end(), r.bytes.begin() + offset, r.bytes.begin() + offset + take);
    });
    return gvcp::kStatusSuccess;
}

uint16_t CAddressSpace::CheckWritable(uint32_t address) const
{
    if (address % 4 != 0)
        return gvcp::kStatusBadAlignment;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Covered(address, 4))
        return gvcp::kStatusInvalidAddress;
    bool writable = true;
    ForEachSpan(address, 4,
                [&](const SRegion& r, size_t, size_t) { writable = writable && r.access != EAccess::ReadOnly; });
    return writable ? gvcp::kStatusSuccess : gvcp::kStatusWriteProtect;
}

bool CAddressSpace::Poke(uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checking the whole range first makes the write all or nothing, and it lets the lookups below
    // succeed without further tests.
    if (!Covered(address, static_cast<uint32_t>(bytes.size())))
        return false;
    uint64_t at = address;
    size_t consumed = 0;
    while (consumed < bytes.size()) {
        // Find returns a const iterator, so its key is looked up again to get a region that can be
        // written.
        SRegion& region = m_regions.at(Find(static_cast<uint32_t>(at))->first);
        const uint32_t base = Find(static_cast<uint32_t>(at))->first;
        const size_t offset = static_cast<size_t>(at - base);
        const size_t take = std::min(bytes.size() - consumed, region.bytes.size() - offset);
        std::copy_n(bytes.begin() + consumed, take, region.bytes.begin() + offset);
        consumed += take;
        at += take;
    }
    return true;
}

bool CAddressSpace::PokeWord(uint32_t address, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    be::Put32(bytes, 0, value);
    return Poke(address, bytes);
}

std::optional<uint32_t> CAddressSpace::PeekWord(uint32_t address) const
{
    auto bytes = Peek(address, 4);
    if (!bytes)
        return std::nullopt;
    return be::Get32(*bytes, 0);
}

std::optional<std::vector<uint8_t>> CAddressSpace::Peek(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Covered(address, length))
        return std::nullopt;
    std::vector<uint8_t> out;
    ForEachSpan(address, length, [&](const SRegion& r, size_t offset, size_t take) {
        out.insert(out.end(), r.bytes.begin() + offset, r.bytes.begin() + offset + take);
    });
    return out;
}

} // namespace ovra::test
