// A register port over a plain byte array, for node maps in tests: reads and
// writes copy bytes at their address, one address can be made to fail, and
// every access is counted.
#ifndef OVRA_TESTS_MEMORYPORT_H
#define OVRA_TESTS_MEMORYPORT_H

#include "GenApi/PortImpl.h"
#include "GenICam/GCException.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra_test {

// Backs a GenApi node map with a zero-filled vector in which the register address is the index.
// Read and Write first update the counters, then run Check, then copy, so a refused access still
// counts but moves no bytes. Tests reach the same bytes through At, Fill and the LE and BE
// helpers, which pass by the counters and Check. They also pass by the caches of the node map, so
// nodes already read must be invalidated before they show such a change.
class CMemoryPort : public GenApi::CPortImpl
{
public:
    explicit CMemoryPort(size_t size) : m_memory(size, 0) {}

    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    void Read(void* buffer, int64_t address, int64_t length) override
    {
        ++reads;
        longestRead = std::max(longestRead, length);
        Check(address, length);
        std::memcpy(buffer, m_memory.data() + address, static_cast<size_t>(length));
    }

    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        ++writes;
        longestWrite = std::max(longestWrite, length);
        Check(address, length);
        std::memcpy(m_memory.data() + address, buffer, static_cast<size_t>(length));
    }

    // Raw bytes as a camera or the library would hold them.
    uint8_t* At(int64_t address) { return m_memory.data() + address; }

    // Runs from the highest address down, so the byte at address ends up in the low eight bits:
    // bytes 34 12 give 0x1234. GetBE runs upwards and gives 0x3412.
    uint64_t GetLE(int64_t address, int length) const
    {
        uint64_t value = 0;
        for (int i = length - 1; i >= 0; --i)
            value = (value << 8) | m_memory[static_cast<size_t>(address + i)];
        return value;
    }
    uint64_t GetBE(int64_t address, int length) const
    {
        uint64_t value = 0;
        for (int i = 0; i < length; ++i)
            value = (value << 8) | m_memory[static_cast<size_t>(address + i)];
        return value;
    }
    void SetLE(int64_t address, int length, uint64_t value)
    {
        for (int i = 0; i < length; ++i, value >>= 8)
            m_memory[static_cast<size_t>(address + i)] = static_cast<uint8_t>(value);
    }
    void SetBE(int64_t address, int length, uint64_t value)
    {
        for (int i = length - 1; i >= 0; --i, value >>= 8)
            m_memory[static_cast<size_t>(address + i)] = static_cast<uint8_t>(value);
    }
    void Fill(uint8_t byte) { std::fill(m_memory.begin(), m_memory.end(), byte); }

    int64_t failAddress = -1; // an access touching this address throws
    int reads = 0;
    int writes = 0;
    int64_t longestRead = 0;
    int64_t longestWrite = 0;

private:
    // The failing address is tested first and as a half-open range: with 0x100 set, four bytes at
    // 0xFC pass and four at 0xFD throw. At the default of -1 no access from address 0 upwards
    // matches.
    void Check(int64_t address, int64_t length) const
    {
        if (failAddress >= address && failAddress < address + length)
            RUNTIME_EXCEPTION("GetRegister(%llx, %llx) failed", static_cast<unsigned long long>(address),
                              static_cast<unsigned long long>(length));
        if (address < 0 || length < 0 || static_cast<uint64_t>(address + length) > m_memory.size())
            ACCESS_EXCEPTION("access outside the test memory at %llx", static_cast<unsigned long long>(address));
    }

    std::vector<uint8_t> m_memory;
};

} // namespace ovra_test

#endif
