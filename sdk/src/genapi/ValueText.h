// Number and text conversions for description text and IValue::ToString/FromString.
// Independent of the process locale: descriptions always use '.' and ASCII digits.
#ifndef OVRA_GENAPI_VALUETEXT_H
#define OVRA_GENAPI_VALUETEXT_H

#include <cstdint>
#include <string>

namespace GenApi_3_0 {
namespace detail {

std::string Trim(const std::string& text);
// Decimal or 0x-hexadecimal integer with optional sign; false on anything else or overflow.
bool TryParseInt(const std::string& text, int64_t& value);
// As TryParseInt, but throws InvalidArgumentException naming `what` on failure.
int64_t ParseInt(const std::string& text, const char* what);
// Hexadecimal without prefix (ChunkID, EventID), or with 0x.
int64_t ParseHex(const std::string& text, const char* what);
bool TryParseFloat(const std::string& text, double& value);
double ParseFloat(const std::string& text, const char* what);
std::string FormatInt(int64_t value);
std::string FormatFloat(double value);

} // namespace detail
} // namespace GenApi_3_0

#endif
