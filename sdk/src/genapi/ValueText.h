// Number and text conversions for description text and IValue::ToString/FromString.
// Independent of the process locale: descriptions always use '.' and ASCII digits.
#ifndef OVRA_GENAPI_VALUETEXT_H
#define OVRA_GENAPI_VALUETEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace GenApi_3_0 {
namespace detail {

std::string Trim(std::string_view text);
// The same without a copy: a view of `text` without its leading and trailing blanks.
std::string_view TrimView(std::string_view text);
// Decimal or 0x-hexadecimal integer with optional sign; false on anything else or overflow.
bool TryParseInt(std::string_view text, int64_t& value);
// As TryParseInt, but throws InvalidArgumentException naming `what` on failure.
int64_t ParseInt(std::string_view text, const char* what);
// Hexadecimal without prefix (ChunkID, EventID), or with 0x.
int64_t ParseHex(std::string_view text, const char* what);
bool TryParseFloat(std::string_view text, double& value);
double ParseFloat(std::string_view text, const char* what);
std::string FormatInt(int64_t value);
std::string FormatFloat(double value);

} // namespace detail
} // namespace GenApi_3_0

#endif
