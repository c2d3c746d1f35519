/*
 * Turns hue, saturation and lightness settings into byte lookup tables, three for each colour
 * range. Values arrive through registers or an XML file, and a change drops the tables. A run
 * needs PrepareTables first, which rebuilds them through BuildTables and ShiftOf, and then the
 * table getters. The pointers these return refer to memory owned by m_tables, so a value change
 * ends their validity.
 */
#include "CKQFColorGimpParams.h"

#include "ParamFiles.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

enum : uint32_t {
    kHueAll = 1,         // 1 ... 7
    kSaturationAll = 17, // 17 ... 23
    kLightnessAll = 33,  // 33 ... 39
    kOverlay = 49,
    kGimpLoadXML = 50, // SaveXML and IsXMLLoaded follow
};

// trunc(x) as a 32-bit integer. Register writes are not limited, so x may
// be NaN or huge: NaN counts as 0 and the rest saturates, where a plain
// conversion would be undefined. Values in range convert as specified.
int32_t TruncToInt(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

double Clamped(double value, double limit)
{
    // std::clamp would hand a NaN straight back, since both of its comparisons are false.
    if (!(value == value))
        return 0.0;
    return std::clamp(value, -limit, limit);
}

// A missing child or unreadable value counts as 0, so a color element sets all three of its
// values.
double ChildValue(const pugi::xml_node& color, const char* name)
{
    double value = 0.0;
    if (!ReadValueAttribute(color.child(name), value))
        value = 0.0;
    return value;
}

// A channel name that matches nothing falls back to entry 0, All.
int EntryOfChannel(const char* channel)
{
    for (int i = 0; i < CKQFColorGimpParams::kEntries; ++i)
        if (std::string(channel) == CKQFColorGimpParams::kEntryNames[i])
            return i;
    return 0;
}

} // namespace

const char* const CKQFColorGimpParams::kEntryNames[kEntries] = {"All",  "Red",  "Yellow", "Green",
                                                                "Cyan", "Blue", "Magenta"};

CKQFColorGimpParams::CKQFColorGimpParams()
{
    AddValueRegisters(kHueAll, m_hue);
    AddValueRegisters(kSaturationAll, m_saturation);
    AddValueRegisters(kLightnessAll, m_lightness);
    Registers().AddCustom(
        kOverlay, [this](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, m_overlay); },
        [this](const uint8_t* b, size_t n) {
            if (CRegisterMap::TakeFloat(b, n, m_overlay))
                FreeTables();
        });
    AddFileRegisters(kGimpLoadXML, *this, m_loaded);
    LoadNodeMap("CKQFColorGimpParams");
}

CKQFColorGimpParams::~CKQFColorGimpParams() = default;

// Entry i gets address firstAddress + i, so green saturation (i = 3) sits at 17 + 3 = 20. The
// handlers keep a reference to field, which must outlive them.
void CKQFColorGimpParams::AddValueRegisters(uint32_t firstAddress, double (&field)[kEntries])
{
    for (uint32_t i = 0; i < kEntries; ++i) {
        Registers().AddCustom(
            firstAddress + i, [&field, i](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, field[i]); },
            [this, &field, i](const uint8_t* b, size_t n) {
                if (CRegisterMap::TakeFloat(b, n, field[i]))
                    FreeTables();
            });
    }
}

// Also resets length to 0, which no wanted length equals, so the next PrepareTables rebuilds.
void CKQFColorGimpParams::FreeTables() const
{
    m_tables = STables();
}

void CKQFColorGimpParams::PrepareTables(uint32_t bitsPerSample) const
{
    // From 8 bits up this is 1 << 8 = 256, the length BuildTables sets, so up-to-date tables are
    // kept.
    const int32_t wanted = 1 << std::min<uint32_t>(bitsPerSample, 8);
    if (m_tables.length != wanted)
        BuildTables();
}

CKQFColorGimpParams::TableSet CKQFColorGimpParams::GetHueTables() const
{
    TableSet set{};
    for (int r = 0; r < kRanges && m_tables.hue; ++r)
        set[r] = m_tables.hue[r];
    return set;
}

CKQFColorGimpParams::TableSet CKQFColorGimpParams::GetLightnessTables() const
{
    TableSet set{};
    for (int r = 0; r < kRanges && m_tables.lightness; ++r)
        set[r] = m_tables.lightness[r];
    return set;
}

CKQFColorGimpParams::TableSet CKQFColorGimpParams::GetSaturationTables() const
{
    TableSet set{};
    for (int r = 0; r < kRanges && m_tables.saturation; ++r)
        set[r] = m_tables.saturation[r];
    return set;
}

