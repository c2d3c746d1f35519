/*
 * Converts between text and numbers without the process locale, using from_chars and to_chars. The
 * parsers trim blanks as a view first and accept a text only if it is used up to its last
 * character. The TryParse functions report failure as false, and ParseInt and ParseFloat wrap them
 * to throw instead; ParseHex throws by itself.
 */
#include "ValueText.h"

#include "GenICam/GCException.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace GenApi_3_0 {
namespace detail {

namespace {
// Space, or \t \n \v \f \r (9 to 13). Most characters fail the first test.
bool IsBlank(char c)
{
    return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'));
}

// Eight spaces in a row at `p`. Element texts of an indented description
// begin and end with runs of them, and every element text is trimmed.
bool AreSpaces(const char* p)
{
    // Copied with memcpy because p need not be aligned for a uint64_t. The eight bytes compared
    // are equal, so byte order does not matter.
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == 0x2020202020202020ull;
}

bool ParseMagnitude(const char* first, const char* last, int base, uint64_t& magnitude)
{
    if (first == last)
        return false;
    // For an unsigned type from_chars takes neither a sign nor a 0x prefix, so callers strip both.
    // It stops at the first foreign character: "12a" ends at the a and fails the test of ptr.
    auto result = std::from_chars(first, last, magnitude, base);
    return result.ec == std::errc() && result.ptr == last;
}
} // namespace

std::string_view TrimView(std::string_view text)
{
    const char* p = text.data();
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        // Eleven leading spaces take one step of eight and three of one.
        if (end - begin >= 8 && AreSpaces(p + begin))
            begin += 8;
        else if (IsBlank(p[begin]))
            ++begin;
        else
            break;
    }
    while (end > begin) {
        if (end - begin >= 8 && AreSpaces(p + end - 8))
            end -= 8;
        else if (IsBlank(p[end - 1]))
            --end;
        else
            break;
    }
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text)
{
    return std::string(TrimView(text));
}

bool TryParseInt(std::string_view raw, int64_t& value)
{
    const std::string_view text = TrimView(raw);
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    // A bare "0x" has no digit after the prefix, stays decimal and fails at the x.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint64_t magnitude = 0;
    if (!ParseMagnitude(p, end, base, magnitude))
        return false;
    if (base == 16 && !negative) {
        // Hexadecimal text is a bit pattern: 0xFFFFFFFFFFFFFFFF is -1.
        value = static_cast<int64_t>(magnitude);
        return true;
    }
    // The negative side reaches one further, so -9223372036854775808 is accepted and
    // 9223372036854775808 is not. Signed hexadecimal comes here too: "-0x10" gives -16.
    const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    if (magnitude > limit)
        return false;
    // Negated while still unsigned, because 2^63 has no positive int64_t to negate.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

int64_t ParseInt(std::string_view text, const char* what)
{
    int64_t value = 0;
    if (!TryParseInt(text, value))
        INVALID_ARGUMENT_EXCEPTION("%s: '%s' is no integer", what, std::string(text).c_str());
    return value;
}

int64_t ParseHex(std::string_view raw, const char* what)
{
    const std::string_view text = TrimView(raw);
    // The prefix is optional and the base stays 16: "10" gives 16 here but 10 in ParseInt.
    size_t start = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 2 : 0;
    uint64_t magnitude = 0;
    if (!ParseMagnitude(text.data() + start, text.data() + text.size(), 16, magnitude))
        INVALID_ARGUMENT_EXCEPTION("%s: '%s' is no hexadecimal number", what, std::string(text).c_str());
    return static_cast<int64_t>(magnitude);
}

bool TryParseFloat(std::string_view raw, double& value)
{
    const std::string_view text = TrimView(raw);
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars accepts a leading minus but no plus.
    if (p != end && *p == '+')
        ++p;
    int64_t asInt = 0;
    // Hexadecimal goes through the integer parser, sign included: "0x10" gives 16.0.
    if (text.find_first_of("xX") != std::string_view::npos) {
        if (!TryParseInt(text, asInt))
            return false;
        value = static_cast<double>(asInt);
        return true;
    }
    if (p == end)
        return false;
    // On "1.5abc" value is already set to 1.5 when false is returned, so callers must not use it
    // after a failure.
    auto result = std::from_chars(p, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

double ParseFloat(std::string_view text, const char* what)
{
    double value = 0;
    if (!TryParseFloat(text, value))
        INVALID_ARGUMENT_EXCEPTION("%s: '%s' is no number", what, std::string(text).c_str());
    return value;
}

std::string FormatInt(int64_t value)
{
    return std::to_string(value);
}

std::string FormatFloat(double value)
{
    char buffer[64];
    // Writes the shortest text that parses back to the same double, 0.1 as "0.1". That takes at
    // most 24 characters, so the buffer cannot run out.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace detail
} // namespace GenApi_3_0
