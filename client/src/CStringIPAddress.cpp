/*
 * Converts addresses by shifting bytes, the highest first. Parsing is lenient and reports no
 * error: a caller cannot tell unreadable text from a real 0.0.0.0.
 */
#include "CStringIPAddress.h"

#include <cctype>
#include <string>

namespace ovra {

QString CStringIPAddress::IPAddressToString(unsigned int address)
{
    return QString::asprintf("%d.%d.%d.%d", int((address >> 24) & 0xFF), int((address >> 16) & 0xFF),
                             int((address >> 8) & 0xFF), int(address & 0xFF));
}

QString CStringIPAddress::MACAddressToString(uint64_t address)
{
    // The casts matter: each %X reads an unsigned int, while the shifted values are 64 bits wide.
    return QString::asprintf("%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", unsigned((address >> 40) & 0xFF),
                             unsigned((address >> 32) & 0xFF), unsigned((address >> 24) & 0xFF),
                             unsigned((address >> 16) & 0xFF), unsigned((address >> 8) & 0xFF),
                             unsigned(address & 0xFF));
}

namespace {

// Reads an unsigned decimal number after optional white space. A number
// whose digits overflow 64 bits keeps reading its digits and counts as 0.
bool ReadNumber(const std::string& text, size_t& at, uint64_t& value)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const size_t start = at;
    bool overflow = false;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        const unsigned digit = unsigned(text[at] - '0');
        // Tested before multiplying, as the product would wrap. At value 1844674407370955161 a
        // digit 5 still fits, giving UINT64_MAX, but a 6 does not.
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
        ++at;
    }
    if (overflow)
        value = 0;
    // True for an overflowed number too: its digits are consumed, so the parts after it are still
    // read.
    return at > start;
}

} // namespace

unsigned int CStringIPAddress::StringToIPAddress(const QString& text)
{
    const std::string ascii = text.toLocal8Bit().toStdString();
    if (ascii == "...")
        return 0;
    unsigned int address = 0;
    size_t at = 0;
    bool readable = true;
    for (int i = 0; i < 4; ++i) {
        uint64_t number = 0;
        if (readable && i > 0) {
            // One separator character, whatever it is.
            if (at < ascii.size())
                ++at;
            else
                readable = false;
        }
        if (readable && !ReadNumber(ascii, at, number)) {
            readable = false;
            number = 0;
        }
        address = (address << 8) | unsigned(number & 0xFF);
    }
    return address;
}

} // namespace ovra
