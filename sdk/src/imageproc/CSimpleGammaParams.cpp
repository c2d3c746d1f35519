/*
 * Keeps gamma, gain and offset per channel plus an inverse flag, and turns them into 16-bit lookup
 * tables. Values arrive through registers or an XML file, and both ways free the tables. BuildLUT
 * must run before the tables are used: it refills them for the pixel type's depth through
 * FillTable. It also records whether the image is monochrome, which decides the layout SaveXMLFile
 * writes.
 */
#include "CSimpleGammaParams.h"

#include "ParamFiles.h"
#include "PixelFormats.h"

#include <cmath>

namespace ovra {

namespace {
// AddChannelRegisters claims four addresses from each base, so the bases must stay at least four
// apart.
enum : uint32_t {
    kRedGamma = 1,  // then green, blue, gray: 1..4
    kRedGain = 5,   // 5..8
    kRedOffset = 9, // 9..12
    kEnableInverse = 13,
    kGammaLoadXML = 177, // SaveXML and IsXMLLoaded follow
};

// Indexed like EChannel. Loading compares these names exactly, case included, and saving writes
// them.
const char* const kChannelNames[3] = {"Red", "Green", "Blue"};
const char kGray[] = "Gray";

// pugixml's as_bool reading: true when the first character is 1, t, T, y or Y.
bool AsBool(const char* text)
{
    // An empty text yields its terminator here and so reads as false.
    const char c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

double NumberOf(const pugi::xml_node& color, const char* name)
{
    double value = 0.0;
    // A failed read counts as 0, not as the neutral 1 of gamma and gain.
    if (!ReadValueAttribute(color.child(name), value))
        value = 0.0;
    return value;
}

// The node is a handle, so appending through this copy changes the caller's document.
void AppendNumber(pugi::xml_node color, const char* name, double value)
{
    color.append_child(name).append_attribute("value").set_value(FormatDouble(value, 2).c_str());
}
} // namespace

CSimpleGammaParams::CSimpleGammaParams()
{
    AddChannelRegisters(kRedGamma, m_gamma);
    AddChannelRegisters(kRedGain, m_gain);
    AddChannelRegisters(kRedOffset, m_offset);
    Registers().AddCustom(
        kEnableInverse,
        [this](uint8_t* b, size_t n) {
            if (n >= 1)
                b[0] = m_inverse;
        },
        [this](const uint8_t* b, size_t n) {
            if (n < 1)
                return;
            m_inverse = b[0];
            m_tables.FreeTables();
        });
    AddFileRegisters(kGammaLoadXML, *this, m_loaded);
    LoadNodeMap("CSimpleGammaParams");
    // Assigned after the node map is loaded, so the neutral values stand whatever the load wrote
    // through the registers.
    for (int c = 0; c < 3; ++c) {
        m_gamma[c] = 1.0;
        m_gain[c] = 1.0;
        m_offset[c] = 0.0;
    }
    m_inverse = 0;
    m_mono = false;
    m_loaded = 0;
}

CSimpleGammaParams::~CSimpleGammaParams() = default;

// Red, green, blue and gray at four consecutive addresses; gray writes all
// three and reads red. Every write frees the tables so the next build
// recomputes them.
void CSimpleGammaParams::AddChannelRegisters(uint32_t firstAddress, double (&field)[3])
{
    // For example, address 7 is kRedGain + 2 and reaches m_gain[2], blue; address 8 reads
    // m_gain[0] and writes all three gains.
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t readChannel = c == 3 ? 0 : c;
        Registers().AddCustom(
            firstAddress + c,
            [&field, readChannel](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, field[readChannel]); },
            [this, &field, c](const uint8_t* b, size_t n) {
                double value = 0.0;
                // A refused buffer leaves both the values and the tables as they were.
                if (!CRegisterMap::TakeFloat(b, n, value))
                    return;
                for (uint32_t k = 0; k < 3; ++k)
                    if (c == 3 || c == k)
                        field[k] = value;
                m_tables.FreeTables();
            });
    }
}

bool CSimpleGammaParams::IsIdentity() const
{
    for (int c = 0; c < 3; ++c)
        if (!(m_gamma[c] == 1.0 && m_gain[c] == 1.0 && m_offset[c] == 0.0))
            return false;
    // With inverse on, even neutral values take the table path.
    return m_inverse == 0;
}

