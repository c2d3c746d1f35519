#pragma once
// Small value types shared by the simulated camera's classes and its users.

#include <cstdint>
#include <optional>
#include <string>

namespace ovra::test {

enum class EAccess { ReadOnly, ReadWrite, WriteOnly };

// Parses dotted IPv4 text into a host-order value.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(uint32_t hostOrder);
// Upper-case hexadecimal without prefix or padding ("1F"), as the camera's
// texts show addresses and codes.
std::string FormatHex(uint32_t value);

} // namespace ovra::test
