#pragma once
// The camera side of the firmware update: mode and command registers at
// 0xA15C..0xA170, the header area at 0xD0000000 and the firmware area at
// 0xD8000000. Commands complete at once (their register reads back 0), the
// CRC register reads back the configured status, and every register write
// and memory write into the areas is kept in order for tests to compare.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CAddressSpace.h"

namespace ovra::test {

class CFirmwareUpdateModel
{
public:
    static constexpr uint32_t kMode = 0xA15C, kCheckHeader = 0xA160, kProcessHeader = 0xA164, kCrc = 0xA168,
                              kWriteFlash = 0xA16C, kReconfigure = 0xA170;
    static constexpr uint32_t kHeaderArea = 0xD0000000u, kHeaderAreaSize = 4096;
    static constexpr uint32_t kFirmwareArea = 0xD8000000u;

    // Adds the registers and both areas (firmware area of 'firmwareSize').
    void Install(CAddressSpace& space, uint32_t firmwareSize);
    bool Installed() const;

    // After the register write has been stored: completes the command.
    void OnRegisterWritten(CAddressSpace& space, uint32_t address, uint32_t value);
    // After a WRITEMEM was stored.
    void OnMemoryWritten(uint32_t address, uint32_t length);
    // The bytes a READMEM answers with, before they are sent.
    void OnMemoryRead(uint32_t address, std::vector<uint8_t>& bytes);
    // The next 'count' reads from the firmware area answer with their first
    // byte inverted, as a read-back corrupted on the way would (the stored
    // bytes stay right).
    void CorruptFirmwareReads(unsigned count);

    void SetCrcStatus(uint32_t status);
    // "reg A15C=1", "mem D0000000+536" ... in the order they arrived.
    std::vector<std::string> Events() const;
    void ClearEvents();

private:
    mutable std::mutex m_mutex;
    bool m_installed = false;
    uint32_t m_firmwareSize = 0;
    uint32_t m_crcStatus = 0;
    unsigned m_corruptReads = 0;
    std::vector<std::string> m_events;
};

} // namespace ovra::test
