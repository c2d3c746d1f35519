// A register port backed by memory, standing in for a camera in the node-map
// tests: byte-addressed, zero wherever nothing was written, with a log of every
// access, injectable failures and helpers to place values in either byte order.
#ifndef OVRA_TESTS_CMEMORYPORT_H
#define OVRA_TESTS_CMEMORYPORT_H

#include "GenApi/PortImpl.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ovra {
namespace test {

struct SPortAccess
{
    bool write;
    int64_t address;
    int64_t length;
};

class CMemoryPort : public GenApi::CPortImpl
{
public:
    CMemoryPort() = default;

    // IPort, as the node map calls it.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* pBuffer, int64_t address, int64_t length) override;
    void Write(const void* pBuffer, int64_t address, int64_t length) override;

    // Test-side access to the memory; neither is logged.
    void Poke(int64_t address, const void* pData, size_t length);
    void Peek(int64_t address, void* pData, size_t length) const;
    std::vector<uint8_t> PeekBytes(int64_t address, size_t length) const;

    void SetU32BE(int64_t address, uint32_t value);
    void SetU32LE(int64_t address, uint32_t value);
    void SetU16BE(int64_t address, uint16_t value);
    void SetU64BE(int64_t address, uint64_t value);
    void SetFloatBE(int64_t address, float value);
    void SetDoubleBE(int64_t address, double value);
    // The text and NUL padding up to fieldLength bytes.
    void SetString(int64_t address, const std::string& text, size_t fieldLength);

    uint32_t GetU32BE(int64_t address) const;
    uint32_t GetU32LE(int64_t address) const;
    float GetFloatBE(int64_t address) const;

    // Any access touching one of these addresses throws RuntimeException, as a
    // device port does when the camera does not answer.
    void FailAt(int64_t address);
    // Reads touching these addresses return without filling the buffer, as a
    // memory path of the device does on a silent failure.
    void SilentlyFailAt(int64_t address);
    void ClearFailures();

    // Value of every byte nothing was written to (0 unless changed); 0xFF
    // stands in for a device whose unused registers read as all ones.
    void SetFillByte(uint8_t fill);

    std::vector<SPortAccess> Log() const;
    void ClearLog();
    // Number of logged reads (or writes) whose range covers the address.
    size_t ReadsOf(int64_t address) const;
    size_t WritesOf(int64_t address) const;
    size_t AccessCount() const;

private:
    static constexpr int64_t kPageSize = 4096;
    using Page = std::array<uint8_t, kPageSize>;

    bool Touches(const std::set<int64_t>& addresses, int64_t address, int64_t length) const;
    size_t CountCovering(bool write, int64_t address) const;
    void CopyOut(int64_t address, uint8_t* pData, size_t length) const;
    void CopyIn(int64_t address, const uint8_t* pData, size_t length);

    mutable std::mutex m_lock;
    std::map<int64_t, Page> m_pages;
    std::vector<SPortAccess> m_log;
    std::set<int64_t> m_failAt;
    std::set<int64_t> m_silentAt;
    uint8_t m_fill = 0;
};

} // namespace test
} // namespace ovra

#endif
