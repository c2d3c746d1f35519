/*
 * Plays the camera's part in a firmware update on top of an address space that holds the actual
 * bytes. Install maps the registers and areas; until then the hooks for writes and reads do
 * nothing. The write hooks log events and settle command registers, while the read hook can
 * falsify an answer. Where both locks are needed, the model's is taken before the address space's.
 */
#include "CFirmwareUpdateModel.h"

#include "SimTypes.h"

namespace ovra::test {

void CFirmwareUpdateModel::Install(CAddressSpace& space, uint32_t firmwareSize)
{
    for (uint32_t address : {kMode, kCheckHeader, kProcessHeader, kCrc, kWriteFlash, kReconfigure})
        space.AddRegion(address, std::vector<uint8_t>(4, 0), EAccess::ReadWrite);
    space.AddRegion(kHeaderArea, std::vector<uint8_t>(kHeaderAreaSize, 0), EAccess::ReadWrite);
    // Rounded up to whole words, so 5 bytes map 8; the area checks below still use the unrounded
    // size.
    space.AddRegion(kFirmwareArea, std::vector<uint8_t>((firmwareSize + 3) / 4 * 4, 0), EAccess::ReadWrite);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installed = true;
    m_firmwareSize = firmwareSize;
}

bool CFirmwareUpdateModel::Installed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

void CFirmwareUpdateModel::OnRegisterWritten(CAddressSpace& space, uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Writes to other registers are neither logged nor answered.
    if (!m_installed || address < kMode || address > kReconfigure || address % 4 != 0)
        return;
    m_events.push_back("reg " + FormatHex(address) + "=" + FormatHex(value));
    // The written value is already stored, so it is overwritten here with what the client should
    // read back. The mode and reconfigure registers keep what was written.
    if (address == kCheckHeader || address == kProcessHeader || address == kWriteFlash)
        space.PokeWord(address, 0);
    else if (address == kCrc)
        space.PokeWord(address, m_crcStatus);
}

void CFirmwareUpdateModel::OnMemoryWritten(uint32_t address, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_installed)
        return;
    // The lower bound is tested first because the unsigned subtraction would wrap below it. Only
    // the start address decides whether a write belongs to an area.
    const bool header = address >= kHeaderArea && address - kHeaderArea < kHeaderAreaSize;
    const bool firmware = address >= kFirmwareArea && address - kFirmwareArea < m_firmwareSize;
    if (header || firmware)
        m_events.push_back("mem " + FormatHex(address) + "+" + std::to_string(length));
}

void CFirmwareUpdateModel::OnMemoryRead(uint32_t address, std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool firmware = address >= kFirmwareArea && address - kFirmwareArea < m_firmwareSize;
    // A use is spent only when there is a byte to invert, so empty reads and reads elsewhere leave
    // the count alone.
    if (!m_installed || !firmware || m_corruptReads == 0 || bytes.empty())
        return;
    --m_corruptReads;
    bytes[0] = static_cast<uint8_t>(~bytes[0]);
}

void CFirmwareUpdateModel::CorruptFirmwareReads(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptReads = count;
}

void CFirmwareUpdateModel::SetCrcStatus(uint32_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crcStatus = status;
}

std::vector<std::string> CFirmwareUpdateModel::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void CFirmwareUpdateModel::ClearEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

} // namespace ovra::test
