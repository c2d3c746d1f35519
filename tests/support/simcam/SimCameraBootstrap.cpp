// Register defaults and the served GenICam description of the simulated camera.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>

#include "BigEndian.h"
#include "DescriptionRegisters.h"
#include "SimCameraImpl.h"

namespace ovra::test {

namespace {

// Fills the register space that the command handlers read and write. InstallBootstrap lays down
// the fixed registers from the configuration; InstallDescription then places the GenICam XML and
// two ZIP forms in memory and writes their URLs into the two fields the bootstrap step added, so
// the bootstrap goes first. MapDescriptionRegisters comes after both, because it adds the
// registers the XML names only where nothing is mapped yet. Numbers pass through Word and lie
// big-endian; texts pass through WriteText and are padded with zeros.
constexpr uint32_t kVersion = 0x00020000u; // GigE Vision 2.0
constexpr uint32_t kDeviceModeBigEndianUtf8 = 0x80000001u;
constexpr uint32_t kIpConfigOptions = 0x00000007u; // persistent, DHCP, link-local
constexpr uint32_t kIpConfigCurrent = 0x00000006u; // DHCP, link-local

std::vector<uint8_t> Word(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    be::Put32(bytes, 0, value);
    return bytes;
}

// Rounds the size up and fills with zeros: 5 bytes become (5 + 3) / 4 * 4 = 8, while 8 stay 8 and
// an empty vector stays empty.
std::vector<uint8_t> PaddedTo4(std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

// Takes a 64-bit value so that an address plus a size cannot wrap before it is rounded. The
// alignment must not be zero.
uint32_t AlignUp(uint64_t value, uint32_t alignment)
{
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// An empty file counts as read, with 'out' empty, so the caller tests for emptiness itself.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// Writes the whole field each time, so the zeros after a short text wipe the rest of a longer one.
// Text beyond 'width' is cut, and a text that fills the field has no NUL after it, as with the
// default 48-byte manufacturerInfo.
void CSimCamera::CImpl::WriteText(uint32_t address, size_t width, const std::string& text)
{
    std::vector<uint8_t> bytes(width, 0);
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin());
    m_space.Poke(address, bytes);
}

// The access given to each region governs commands only. The camera itself changes read-only
// registers by poking them, as OnForceIp does with the current address, mask and gateway.
void CSimCamera::CImpl::InstallBootstrap()
{
    using namespace gvcp;
    const auto ro = EAccess::ReadOnly;
    const auto rw = EAccess::ReadWrite;
    m_space.AddRegion(kRegVersion, Word(kVersion), ro);
    m_space.AddRegion(kRegDeviceMode, Word(kDeviceModeBigEndianUtf8), ro);
    // The MAC is split into its top 16 and its low 32 bits: 0x02004F565241 gives 0x00000200 and
    // 0x4F565241. OnForceIp joins the two registers again to tell whether a command is meant for
    // this camera.
    m_space.AddRegion(kRegMacHigh, Word(static_cast<uint32_t>(m_config.mac >> 32) & 0xFFFF), ro);
    m_space.AddRegion(kRegMacLow, Word(static_cast<uint32_t>(m_config.mac)), ro);
    m_space.AddRegion(kRegIpConfigOptions, Word(kIpConfigOptions), ro);
    m_space.AddRegion(kRegIpConfigCurrent, Word(kIpConfigCurrent), rw);
    m_space.AddRegion(kRegCurrentIp, Word(0), ro);
    m_space.AddRegion(kRegCurrentMask, Word(m_config.mask), ro);
    m_space.AddRegion(kRegCurrentGateway, Word(m_config.gateway), ro);

    // The widths add up to 32 + 32 + 32 + 48 + 16 + 16 = 176 bytes, the block OnDiscovery copies
    // in one piece from kRegManufacturerName on. A change of width or order here has to be matched
    // there.
    const struct
    {
        uint32_t address;
        size_t width;
        const std::string& text;
        EAccess access;
    } texts[] = {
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
    // Both stay empty until InstallDescription knows the addresses and sizes that the URLs carry.
    m_space.AddRegion(kRegFirstUrl, std::vector<uint8_t>(512, 0), ro);
    m_space.AddRegion(kRegSecondUrl, std::vector<uint8_t>(512, 0), ro);

    m_space.AddRegion(kRegNumInterfaces, Word(1), ro);
    // Persistent IP is advertised in 0x0010, so its three registers exist;
    // nothing here applies them, as no power cycle is ever simulated.
    m_space.AddRegion(kRegPersistentIp, Word(0), rw);
    m_space.AddRegion(kRegPersistentMask, Word(0), rw);
    m_space.AddRegion(kRegPersistentGateway, Word(0), rw);
    m_space.AddRegion(kRegNumMessageChannels, Word(0), ro);
    m_space.AddRegion(kRegNumStreamChannels, Word(1), ro);
    m_space.AddRegion(kRegNumActionSignals, Word(0), ro);
    m_space.AddRegion(kRegGvcpCapability, Word(m_config.gvcpCapability), ro);
    m_space.AddRegion(kRegHeartbeatTimeout, Word(m_config.heartbeatTimeoutMs), rw);
    // Block timestamps count nanoseconds (see CGvspStreamChannel).
    m_space.AddRegion(kRegTickFrequencyHigh, Word(static_cast<uint32_t>(kTimestampTicksPerSecond >> 32)), ro);
    m_space.AddRegion(kRegTickFrequencyLow, Word(static_cast<uint32_t>(kTimestampTicksPerSecond)), ro);
    m_space.AddRegion(kRegTimestampControl, Word(0), EAccess::WriteOnly);
    // One region of eight bytes holds the high word and, right behind it, the low word of the
    // 64-bit time.
    m_space.AddRegion(kRegTimestampValueHigh, std::vector<uint8_t>(8, 0), ro);
    m_space.AddRegion(kRegControlChannel, Word(0), rw);
    m_space.AddRegion(kRegStreamPort, Word(0), rw);
    m_space.AddRegion(kRegPacketSize, Word(1500), rw);
    m_space.AddRegion(kRegPacketDelay, Word(0), rw);
    m_space.AddRegion(kRegStreamDestination, Word(0), rw);

    if (m_config.firmwareAreaSize > 0)
        m_firmware.Install(m_space, m_config.firmwareAreaSize);
    // The size is rounded up to whole words, as WRITEMEM works in steps of four bytes: 10
    // configured bytes give a region of 12.
    if (m_config.userMemorySize > 0)
        m_space.AddRegion(m_config.userMemoryAddress, std::vector<uint8_t>(AlignUp(m_config.userMemorySize, 4), 0), rw);
}

// The local forms carry the address and the unpadded size in hex, so a reader can drop the filler
// at the end of the region. The file forms carry a path alone, and Empty gives an empty string.
std::string CSimCamera::CImpl::MakeUrl(EDescriptionUrl form) const
{
    const std::string& name = m_config.descriptionName;
    const auto place = [](uint32_t address, std::size_t size) {
        return FormatHex(address) + ";" + FormatHex(uint32_t(size));
    };
    switch (form) {
    case EDescriptionUrl::LocalXml: return "local:" + name + ".xml;" + place(m_config.descriptionAddress, m_xml.size());
    case EDescriptionUrl::LocalZipDeflated:
        return "local:" + name + ".zip;" + place(m_zipDeflatedAddress, m_zipDeflated.size());
    case EDescriptionUrl::LocalZipStored:
        return "local:" + name + ".zip;" + place(m_zipStoredAddress, m_zipStored.size());
    case EDescriptionUrl::FileXml: return "file:" + m_config.fileUrlPath + ".xml";
    case EDescriptionUrl::FileZip: return "file:" + m_config.fileUrlPath + ".zip";
    case EDescriptionUrl::Empty: break;
    }
    return {};
}

// The description is placed in memory three times: plain, deflated ZIP and
// stored ZIP, each region padded to whole words because a reader rounds its
// last chunk up to a multiple of four.
bool CSimCamera::CImpl::InstallDescription(std::string& error)
{
    // The members and the URL registers change only after all three regions were added, so a false
    // return leaves them as they were. The returns use the comma operator: the error text is
    // assigned first, then false is returned.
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
    // Each form starts at the next multiple of 0x1000 behind the one before: an XML of 0x2345
    // bytes at 0x00100000 puts the deflated ZIP at 0x00103000. The rounding also leaves room for
    // the padding to whole words.
    const uint32_t deflatedAddress = AlignUp(uint64_t(xmlAddress) + xml.size(), 0x1000);
    const uint32_t storedAddress = AlignUp(uint64_t(deflatedAddress) + deflated.size(), 0x1000);
    // Only the XML address needs an alignment test, as the rounding above already aligns the two
    // ZIPs.
    if (uint64_t(storedAddress) + stored.size() > 0xFFFFFFFFull || xmlAddress % 4 != 0)
        return error = "the description does not fit at its address", false;
    if (!m_space.AddRegion(xmlAddress, PaddedTo4(xml), EAccess::ReadOnly) ||
        !m_space.AddRegion(deflatedAddress, PaddedTo4(deflated), EAccess::ReadOnly) ||
        !m_space.AddRegion(storedAddress, PaddedTo4(stored), EAccess::ReadOnly))
        return error = "the description overlaps other registers or memory", false;

    // These have to be stored before MakeUrl runs, which takes addresses and sizes from the
    // members. The unpadded bytes are kept for that reason.
    m_xml = std::move(xml);
    m_zipDeflated = std::move(deflated);
    m_zipStored = std::move(stored);
    m_zipDeflatedAddress = deflatedAddress;
    m_zipStoredAddress = storedAddress;
    WriteText(gvcp::kRegFirstUrl, 512, MakeUrl(m_config.firstUrl));
    WriteText(gvcp::kRegSecondUrl, 512, MakeUrl(m_config.secondUrl));
    if (m_config.mapDescriptionRegisters)
        MapDescriptionRegisters(std::string(m_xml.begin(), m_xml.end()));
    m_space.SetReadUnmappedAsZero(m_config.readUnmappedAsZero);
    return true;
}

// Every register the description reaches at a literal address is served
// (indexed ones with every entry), holding what the description's register
// map documents, else zero. Bootstrap registers already there keep their
// values; addresses other nodes compute are left to the test, which adds
// them with AddRegister.
void CSimCamera::CImpl::MapDescriptionRegisters(const std::string& xml)
{
    pugi::xml_document doc;
    // pugixml drops comments by default; the extra flag keeps them in the tree that both lookups
    // below receive. Text that does not parse adds no registers, and InstallDescription still
    // succeeds.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments))
        return;
    // Only what this method mapped itself is listed here; it decides below which documented values
    // may be written.
    std::vector<SDescribedSpan> added;
    for (const SDescribedSpan& span : DescribedSpans(doc)) {
        if (m_space.AddRegion(span.address, std::vector<uint8_t>(span.length, 0), span.access,
                              CAddressSpace::EExisting::Keep)) {
            added.push_back(span);
            continue;
        }
        // Partly taken already: the words still free join one by one.
        for (uint32_t word = span.address; word - span.address < span.length; word += 4) {
            // With a 12-byte span at 0x2000 whose word 0x2004 is taken, 0x2000 and 0x2008 join as
            // two spans of four bytes. The loop compares the distance from the start, not an end
            // address, so a span that reaches the top of the 32-bit range still ends.
            if (!m_space.Contains(word, 4) && m_space.AddRegion(word, std::vector<uint8_t>(4, 0), span.access))
                added.push_back(SDescribedSpan{word, 4, span.access});
        }
    }
    for (const SDocumentedValue& value : DocumentedValues(doc)) {
        const uint64_t end = uint64_t(value.address) + value.bytes.size();
        // A value has to lie wholly inside one added span. That protects registers that were there
        // before, and it also skips an 8-byte value whose two words were added one by one.
        const bool ours = std::any_of(added.begin(), added.end(), [&](const SDescribedSpan& span) {
            return value.address >= span.address && end <= uint64_t(span.address) + span.length;
        });
        if (ours)
            m_space.Poke(value.address, value.bytes);
    }
}

} // namespace ovra::test
