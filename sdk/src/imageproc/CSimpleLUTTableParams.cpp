/*
 * Keeps three 16-bit tables of one common length that are filled entry by entry through registers
 * or in bulk from an XML file, and writes them back to such a file. Register writes and file loads
 * both test an index against the table length before storing, then record how far the tables have
 * been filled. A save uses that extent and the grayscale flag to choose how much to write and in
 * which form. Resizing to another length or freeing releases the arrays, so table pointers taken
 * earlier become invalid.
 */
#include "CSimpleLUTTableParams.h"

#include "ParamFiles.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace ovra {

namespace {
enum : uint32_t {
    kSelector = 1,
    kIndex = 2,
    kValue = 3,
    kLutLoadXML = 4, // SaveXML and IsXMLLoaded follow
};

constexpr uint32_t kMaxEntry = 0xFFFF;

const char kChannelRed[] = "Red";
const char kChannelGreen[] = "Green";
const char kChannelBlue[] = "Blue";
const char kChannelGrayscale[] = "Grayscale";

// An unsigned decimal attribute: 0 when absent or not a number, the largest
// 64-bit value when it is a number too large for 64 bits (so that a bound
// test still rejects it instead of seeing a wrapped value).
uint64_t UnsignedAttribute(const pugi::xml_node& element, const char* name)
{
    const char* text = element.attribute(name).value();
    while (*text == ' ' || *text == '\t')
        ++text;
    const char* end = text + std::strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    uint64_t value = 0;
    const std::from_chars_result parsed = std::from_chars(text, end, value);
    // The whole trimmed text has to be digits: "12a" stops early and "-1" does not match at all,
    // so both give 0. On overflow from_chars still consumes every digit, so 99999999999999999999
    // passes this test and reaches the range check below.
    if (parsed.ptr != end || text == end)
        return 0;
    if (parsed.ec == std::errc::result_out_of_range)
        return std::numeric_limits<uint64_t>::max();
    return parsed.ec == std::errc() ? value : 0;
}

// Entry i holds i, exact up to 65536 entries; beyond that the cast wraps, entry 65536 holding 0.
std::unique_ptr<uint16_t[]> IdentityTable(uint32_t n)
{
    std::unique_ptr<uint16_t[]> table(new uint16_t[n]);
    for (uint32_t i = 0; i < n; ++i)
        table[i] = static_cast<uint16_t>(i);
    return table;
}

// The node is a handle, so the children land in the caller's document although it is passed by
// value. The caller must keep count within the table's length.
void AppendChannel(pugi::xml_node values, const char* channel, const uint16_t* table, uint32_t count)
{
    pugi::xml_node color = values.append_child("color");
    color.append_attribute("channel").set_value(channel);
    for (uint32_t i = 0; i < count; ++i) {
        pugi::xml_node entry = color.append_child("LUT");
        entry.append_attribute("index").set_value(i);
        entry.append_attribute("value").set_value(static_cast<unsigned>(table[i]));
    }
}
} // namespace

CSimpleLUTTableParams::CSimpleLUTTableParams()
    : m_red(IdentityTable(kDefaultSize)), m_green(IdentityTable(kDefaultSize)), m_blue(IdentityTable(kDefaultSize)),
      m_size(kDefaultSize)
{
    Registers().AddInt32(kSelector, m_selector);
    // Signed in the register but unsigned here: a written -1 becomes 4294967295, which the bound
    // tests in ReadValue and WriteValue reject.
    Registers().AddCustom(
        kIndex, [this](uint8_t* b, size_t n) { CRegisterMap::PutInt32(b, n, static_cast<int32_t>(m_index)); },
        [this](const uint8_t* b, size_t n) {
            int32_t index = 0;
            if (CRegisterMap::TakeInt32(b, n, index))
                m_index = static_cast<uint32_t>(index);
        });
    Registers().AddCustom(
        kValue, [this](uint8_t* b, size_t n) { ReadValue(b, n); },
        [this](const uint8_t* b, size_t n) { WriteValue(b, n); });
    AddFileRegisters(kLutLoadXML, *this, m_loaded);
    LoadNodeMap("CSimpleLUTTableParams");
}

CSimpleLUTTableParams::~CSimpleLUTTableParams() = default;

void CSimpleLUTTableParams::ReadValue(uint8_t* buffer, size_t length) const
{
    // The bound test also keeps a freed set (length 0, no tables) untouched.
    if (m_index >= m_size)
        return;
    const uint16_t* table = TableToRead(m_selector, m_red.get(), m_green.get(), m_blue.get());
    if (table)
        CRegisterMap::PutInt32(buffer, length, table[m_index]);
}

