/*
 * Ties the auto-exposure fields to numbered registers and moves six of them to and from an XML
 * file. The constructor binds the registers first and loads the node map last. Loading and saving
 * walk one shared table of element names and member pointers, so both directions cover the same
 * fields, while the last exposure, last gain and channel averages stay out of the file.
 */
#include "CSimpleAutoExposureParams.h"

#include "ParamFiles.h"

#include <cstring>

namespace ovra {

namespace {
enum : uint32_t {
    kOldExposure = 1, // to BlueAverage at 7
    kGrayAverage = 8,
    kDefaultGain = 9,          // to TargetPixelAverage at 12
    kAutoExposureLoadXML = 13, // SaveXML and IsXMLLoaded follow
};

struct SFileField
{
    const char* element;
    double CSimpleAutoExposureParams::*field;
};

// The file's element names; "Treshold" is spelt as users' existing files
// spell it.
const SFileField kFileFields[] = {
    {"Target", &CSimpleAutoExposureParams::m_targetPixelAverage},
    {"DefaultGain", &CSimpleAutoExposureParams::m_defaultGain},
    {"Minimum", &CSimpleAutoExposureParams::m_minExposure},
    {"Maximum", &CSimpleAutoExposureParams::m_maxExposure},
    {"Treshold", &CSimpleAutoExposureParams::m_exposureThreshold},
    {"GainOffset", &CSimpleAutoExposureParams::m_maxGainOffset},
};
} // namespace

CSimpleAutoExposureParams::CSimpleAutoExposureParams()
{
    // Position in the list decides the register: m_oldExposure gets 1, m_minExposure 2 and
    // m_blueAverage 7. Inserting a field shifts those after it, and an eighth would run into
    // kGrayAverage.
    Registers().AddFloats(kOldExposure, {&m_oldExposure, &m_minExposure, &m_maxExposure, &m_exposureThreshold,
                                         &m_redAverage, &m_greenAverage, &m_blueAverage});
    // A mono image's one average: all three channels, so the luminance
    // equals it (the weights sum to 1).
    Registers().AddCustom(
        kGrayAverage, [this](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, m_redAverage); },
        [this](const uint8_t* b, size_t n) {
            double value = 0.0;
            // A failed read leaves all three averages as they were.
            if (!CRegisterMap::TakeFloat(b, n, value))
                return;
            m_redAverage = m_greenAverage = m_blueAverage = value;
        });
    Registers().AddFloats(kDefaultGain, {&m_defaultGain, &m_maxGainOffset, &m_oldGain, &m_targetPixelAverage});
    AddFileRegisters(kAutoExposureLoadXML, *this, m_loaded);
    LoadNodeMap("CSimpleAutoExposureParams");
}

CSimpleAutoExposureParams::~CSimpleAutoExposureParams() = default;

bool CSimpleAutoExposureParams::LoadXMLFile(const std::string& path)
{
    pugi::xml_document document;
    pugi::xml_node values;
    if (!LoadValuesFile(path, document, values))
        return false;
    for (pugi::xml_node element : values.children()) {
        for (const SFileField& known : kFileFields) {
            if (std::strcmp(element.name(), known.element) != 0)
                continue;
            double value = 0.0;
            // An element with an unreadable value sets its field to 0, while an element absent
            // from the file leaves its field unchanged. Of duplicate elements the last one wins.
            if (!ReadValueAttribute(element, value))
                value = 0.0;
            this->*known.field = value;
        }
    }
    // Set for a file that LoadValuesFile accepts, even if no element matched. A later failed load
    // returns before this point and does not clear it.
    m_loaded = 1;
    return true;
}

bool CSimpleAutoExposureParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    for (const SFileField& known : kFileFields)
        values.append_child(known.element)
            .append_attribute("value")
            .set_value(FormatDouble(this->*known.field, 2).c_str());
    return SaveValuesFile(document, path);
}

} // namespace ovra
