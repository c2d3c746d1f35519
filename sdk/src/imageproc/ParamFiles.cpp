/*
 * Reads and writes small XML parameter files whose root element holds child elements with one
 * number each in an attribute. Loading reads the whole file under a size limit, parses it and
 * hands back the root; saving serialises the document to memory and then writes it. The number
 * helpers use from_chars and to_chars, so the text does not change with the process's locale. The
 * readers change the caller's number only on success.
 */
#include "ParamFiles.h"

#include "LibraryLog.h"
#include "UserFile.h"
#include "ovra_types.h"

#include <charconv>
#include <cstring>
#include <sstream>
#include <system_error>

namespace ovra {

namespace {

const char kValuesElement[] = "values";
const char kValueAttribute[] = "value";
const char kLogSource[] = "ImageProcessing";
// The largest users' file is a LUT of 65,536 entries per channel, a few MiB
// as text.
constexpr uint64_t kMaxParamFileSize = 32u * 1024u * 1024u;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without surrounding blanks and without one leading '+', which
// from_chars does not take.
std::string Trimmed(const std::string& text)
{
    // " +1.5\n" becomes "1.5"; blank text or a lone '+' becomes empty, which the parsers refuse.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    return text.substr(begin, end - begin);
}

} // namespace

// `values` is a handle into `document`, so the document must outlive it. It is left untouched when
// reading or parsing fails, and is an empty node when the root element is absent.
bool LoadValuesFile(const std::string& path, pugi::xml_document& document, pugi::xml_node& values)
{
    std::string text;
    std::string problem;
    if (ReadUserFile(path, kMaxParamFileSize, text, problem) != EUserFileResult::Ok) {
        LogLibraryEvent(ovra_LOG_PRIORITY_HIGH, kLogSource, "Parameter file not loaded: " + problem + ".");
        return false;
    }
    // load_buffer parses its own copy, so the nodes stay valid after `text` is gone.
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default,
                                                               pugi::encoding_auto);
    if (!parsed)
        return false;
    values = document.child(kValuesElement);
    return static_cast<bool>(values);
}

pugi::xml_node AppendValuesRoot(pugi::xml_document& document)
{
    return document.append_child(kValuesElement);
}

bool SaveValuesFile(const pugi::xml_document& document, const std::string& path)
{
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_auto);
    std::string problem;
    if (WriteUserFile(path, text.str(), problem) != EUserFileResult::Ok) {
        LogLibraryEvent(ovra_LOG_PRIORITY_HIGH, kLogSource, "Parameter file not saved: " + problem + ".");
        return false;
    }
    return true;
}

bool ParseDouble(const std::string& text, double& value)
{
    const std::string number = Trimmed(text);
    if (number.empty())
        return false;
    double parsed = 0.0;
    const char* first = number.data();
    const char* last = first + number.size();
    const std::from_chars_result result = std::from_chars(first, last, parsed);
    // The number must use up the whole text: "1,5" stops at the comma and is refused, as is a
    // value out of range.
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = parsed;
    return true;
}

bool ReadValueAttribute(const pugi::xml_node& element, double& value)
{
    const pugi::xml_attribute attribute = element.attribute(kValueAttribute);
    if (!attribute)
        return false;
    return ParseDouble(attribute.value(), value);
}

bool ReadValueAttribute(const pugi::xml_node& element, int64_t& value)
{
    const pugi::xml_attribute attribute = element.attribute(kValueAttribute);
    if (!attribute)
        return false;
    const std::string number = Trimmed(attribute.value());
    if (number.empty())
        return false;
    int64_t parsed = 0;
    const char* last = number.data() + number.size();
    const std::from_chars_result result = std::from_chars(number.data(), last, parsed);
    // A fraction is refused, not rounded: "12.0" stops at the point.
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = parsed;
    return true;
}

// Seventeen significant digits bring any finite double back exactly when parsed; 0.1 is written as
// 0.10000000000000001. The longest result, about 24 characters, fits the buffer, so the error code
// needs no check.
std::string FormatDoubleG17(double value)
{
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    return std::string(text, result.ptr);
}

std::string FormatDouble(double value, int decimals)
{
    // A fixed double can need 309 digits before the point.
    char text[400];
    // With at most 17 decimals the longest text is 328 characters: a sign, 309 digits, the point
    // and the decimals.
    const int precision = decimals < 0 ? 0 : decimals > 17 ? 17 : decimals;
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                                      precision);
    if (result.ec != std::errc())
        return FormatDoubleG17(value);
    return std::string(text, result.ptr);
}

void WriteValueAttribute(pugi::xml_node element, double value)
{
    // An existing attribute is reused, since appending again would give the element a duplicate.
    // The element is passed by value but is only a handle, so the document itself changes.
    pugi::xml_attribute attribute = element.attribute(kValueAttribute);
    if (!attribute)
        attribute = element.append_attribute(kValueAttribute);
    attribute.set_value(FormatDoubleG17(value).c_str());
}

void WriteValueAttribute(pugi::xml_node element, int64_t value)
{
    pugi::xml_attribute attribute = element.attribute(kValueAttribute);
    if (!attribute)
        attribute = element.append_attribute(kValueAttribute);
    attribute.set_value(std::to_string(value).c_str());
}

} // namespace ovra
