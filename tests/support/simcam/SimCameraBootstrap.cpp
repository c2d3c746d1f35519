// Register defaults and the served GenICam description of the simulated camera.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>

#include "BigEndian.h"
#include "SimCameraImpl.h"

namespace ovra::test {

namespace {

constexpr uint32_t kVersion = 0x00020000u;          // GigE Vision 2.0
constexpr uint32_t kDeviceModeBigEndianUtf8 = 0x80000001u;
constexpr uint32_t kIpConfigOptions = 0x00000007u;  // persistent, DHCP, link-local
constexpr uint32_t kIpConfigCurrent = 0x00000006u;  // DHCP, link-local
constexpr uint32_t kMaxMappedRegister = 0x10000u;   // larger description registers are not mapped

std::vector<uint8_t> Word(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    be::Put32(bytes, 0, value);
    return bytes;
}

std::vector<uint8_t> PaddedTo4(std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

uint32_t AlignUp(uint64_t value, uint32_t alignment)
{
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::optional<uint64_t> ParseNumber(const char* text)
{
    if (!text)
        return std::nullopt;
    std::string s(text);
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    if (s.empty())
        return std::nullopt;
    try {
        size_t used = 0;
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        const uint64_t value = std::stoull(hex ? s.substr(2) : s, &used, hex ? 16 : 10);
        if (used != (hex ? s.size() - 2 : s.size()))
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EAccess AccessOf(const pugi::xml_node& node)
{
    const std::string mode = node.child_value("AccessMode");
    if (mode == "RO")
        return EAccess::ReadOnly;
    if (mode == "WO")
        return EAccess::WriteOnly;
    return EAccess::ReadWrite;
}

} // namespace

void CSimCamera::CImpl::WriteText(uint32_t address, size_t width, const std::string& text)
{
    std::vector<uint8_t> bytes(width, 0);
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin());
    m_space.Poke(address, bytes);
}

void CSimCamera::CImpl::InstallBootstrap()
{
    using namespace gvcp;
    const auto ro = EAccess::ReadOnly;
    const auto rw = EAccess::ReadWrite;
    m_space.AddRegion(kRegVersion, Word(kVersion), ro);
    m_space.AddRegion(kRegDeviceMode, Word(kDeviceModeBigEndianUtf8), ro);
    m_space.AddRegion(kRegMacHigh, Word(static_cast<uint32_t>(m_config.mac >> 32) & 0xFFFF), ro);
    m_space.AddRegion(kRegMacLow, Word(static_cast<uint32_t>(m_config.mac)), ro);
    m_space.AddRegion(kRegIpConfigOptions, Word(kIpConfigOptions), ro);
    m_space.AddRegion(kRegIpConfigCurrent, Word(kIpConfigCurrent), rw);
    m_space.AddRegion(kRegCurrentIp, Word(0), ro);
    m_space.AddRegion(kRegCurrentMask, Word(m_config.mask), ro);
    m_space.AddRegion(kRegCurrentGateway, Word(m_config.gateway), ro);

    const struct { uint32_t address; size_t width; const std::string& text; EAccess access; } texts[] = {
        {kRegManufacturerName, 32, m_config.manufacturer, ro},
        {kRegModelName, 32, m_config.model, ro},
        {kRegDeviceVersion, 32, m_config.deviceVersion, ro},
        {kRegManufacturerInfo, 48, m_config.manufacturerInfo, ro},
        {kRegSerialNumber, 16, m_config.serial, ro},
        {kRegUserName, 16, m_config.userName, rw},
    };
    for (const auto& t : texts) {
        m_space.AddRegion(t.address, std::vector<uint8_t>(t.width, 0), t.access);
        WriteText(t.address, t.width, t.text);
    }
    m_space.AddRegion(kRegFirstUrl, std::vector<uint8_t>(512, 0), ro);
    m_space.AddRegion(kRegSecondUrl, std::vector<uint8_t>(512, 0), ro);

    m_space.AddRegion(kRegNumInterfaces, Word(1), ro);
    m_space.AddRegion(kRegNumMessageChannels, Word(0), ro);
    m_space.AddRegion(kRegNumStreamChannels, Word(1), ro);
    m_space.AddRegion(kRegGvcpCapability, Word(m_config.gvcpCapability), ro);
    m_space.AddRegion(kRegHeartbeatTimeout, Word(m_config.heartbeatTimeoutMs), rw);
    m_space.AddRegion(kRegControlChannel, Word(0), rw);
    m_space.AddRegion(kRegStreamPort, Word(0), rw);
    m_space.AddRegion(kRegPacketSize, Word(1500), rw);
    m_space.AddRegion(kRegPacketDelay, Word(0), rw);
    m_space.AddRegion(kRegStreamDestination, Word(0), rw);

    if (m_config.userMemorySize > 0)
        m_space.AddRegion(m_config.userMemoryAddress, std::vector<uint8_t>(AlignUp(m_config.userMemorySize, 4), 0), rw);
}

std::string CSimCamera::CImpl::MakeUrl(EDescriptionUrl form) const
{
    const std::string& name = m_config.descriptionName;
    switch (form) {
    case EDescriptionUrl::LocalXml:
        return "local:" + name + ".xml;" + Hex(m_config.descriptionAddress) + ";" + Hex(uint32_t(m_xml.size()));
    case EDescriptionUrl::LocalZipDeflated:
        return "local:" + name + ".zip;" + Hex(m_zipDeflatedAddress) + ";" + Hex(uint32_t(m_zipDeflated.size()));
    case EDescriptionUrl::LocalZipStored:
        return "local:" + name + ".zip;" + Hex(m_zipStoredAddress) + ";" + Hex(uint32_t(m_zipStored.size()));
    case EDescriptionUrl::FileXml:
        return "file:" + m_config.fileUrlPath + ".xml";
    case EDescriptionUrl::FileZip:
        return "file:" + m_config.fileUrlPath + ".zip";
    case EDescriptionUrl::Empty:
        break;
    }
    return {};
}

// The description is placed in memory three times: plain, deflated ZIP and
// stored ZIP, each region padded to whole words because a reader rounds its
// last chunk up to a multiple of four.
bool CSimCamera::CImpl::InstallDescription(std::string& error)
{
    std::vector<uint8_t> xml;
    if (!m_config.descriptionText.empty())
        xml.assign(m_config.descriptionText.begin(), m_config.descriptionText.end());
    else if (!ReadFile(m_config.descriptionPath, xml) || xml.empty())
        return error = "cannot read the description '" + m_config.descriptionPath + "'", false;

    const std::string entry = m_config.descriptionName + ".xml";
    auto deflated = MakeSingleEntryZip(entry, xml, EZipMethod::Deflated);
    auto stored = MakeSingleEntryZip(entry, xml, EZipMethod::Stored);
    if (deflated.empty() || stored.empty())
        return error = "cannot zip the description", false;

    const uint32_t xmlAddress = m_config.descriptionAddress;
    const uint32_t deflatedAddress = AlignUp(uint64_t(xmlAddress) + xml.size(), 0x1000);
    const uint32_t storedAddress = AlignUp(uint64_t(deflatedAddress) + deflated.size(), 0x1000);
    if (uint64_t(storedAddress) + stored.size() > 0xFFFFFFFFull || xmlAddress % 4 != 0)
        return error = "the description does not fit at its address", false;
    if (!m_space.AddRegion(xmlAddress, PaddedTo4(xml), EAccess::ReadOnly) ||
        !m_space.AddRegion(deflatedAddress, PaddedTo4(deflated), EAccess::ReadOnly) ||
        !m_space.AddRegion(storedAddress, PaddedTo4(stored), EAccess::ReadOnly))
        return error = "the description overlaps other registers or memory", false;

    m_xml = std::move(xml);
    m_zipDeflated = std::move(deflated);
    m_zipStored = std::move(stored);
    m_zipDeflatedAddress = deflatedAddress;
    m_zipStoredAddress = storedAddress;
    WriteText(gvcp::kRegFirstUrl, 512, MakeUrl(m_config.firstUrl));
    WriteText(gvcp::kRegSecondUrl, 512, MakeUrl(m_config.secondUrl));
    if (m_config.mapDescriptionRegisters)
        MapDescriptionRegisters(std::string(m_xml.begin(), m_xml.end()));
    return true;
}

// Registers the description reaches at a literal address become readable and
// writable (zero by default); addresses computed from other nodes are left to
// the test, which adds them with AddRegister.
void CSimCamera::CImpl::MapDescriptionRegisters(const std::string& xml)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return;
    for (const pugi::xpath_node& hit : doc.select_nodes("//*[Address and Length]")) {
        const pugi::xml_node node = hit.node();
        if (node.child("pAddress") || node.child("pIndex") || node.child("IntSwissKnife"))
            continue;
        size_t addresses = 0;
        for (auto a = node.child("Address"); a; a = a.next_sibling("Address"))
            ++addresses;
        const auto address = ParseNumber(node.child_value("Address"));
        const auto length = ParseNumber(node.child_value("Length"));
        if (addresses != 1 || !address || !length || *length == 0 || *length > kMaxMappedRegister ||
            *address + *length > 0xFFFFFFFFull)
            continue;
        m_space.AddRegion(static_cast<uint32_t>(*address),
                          std::vector<uint8_t>(AlignUp(*length, 4), 0), AccessOf(node), CAddressSpace::EExisting::Keep);
    }
}

} // namespace ovra::test