// Range r uses entry r + 1, as entry 0 is All. Conversion truncates toward zero: hue 30 for All
// plus 30 for Red gives 60 * 255 / 360 = 42.5, so 42. The saturation limit keeps 255 + sat in
// BuildTables from going negative.
CKQFColorGimpParams::SRangeShift CKQFColorGimpParams::ShiftOf(int r) const
{
    // "All" acts on every range, added before the conversion.
    return {TruncToInt((m_hue[0] + m_hue[r + 1]) * 255 / 360),
            TruncToInt((m_lightness[0] + m_lightness[r + 1]) * 127 / 100),
            std::clamp<int64_t>(TruncToInt((m_saturation[0] + m_saturation[r + 1]) * 255 / 100), -255, 255)};
}

bool CKQFColorGimpParams::IsRangeNeutral(int range) const
{
    if (range < 0 || range >= kRanges)
        return false;
    // Kept with the tables, as it is asked once per pixel.
    if (m_tables.length != 0)
        return m_tables.neutral[range];
    // Small values can truncate to no change: a hue of 1 degree gives 0.7, so 0, and counts as
    // neutral.
    const SRangeShift shift = ShiftOf(range);
    return shift.hue == 0 && shift.lightness == 0 && shift.saturation == 0;
}

void CKQFColorGimpParams::BuildTables() const
{
    if (!m_tables.hue) {
        m_tables.hue.reset(new Table[kRanges]);
        m_tables.lightness.reset(new Table[kRanges]);
        m_tables.saturation.reset(new Table[kRanges]);
    }
    m_tables.length = kTableLength;
    for (int r = 0; r < kRanges; ++r) {
        const SRangeShift shift = ShiftOf(r);
        const int64_t v = shift.hue;
        const int64_t light = shift.lightness;
        const int64_t sat = shift.saturation;
        m_tables.neutral[r] = v == 0 && light == 0 && sat == 0;
        for (int64_t p = 0; p < kTableLength; ++p) {
            // Hue wraps by 255, the full circle of this scale: p = 250 with v = 42 gives 292, then
            // 37.
            int64_t a = p + v;
            if (a < 0)
                a += 255;
            else if (a > 255)
                a -= 255;
            m_tables.hue[r][p] = static_cast<uint8_t>(a & 0xFF);

            int64_t l;
            // Darkening scales p toward 0, brightening shrinks its distance to 255: p = 200
            // becomes 200 * 128 / 255 = 100 at light = -127 and 200 + 127 * 55 / 255 = 227 at 127.
            // The limits at 255 keep l within a byte.
            if (light < -255)
                l = 0;
            else if (light < 0)
                l = (p * (255 + light)) / 255;
            else
                l = p + (std::min<int64_t>(light, 255) * (255 - p)) / 255;
            m_tables.lightness[r][p] = static_cast<uint8_t>(l);

            const int64_t t = p * (255 + sat);
            // 65279 is 256 * 255 - 1, the largest t whose quotient fits a byte; p = 200 at sat =
            // 127 gives 76400, so 255.
            m_tables.saturation[r][p] = static_cast<uint8_t>(t > 65279 ? 255 : t / 255);
        }
    }
}

bool CKQFColorGimpParams::LoadXMLFile(const std::string& path)
{
    pugi::xml_document document;
    pugi::xml_node values;
    // Failing here, before any member is written, leaves values and tables as they were.
    if (!LoadValuesFile(path, document, values))
        return false;
    // Entries without a color element keep their values; of several for one channel the last wins.
    for (pugi::xml_node color : values.children("color")) {
        const int entry = EntryOfChannel(color.attribute("channel").value());
        m_hue[entry] = Clamped(ChildValue(color, "Hue"), 180.0);
        m_saturation[entry] = Clamped(ChildValue(color, "Saturation"), 100.0);
        m_lightness[entry] = Clamped(ChildValue(color, "Lightness"), 100.0);
    }
    double overlap = 0.0;
    if (ReadValueAttribute(values.child("Other").child("Overlap"), overlap))
        m_overlay = overlap == overlap ? std::clamp(overlap, 0.0, 100.0) : 0.0;
    FreeTables();
    m_loaded = 1;
    return true;
}

// Writes the layout LoadXMLFile reads, with values as held; the limits apply only on loading.
bool CKQFColorGimpParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    for (int i = 0; i < kEntries; ++i) {
        pugi::xml_node color = values.append_child("color");
        color.append_attribute("channel").set_value(kEntryNames[i]);
        WriteValueAttribute(color.append_child("Hue"), m_hue[i]);
        WriteValueAttribute(color.append_child("Saturation"), m_saturation[i]);
        WriteValueAttribute(color.append_child("Lightness"), m_lightness[i]);
    }
    WriteValueAttribute(values.append_child("Other").append_child("Overlap"), m_overlay);
    return SaveValuesFile(document, path);
}

} // namespace ovra