void CSimpleGammaParams::BuildLUT(uint32_t pixelType)
{
    // Set before the early return, so it follows the latest pixel type even when the tables are
    // kept.
    m_mono = IsMonochrome(pixelType);
    const uint32_t n = 1u << SampleDepthBits(pixelType);
    // Only the length is compared, so changed values go unnoticed unless their writer has freed
    // the tables. Formats of equal depth share them.
    if (m_tables.GetSize() == n)
        return;
    m_tables.Resize(n);
    FillTable(m_tables.GetRedTable(), n, kRed);
    FillTable(m_tables.GetGreenTable(), n, kGreen);
    FillTable(m_tables.GetBlueTable(), n, kBlue);
}

void CSimpleGammaParams::FillTable(uint16_t* table, uint32_t n, EChannel channel) const
{
    const double maximum = n - 1;
    // The step is 1/M computed once and multiplied, not i/M: the tables are
    // defined that way, and the two differ in the last bit for a few entries.
    const double c = 1.0 / maximum;
    const double d = n - 1;
    const double gamma = m_gamma[channel];
    const double gain = m_gain[channel];
    const double offset = m_offset[channel];
    for (uint32_t i = 0; i < n; ++i) {
        // The inverse branch solves the forward formula for its input, and adding 0.5 makes the
        // later truncation round to nearest. With n = 256, gamma 2, gain 1 and offset 0, forward
        // entry 128 is 64.75, stored as 64; inverse entry 64 is 128.25, stored as 128. In the
        // inverse, an input below the offset gives a negative base at positive gain, for which pow
        // returns NaN when the exponent is fractional.
        double v;
        if (m_inverse)
            v = d * std::pow((i * c - offset) / gain, 1.0 / gamma) + 0.5;
        else
            v = d * (offset + gain * std::pow(i * c, gamma)) + 0.5;
        // NaN and negatives give 0, anything from M on (infinity too) M; the
        // double is converted only once it is known to fit.
        if (!(v > 0.0))
            table[i] = 0;
        else if (v >= maximum)
            table[i] = static_cast<uint16_t>(maximum);
        else
            table[i] = static_cast<uint16_t>(v);
    }
}

bool CSimpleGammaParams::LoadXMLFile(const std::string& path)
{
    pugi::xml_document document;
    pugi::xml_node values;
    // Nothing has been assigned yet, so a failed load keeps the current values.
    if (!LoadValuesFile(path, document, values))
        return false;
    // Channels the file does not name keep their values, unknown names are ignored, and a later
    // element overrides an earlier one for the same channel.
    for (pugi::xml_node color : values.children("color")) {
        const std::string channel = color.attribute("channel").value();
        const bool gray = channel == kGray;
        if (gray)
            m_mono = true;
        const double gamma = NumberOf(color, "Gamma");
        const double gain = NumberOf(color, "Gain");
        const double offset = NumberOf(color, "Offset");
        for (int c = 0; c < 3; ++c) {
            if (!gray && channel != kChannelNames[c])
                continue;
            m_gamma[c] = gamma;
            m_gain[c] = gain;
            m_offset[c] = offset;
        }
    }
    const pugi::xml_attribute inverse = values.child("Other").child("Inverse").attribute("value");
    // Without the attribute the flag keeps its value.
    if (inverse)
        m_inverse = AsBool(inverse.value()) ? 1 : 0;
    // The fields were assigned directly, past the register writers that would have freed the
    // tables.
    m_tables.FreeTables();
    m_loaded = 1;
    return true;
}

bool CSimpleGammaParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    // A mono set is saved as one gray element holding the values at index 0, red's.
    const int channels = m_mono ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        pugi::xml_node color = values.append_child("color");
        color.append_attribute("channel").set_value(m_mono ? kGray : kChannelNames[c]);
        AppendNumber(color, "Gamma", m_gamma[c]);
        AppendNumber(color, "Gain", m_gain[c]);
        AppendNumber(color, "Offset", m_offset[c]);
    }
    values.append_child("Other").append_child("Inverse").append_attribute("value").set_value(m_inverse ? "1" : "0");
    return SaveValuesFile(document, path);
}

} // namespace ovra
