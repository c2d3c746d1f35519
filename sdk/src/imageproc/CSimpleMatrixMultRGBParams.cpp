#include "CSimpleMatrixMultRGBParams.h"

#include "ParamFiles.h"

#include <algorithm>
#include <cstdint>

namespace ovra {

namespace {

enum : uint32_t {
    kMatrix00 = 1,       // row by row up to 9
    kMatrixLoadXML = 10, // SaveXML and IsXMLLoaded follow
};

// Index into the row-major coefficients of a file id (row digit, column
// digit read as one decimal number); -1 for anything else.
int IndexOfId(int64_t id)
{
    const int64_t row = id / 10;
    const int64_t column = id % 10;
    if (id < 0 || row > 2 || column > 2)
        return -1;
    return static_cast<int>(3 * row + column);
}

// The element's "id" as an integer the way the XML library reads one:
// leading blanks, a sign, decimal digits or "0x" and hex digits, the rest
// ignored; missing or unreadable gives 0. "01" is 1, never octal.
int64_t IdOf(const pugi::xml_node& element)
{
    const char* text = element.attribute("id").value();
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    int64_t value = 0;
    for (; *text; ++text) {
        int digit;
        if (*text >= '0' && *text <= '9')
            digit = *text - '0';
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = *text - 'a' + 10;
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = *text - 'A' + 10;
        else
            break;
        // Saturates: any huge id is simply not one of the nine.
        if (value > (INT64_MAX - digit) / base)
            return negative ? -1 : INT64_MAX;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

} // namespace

CSimpleMatrixMultRGBParams::CSimpleMatrixMultRGBParams()
{
    for (uint32_t i = 0; i < 9; ++i)
        Registers().AddFloat(kMatrix00 + i, m_matrix[i]);
    AddFileRegisters(kMatrixLoadXML, *this, m_loaded);
    LoadNodeMap("CSimpleMatrixMultRGBParams");
    SetIdentity();
    m_loaded = 0;
}

CSimpleMatrixMultRGBParams::~CSimpleMatrixMultRGBParams() = default;

void CSimpleMatrixMultRGBParams::SetIdentity()
{
    for (uint32_t i = 0; i < 9; ++i)
        m_matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
}

bool CSimpleMatrixMultRGBParams::LoadXMLFile(const std::string& path)
{
    pugi::xml_document document;
    pugi::xml_node values;
    if (!LoadValuesFile(path, document, values))
        return false;
    // The flag goes up before the elements are read: an unknown id takes it
    // down again together with everything read so far.
    m_loaded = 1;
    for (pugi::xml_node element : values.children()) {
        if (element.type() != pugi::node_element)
            continue;
        double value = 0.0;
        if (!ReadValueAttribute(element, value))
            value = 0.0;
        // NaN compares false both ways and would pass a plain clamp.
        if (value != value)
            value = 0.0;
        value = std::clamp(value, -kMaxCoefficient, kMaxCoefficient);
        const int index = IndexOfId(IdOf(element));
        if (index < 0) {
            SetIdentity();
            m_loaded = 0;
            return true;
        }
        m_matrix[index] = value;
    }
    return true;
}

bool CSimpleMatrixMultRGBParams::SaveXMLFile(const std::string& path) const
{
    pugi::xml_document document;
    pugi::xml_node values = AppendValuesRoot(document);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            pugi::xml_node element = values.append_child("Matrix");
            const std::string id = std::to_string(row) + std::to_string(column);
            element.append_attribute("id").set_value(id.c_str());
            WriteValueAttribute(element, m_matrix[3 * row + column]);
        }
    }
    return SaveValuesFile(document, path);
}

} // namespace ovra