void CSimpleLUTTableParams::WriteValue(const uint8_t* buffer, size_t length)
{
    int32_t written = 0;
    if (m_index >= m_size || !CRegisterMap::TakeInt32(buffer, length, written))
        return;
    // Keeps the low 16 bits, so 65537 stores 1, whereas a file load caps such a value at 65535.
    const uint16_t value = static_cast<uint16_t>(written);
    switch (m_selector) {
    case kSelectRed: m_red[m_index] = value; break;
    case kSelectGreen: m_green[m_index] = value; break;
    case kSelectBlue: m_blue[m_index] = value; break;
    case kSelectGrayscale:
        m_red[m_index] = value;
        m_green[m_index] = value;
        m_blue[m_index] = value;
        break;
    // An unknown selector stores nothing, and returning here keeps the entry count from growing.
    default: return;
    }
    NoteEntry(m_index);
}

void CSimpleLUTTableParams::NoteEntry(uint64_t index)
{
    // The count only grows here: index 255 makes it 256, and a later write at index 10 leaves it
    // there.
    const uint64_t count = std::min<uint64_t>(index + 1, m_size);
    if (count > m_entryCount)
        m_entryCount = static_cast<uint32_t>(count);
}

void CSimpleLUTTableParams::Resize(uint32_t n)
{
    // These are reset even when the length stays the same; the table contents are then kept.
    m_entryCount = 0;
    m_loaded = 0;
    m_grayscale = 0;
    if (n == m_size)
        return;
    FreeTables();
    if (n == 0)
        return;
    m_red = IdentityTable(n);
    m_green = IdentityTable(n);
    m_blue = IdentityTable(n);
    // Set last: if an allocation above throws, the length is still 0 from FreeTables and the bound
    // tests keep missing tables from being touched.
    m_size = n;
}

void CSimpleLUTTableParams::FreeTables()
{
    m_red.reset();
    m_green.reset();
    m_blue.reset();
    m_size = 0;
}

bool CSimpleLUTTableParams::LoadXMLFile(const std::string& path)
{
    pugi::xml_document document;
    pugi::xml_node values;
    if (!LoadValuesFile(path, document, values))
        return false;
    for (pugi::xml_node color : values.children("color")) {
        const std::string channel = color.attribute("channel").value();
        // A named colour fills one slot and Grayscale all three, so one loop serves both; null
        // slots are skipped.
        uint16_t* targets[3] = {nullptr, nullptr, nullptr};
        if (channel == kChannelRed) {
            targets[0] = m_red.get();
        } else if (channel == kChannelGreen) {
            targets[0] = m_green.get();
        } else if (channel == kChannelBlue) {
            targets[0] = m_blue.get();
        } else if (channel == kChannelGrayscale) {
            targets[0] = m_red.get();
            targets[1] = m_green.get();
            targets[2] = m_blue.get();
            m_grayscale = 1;
        } else {
            continue;
        }
        for (pugi::xml_node entry : color.children("LUT")) {
            // The whole index is tested against the length: a large index
            // from a hostile file must not land on a low entry.
            const uint64_t index = UnsignedAttribute(entry, "index");
            // With a freed set the length is 0, so every entry is skipped.
            if (index >= m_size)
                continue;
            const uint64_t value = std::min<uint64_t>(UnsignedAttribute(entry, "value"), kMaxEntry);
            for (uint16_t* table : targets)
                if (table)
                    table[index] = static_cast<uint16_t>(value);
            NoteEntry(index);
        }
    }
    m_loaded = 1;
    return true;
}

bool CSimpleLUTTableParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    // FreeTables leaves the entry count standing; the minimum with a length of 0 then writes no
    // entries instead of reading null tables.
    const uint32_t count = std::min(m_entryCount, m_size);
    if (m_grayscale) {
        // Only the red table is written, standing for all three; loading it back fills each of
        // them from it.
        AppendChannel(values, kChannelGrayscale, m_red.get(), count);
    } else {
        AppendChannel(values, kChannelRed, m_red.get(), count);
        AppendChannel(values, kChannelGreen, m_green.get(), count);
        AppendChannel(values, kChannelBlue, m_blue.get(), count);
    }
    return SaveValuesFile(document, path);
}

} // namespace ovra
