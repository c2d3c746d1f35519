#include "CSimpleAutoExposureParams.h"

#include "ParamFiles.h"

#include <cstring>

namespace ovra {

namespace {
enum : uint32_t {
    kOldExposure = 1, kMinExposure, kMaxExposure, kExposureThreshold, kRedAverage, kGreenAverage,
    kBlueAverage, kGrayAverage, kDefaultGain, kMaxGainOffset, kOldGain, kTargetPixelAverage,
    kLoadXML, kSaveXML, kIsXMLLoaded,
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
    m_registers.AddFloat(kOldExposure, m_oldExposure);
    m_registers.AddFloat(kMinExposure, m_minExposure);
    m_registers.AddFloat(kMaxExposure, m_maxExposure);
    m_registers.AddFloat(kExposureThreshold, m_exposureThreshold);
    m_registers.AddFloat(kRedAverage, m_redAverage);
    m_registers.AddFloat(kGreenAverage, m_greenAverage);
    m_registers.AddFloat(kBlueAverage, m_blueAverage);
    // A mono image's one average: all three channels, so the luminance
    // equals it (the weights sum to 1).
    m_registers.AddCustom(
        kGrayAverage, [this](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, m_redAverage); },
        [this](const uint8_t* b, size_t n) {
            double value = 0.0;
            if (!CRegisterMap::TakeFloat(b, n, value))
                return;
            m_redAverage = m_greenAverage = m_blueAverage = value;
        });
    m_registers.AddFloat(kDefaultGain, m_defaultGain);
    m_registers.AddFloat(kMaxGainOffset, m_maxGainOffset);
    m_registers.AddFloat(kOldGain, m_oldGain);
    m_registers.AddFloat(kTargetPixelAverage, m_targetPixelAverage);
    m_registers.AddTrigger(kLoadXML, [this](const std::string& file) { LoadXMLFile(file); });
    m_registers.AddTrigger(kSaveXML, [this](const std::string& file) { SaveXMLFile(file); });
    m_registers.AddCustom(
        kIsXMLLoaded,
        [this](uint8_t* b, size_t n) {
            if (n >= 1)
                b[0] = m_loaded;
        },
        nullptr);
    LoadNodeMap("CSimpleAutoExposureParams");
}

CSimpleAutoExposureParams::~CSimpleAutoExposureParams() = default;

void CSimpleAutoExposureParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CSimpleAutoExposureParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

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
            if (!ReadValueAttribute(element, value))
                value = 0.0;
            this->*known.field = value;
        }
    }
    m_loaded = 1;
    return true;
}

bool CSimpleAutoExposureParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    for (const SFileField& known : kFileFields)
        values.append_child(known.element).append_attribute("value").set_value(
            FormatDouble(this->*known.field, 2).c_str());
    return SaveValuesFile(document, path);
}

} // namespace ovra
