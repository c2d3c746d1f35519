// Address texts of the viewer: dotted IPv4 texts both ways and MAC texts.
#pragma once

#include <QString>

#include <cstdint>

namespace ovra {

class CStringIPAddress
{
public:
    // "%d.%d.%d.%d", most significant byte first, no leading zeros.
    static QString IPAddressToString(unsigned int address);
    // Six upper-case two-digit bytes joined by ":"; bits above 47 are ignored.
    static QString MACAddressToString(uint64_t address);
    // Four numbers separated by any one character each, each taken modulo
    // 256. "..." (an empty masked field) and numbers that cannot be read
    // (missing, or too long to fit) count as 0.
    static unsigned int StringToIPAddress(const QString& text);
};

} // namespace ovra
