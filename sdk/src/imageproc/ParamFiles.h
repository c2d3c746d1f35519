// The users' parameter files (gamma, matrix, LUT, colour, auto-exposure):
// XML with the root element "values", every number in an attribute "value".
//
// Numbers are read and written here, not with pugixml's own conversions,
// which follow the process locale: a file written under a decimal-comma
// locale must read back anywhere, and the other way round.
#ifndef OVRA_IMAGEPROC_PARAMFILES_H
#define OVRA_IMAGEPROC_PARAMFILES_H

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace ovra {

// Parses a user file (default options, encoding detected) and finds its
// "values" element directly below the document. False, with nothing to use,
// when the file cannot be parsed or has no such element.
bool LoadValuesFile(const std::string& path, pugi::xml_document& document, pugi::xml_node& values);

// A new document's "values" element.
pugi::xml_node AppendValuesRoot(pugi::xml_document& document);

// Writes the document with one tab per level, indented, encoding automatic.
// False when the file cannot be written (callers may ignore it, as the
// users' files report no write failures).
bool SaveValuesFile(const pugi::xml_document& document, const std::string& path);

// The number in the element's attribute "value"; false (value untouched)
// when the attribute is missing or holds no number. Leading and trailing
// blanks and a leading '+' are accepted, as are "inf" and "nan".
bool ReadValueAttribute(const pugi::xml_node& element, double& value);
bool ReadValueAttribute(const pugi::xml_node& element, int64_t& value);

// Sets the element's attribute "value" to the number with 17 significant
// digits ("%.17g" in the C locale), so a double reads back exactly.
void WriteValueAttribute(pugi::xml_node element, double value);
void WriteValueAttribute(pugi::xml_node element, int64_t value);

// A number parsed or formatted in the C locale whatever the process locale.
bool ParseDouble(const std::string& text, double& value);
std::string FormatDoubleG17(double value);
// Fixed-point with exactly `decimals` decimals (decimals 0 ... 17).
std::string FormatDouble(double value, int decimals);

} // namespace ovra

#endif
