/*
 * Converts IPv4 addresses between dotted text and host-order integers and prints hexadecimal,
 * holding no state.
 */
#include "SimTypes.h"

#include <arpa/inet.h>

#include <cstdio>

namespace ovra::test {

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return std::nullopt;
    return ntohl(addr.s_addr);
}

std::string FormatIpv4(uint32_t hostOrder)
{
    // The highest byte is the first octet, so 0x0A in bits 24 to 31 prints a leading "10.".
    return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
           std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

std::string FormatHex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

} // namespace ovra::test
