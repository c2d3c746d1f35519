// A memory-backed register port for node-map tests: byte-addressed memory,
// a log of every access, and failure injection by address.
#ifndef OVRA_TESTS_GENAPI_FAKEPORT_H
#define OVRA_TESTS_GENAPI_FAKEPORT_H

#include "GenApi/GenApi.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace ovra_test {

// Stands in for a device's registers: a node map reads and writes through Read and Write, which
// work on a sparse map of single bytes, so an address nobody wrote reads as 0. Both log the access
// before they check for an injected failure, so a refused access still counts in Reads and Writes.
// Poke, Peek and the word-sized forms reach the same bytes without logging or failing, so a test
// can prepare and inspect memory without changing the counts.
class CFakePort : public GenApi::CPortImpl
{
public:
    struct SAccess
    {
        bool write;
        int64_t address;
        int64_t length;
    };

    GenApi::EAccessMode GetAccessMode() const override { return m_mode; }

    void Read(void* buffer, int64_t address, int64_t length) override
    {
        m_log.push_back({false, address, length});
        // Only the start address is compared: with 0x104 set to fail, an 8-byte read from 0x100
        // still succeeds. The throw comes before the copy, so the caller's buffer stays untouched.
        if (m_failAddress == address)
            RUNTIME_EXCEPTION("GetRegister(%llx, %llx) failed", static_cast<unsigned long long>(address),
                              static_cast<unsigned long long>(length));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            out[i] = Byte(address + i);
    }

    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        m_log.push_back({true, address, length});
        if (m_failAddress == address)
            RUNTIME_EXCEPTION("SetRegister(%llx) failed", static_cast<unsigned long long>(address));
        const auto* in = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            m_memory[address + i] = in[i];
    }

    uint8_t Byte(int64_t address) const
    {
        // Uses find, not operator[], so reading an unknown address adds no entry.
        auto it = m_memory.find(address);
        return it == m_memory.end() ? 0 : it->second;
    }
    void Poke(int64_t address, std::vector<uint8_t> bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            m_memory[address + static_cast<int64_t>(i)] = bytes[i];
    }
    std::vector<uint8_t> Peek(int64_t address, size_t length) const
    {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = Byte(address + static_cast<int64_t>(i));
        return bytes;
    }
    void PokeLE32(int64_t address, uint32_t v)
    {
        Poke(address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    void PokeBE32(int64_t address, uint32_t v)
    {
        Poke(address, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    size_t Reads(int64_t address) const { return Count(false, address); }
    size_t Writes(int64_t address) const { return Count(true, address); }
    size_t Count(bool write, int64_t address) const
    {
        size_t n = 0;
        for (const SAccess& a : m_log)
            n += (a.write == write && a.address == address) ? 1 : 0;
        return n;
    }
    void ClearLog() { m_log.clear(); }
    bool IsBound() const { return m_pPortNode != nullptr; }

    GenApi::EAccessMode m_mode = GenApi::RW;
    // One start address at a time; -1 matches no ordinary register address, so nothing fails by
    // default.
    int64_t m_failAddress = -1;
    std::vector<SAccess> m_log;
    std::map<int64_t, uint8_t> m_memory;
};

} // namespace ovra_test

#endif
