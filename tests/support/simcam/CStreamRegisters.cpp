/*
 * Turns feature names into register addresses by parsing the XML description with pugixml.
 * ResolveStreamRegisters loads the document and asks CResolver for each feature; ResolveLut and
 * ResolveTestPattern fill the groups whose members only make sense together. CResolver follows
 * pValue links and computes indexed addresses, and what it cannot resolve keeps the default from
 * SStreamRegisters. The member functions of SStreamRegisters then need only the resolved numbers,
 * not the XML.
 */
#include "CStreamRegisters.h"

#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

namespace ovra::test {

namespace {

// Bounds how many pValue links are followed, so a description whose links form a loop still ends
// the lookup.
constexpr int kMaxIndirections = 4;

std::string Trimmed(const char* text)
{
    std::string s(text ? text : "");
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

// Base 10 unless the text starts with 0x or the caller asks for hex: "0x10" gives 16, "10" gives
// 10, or 16 with hexDefault. Whitespace anywhere in the text is dropped first. Empty or unreadable
// text gives nullopt.
std::optional<uint64_t> Number(const char* text, bool hexDefault = false)
{
    std::string s = Trimmed(text);
    if (s.empty())
        return std::nullopt;
    int base = hexDefault ? 16 : 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s = s.substr(2);
        base = 16;
    }
    try {
        size_t used = 0;
        const uint64_t value = std::stoull(s, &used, base);
        // stoull stops at the first character it cannot use, so a partly read text such as "12abc"
        // is refused here.
        return used == s.size() ? std::optional<uint64_t>(value) : std::nullopt;
    } catch (const std::exception&) {
        // stoull throws when there are no digits or the value does not fit 64 bits; both count as
        // no number.
        return std::nullopt;
    }
}

// Looks nodes up by their Name attribute among the direct children of the document element. It
// holds only a handle into the document, which must outlive it.
class CResolver
{
public:
    explicit CResolver(const pugi::xml_document& doc) : m_root(doc.document_element()) {}

    pugi::xml_node Node(const std::string& name) const { return m_root.find_child_by_attribute("Name", name.c_str()); }

    // A register with one literal address, or the register its pValue names.
    std::optional<uint32_t> Address(const std::string& name, int depth = 0) const
    {
        const pugi::xml_node node = Node(name);
        if (!node || depth > kMaxIndirections)
            return std::nullopt;
        // With pAddress or pIndex the literal is only part of the address, so such a register is
        // refused here rather than reported at its base.
        if (node.child("Address") && !node.child("pAddress") && !node.child("pIndex")) {
            const auto a = Number(node.child_value("Address"));
            if (a && *a <= 0xFFFFFFFFull)
                return static_cast<uint32_t>(*a);
            return std::nullopt;
        }
        if (node.child("pValue"))
            return Address(Trimmed(node.child_value("pValue")), depth + 1);
        return std::nullopt;
    }

    // The register of one selector value of an indexed register
    // (Address + Offset * index, as pIndex with Offset defines it).
    std::optional<uint32_t> IndexedAddress(const std::string& feature, const std::string& entry) const
    {
        const pugi::xml_node node = Node(feature);
        pugi::xml_node reg = node;
        // The feature may be the indexed register itself or point to it; exactly one pValue link
        // is followed.
        if (node && !node.child("pIndex"))
            reg = Node(Trimmed(node.child_value("pValue")));
        const pugi::xml_node index = reg.child("pIndex");
        if (!reg || !index)
            return std::nullopt;
        const auto base = Number(reg.child_value("Address"));
        const auto offset = Number(index.attribute("Offset").value());
        // The selector is searched by the feature's name, not the register's, because pSelected
        // names the feature.
        const pugi::xml_node selector = FindSelectorOf(feature);
        if (!base || !offset || !selector)
            return std::nullopt;
        const pugi::xml_node e = selector.find_child_by_attribute("EnumEntry", "Name", entry.c_str());
        const auto value = e ? Number(e.child_value("Value")) : std::nullopt;
        if (!value)
            return std::nullopt;
        // With Address 0x1000, Offset 4 and an entry whose Value is 3 this gives 0x100C.
        const uint64_t address = *base + *offset * *value;
        return address <= 0xFFFFFFFFull ? std::optional<uint32_t>(static_cast<uint32_t>(address)) : std::nullopt;
    }

    std::optional<uint32_t> ChunkIdOf(const std::string& feature) const
    {
        const pugi::xml_node node = Node(feature);
        const pugi::xml_node port = node ? Node(Trimmed(node.child_value("pPort"))) : pugi::xml_node();
        // Chunk ids are read as hex even without a prefix, so "4F560001" becomes 0x4F560001.
        const auto id = port ? Number(port.child_value("ChunkID"), true) : std::nullopt;
        return id && *id <= 0xFFFFFFFFull ? std::optional<uint32_t>(static_cast<uint32_t>(*id)) : std::nullopt;
    }

    std::optional<uint64_t> Maximum(const std::string& feature) const
    {
        const pugi::xml_node node = Node(feature);
        return node ? Number(node.child_value("Max")) : std::nullopt;
    }

    // A masked register's field, by the feature whose pValue leads to it:
    // the register node itself, or an empty node.
    pugi::xml_node MaskedRegisterOf(const std::string& feature) const
    {
        pugi::xml_node node = Node(feature);
        // Stops at the first node without a pValue. If the hops run out earlier, the node reached
        // still has to carry LSB and MSB itself to be returned.
        for (int depth = 0; node && node.child("pValue") && depth < kMaxIndirections; ++depth)
            node = Node(Trimmed(node.child_value("pValue")));
        return node && node.child("LSB") && node.child("MSB") ? node : pugi::xml_node();
    }

    std::vector<std::string> EnumEntryNames(const std::string& feature) const
    {
        std::vector<std::string> names;
        for (pugi::xml_node e : Node(feature).children("EnumEntry"))
            names.emplace_back(e.attribute("Name").value());
        return names;
    }

    // Entries without a readable Value are skipped, so the result can be shorter than
    // EnumEntryNames for the same feature.
    std::vector<uint32_t> EnumValues(const std::string& feature) const
    {
        std::vector<uint32_t> values;
        for (pugi::xml_node e : Node(feature).children("EnumEntry")) {
            if (const auto v = Number(e.child_value("Value")))
                values.push_back(static_cast<uint32_t>(*v));
        }
        return values;
    }

    // Collects the addresses of the nodes whose pIsLocked names the lock directly. Duplicates are
    // kept, which does no harm to IsLocked's plain search.
    std::vector<uint32_t> LockedBy(const std::string& lock) const
    {
        std::vector<uint32_t> addresses;
        for (pugi::xml_node node : m_root.children()) {
            if (Trimmed(node.child_value("pIsLocked")) != lock)
                continue;
            const std::string name = node.attribute("Name").value();
            if (const auto a = Address(name)) {
                addresses.push_back(*a);
                continue;
            }
            // A selected feature over an indexed register: lock every entry's register.
            for (pugi::xml_node e : FindSelectorOf(name).children("EnumEntry")) {
                if (const auto a = IndexedAddress(name, e.attribute("Name").value()))
                    addresses.push_back(*a);
            }
        }
        return addresses;
    }

private:
    // The first enumeration that lists the feature wins. Without one the empty node has no
    // children, so LockedBy's loop over its entries simply does nothing.
    pugi::xml_node FindSelectorOf(const std::string& feature) const
    {
        for (pugi::xml_node node : m_root.children("Enumeration")) {
            for (pugi::xml_node s : node.children("pSelected")) {
                if (Trimmed(s.child_value()) == feature)
                    return node;
            }
        }
        return {};
    }

    pugi::xml_node m_root;
};

// Entries the simulated camera serves per table: a description asking for
// more is not one it takes the tables from.
constexpr uint64_t kMaxLutEntries = 0x10000;

// Both maxima are checked before anything is stored, so a description that fails leaves every
// look-up table field at its default. Selector entries without a resolvable address are left out
// of the list.
void ResolveLut(const CResolver& d, SStreamRegisters& r)
{
    const auto indexMax = d.Maximum("LUTIndex");
    const auto valueMax = d.Maximum("LUTValue");
    if (!indexMax || *indexMax >= kMaxLutEntries || !valueMax || *valueMax > 0xFFFFFFFFull)
        return;
    for (const std::string& entry : d.EnumEntryNames("LUTSelector")) {
        if (const auto table = d.IndexedAddress("LUTValueAll", entry)) {
            r.lutTables.push_back(*table);
            // The Luminance table is also in lutTables; this only remembers which one it is.
            if (entry == "Luminance")
                r.lutLuminance = *table;
        }
    }
    if (r.lutTables.empty())
        return;
    r.lutEnable = d.Address("LUTEnable");
    // LUTIndex counts from 0, so a maximum of 4095 means 4096 entries. The limit checked above
    // keeps the sum within 32 bits.
    r.lutEntries = static_cast<uint32_t>(*indexMax + 1);
    r.lutValueMax = static_cast<uint32_t>(*valueMax);
}

} // namespace

namespace {

uint32_t Swapped(uint32_t v)
{
    return __builtin_bswap32(v);
}

// A field of a little-endian register counts its bits in the value the
// wire's bytes give read little-endian: the stored big-endian word swapped.
void ResolveTestPattern(const CResolver& d, const pugi::xml_node& reg, SStreamRegisters& r)
{
    const auto address = reg ? d.Address(reg.attribute("Name").value()) : std::nullopt;
    const auto lsb = reg ? Number(reg.child_value("LSB")) : std::nullopt;
    const auto msb = reg ? Number(reg.child_value("MSB")) : std::nullopt;
    const auto length = reg ? Number(reg.child_value("Length")) : std::nullopt;
    // An unreadable LSB becomes 32, which fails one of the range checks below whatever the MSB is.
    const uint64_t low = lsb.value_or(32), high = msb.value_or(0);
    // Only a four-byte register with a field inside bits 0 to 31 is taken; otherwise the mask
    // stays 0 and the field is treated as absent.
    if (!address || high < low || high > 31 || length.value_or(0) != 4)
        return;
    r.testPattern = address;
    r.testPatternShift = static_cast<uint32_t>(low);
    // LSB 4 and MSB 6 give (1 << 3) - 1 = 7. The 64-bit shift matters for a field of all 32 bits,
    // where shifting a 32-bit one by 32 would be undefined.
    r.testPatternMask = static_cast<uint32_t>((1ull << (high - low + 1)) - 1);
    r.testPatternLittleEndian = Trimmed(reg.child_value("Endianess")) == "LittleEndian";
}

} // namespace

// For a little-endian register with shift 4 and mask 7, the stored word 0x30000000 swaps to 0x30
// and yields pattern 3. With no field resolved the mask is 0 and so is the result.
uint32_t SStreamRegisters::TestPatternOf(uint32_t stored) const
{
    const uint32_t value = testPatternLittleEndian ? Swapped(stored) : stored;
    return (value >> testPatternShift) & testPatternMask;
}

// The mask is built in the field's own bit order and then swapped into the stored order: shift 4
// and mask 7 give 0x70, or 0x70000000 when little-endian.
uint32_t SStreamRegisters::TestPatternBits() const
{
    const uint32_t bits = testPatternMask << testPatternShift;
    return testPatternLittleEndian ? Swapped(bits) : bits;
}

// Clears the field's bits and puts the new ones in, leaving the other fields of the word alone.
// Pattern bits beyond the mask are dropped, so they cannot spill into a neighbour. Without a
// resolved field the word comes back unchanged.
uint32_t SStreamRegisters::WithTestPattern(uint32_t stored, uint32_t pattern) const
{
    const uint32_t field = (pattern & testPatternMask) << testPatternShift;
    return (stored & ~TestPatternBits()) | (testPatternLittleEndian ? Swapped(field) : field);
}

bool SStreamRegisters::IsLocked(uint32_t address) const
{
    return std::find(lockedRegisters.begin(), lockedRegisters.end(), address) != lockedRegisters.end();
}

SStreamRegisters ResolveStreamRegisters(const std::string& xml)
{
    SStreamRegisters r;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return r;
    // Declared after the document it points into, so it never outlives it.
    const CResolver d(doc);
    r.acquisitionStart = d.Address("AcquisitionStart");
    r.acquisitionStop = d.Address("AcquisitionStop");
    r.acquisitionMode = d.Address("AcquisitionMode");
    r.acquisitionFrameCount = d.Address("AcquisitionFrameCount");
    r.acquisitionFrameRate = d.Address("AcquisitionFrameRate");
    r.resultingFrameRate = d.Address("AcquisitionResultingFrameRate");
    r.sensorWidth = d.Address("SensorWidth");
    r.sensorHeight = d.Address("SensorHeight");
    r.width = d.Address("Width");
    r.height = d.Address("Height");
    r.offsetX = d.Address("OffsetX");
    r.offsetY = d.Address("OffsetY");
    r.pixelFormat = d.Address("PixelFormat");
    r.exposureTicks = d.Address("ExposureTimeRaw");
    r.exposureTickNs = d.Address("ExposureTimeBase");
    // A gain behind a selector sits in an indexed register, which Address refuses; the entry "All"
    // is tried then.
    r.gain = d.Address("Gain");
    if (!r.gain)
        r.gain = d.IndexedAddress("Gain", "All");
    r.sensorReadout = d.Address("BinningHorizontal");
    r.tlParamsLocked = d.Address("TLParamsLocked");
    r.chunkModeActive = d.Address("ChunkModeActive");
    r.chunkEnableImageInfo = d.IndexedAddress("ChunkEnable", "ImageInfo");
    r.chunkEnableTimestamp = d.IndexedAddress("ChunkEnable", "Timestamp");
    // The chunk ids have defaults instead of being optional, so they are overwritten only when the
    // description gives one.
    if (const auto id = d.ChunkIdOf("ChunkWidth"))
        r.imageInfoChunkId = *id;
    if (const auto id = d.ChunkIdOf("ChunkTimestamp"))
        r.timestampChunkId = *id;
    ResolveLut(d, r);
    ResolveTestPattern(d, d.MaskedRegisterOf("TestPattern"), r);
    r.lockedRegisters = d.LockedBy("TLParamsLocked");
    r.offeredPixelFormats = d.EnumValues("PixelFormat");
    return r;
}

} // namespace ovra::test
