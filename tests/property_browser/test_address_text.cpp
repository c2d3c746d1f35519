// Address texts of integer features: what the tree shows for a value and
// which typed texts become which value.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "AddressText.h"

namespace {

TEST(AddressText, Ipv4IsADottedQuadOfTheLow32Bits)
{
    const struct
    {
        qint64 value;
        const char* text;
    } shown[] = {
        {0, "0.0.0.0"},
        {172818442, "10.77.0.10"},
        {qint64(0xFFFFFF00u), "255.255.255.0"},
        {qint64(0xC0A80001u), "192.168.0.1"},
        {qint64(0x1C0A80001ull), "192.168.0.1"}, // bits above 32 are no part of an IPv4 address
    };
    for (const auto& c : shown) {
        EXPECT_EQ(ipv4TextFromValue(c.value), c.text) << c.value;
        qint64 back = -1;
        EXPECT_TRUE(valueFromIpv4Text(c.text, back)) << c.text;
        EXPECT_EQ(back, c.value & 0xFFFFFFFF) << c.text;
    }
    // Leading zeros do not mean octal: 010 is read as 10, the 0x0A in the top byte of the expected
    // value.
    const struct
    {
        const char* text;
        bool ok;
        qint64 value;
    } typed[] = {
        {"010.001.2.3", true, 0x0A010203},
        {"256.0.0.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4 ", false, 0},
        {"-1.2.3.4", false, 0},
        {"", false, 0},
        {"1..2.3", false, 0},
        {"1000.1.1.1", false, 0},
    };
    for (const auto& c : typed) {
        // No row expects -7 as a parsed value, so finding it afterwards shows that a refused text
        // leaves the caller's variable alone.
        qint64 value = -7;
        EXPECT_EQ(valueFromIpv4Text(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
        // The editor's pattern lets through what the parser may accept, and
        // no text with other characters.
        const bool fits =
            QRegularExpression(QRegularExpression::anchoredPattern(ipv4TextPattern())).match(c.text).hasMatch();
        // Checked one way only: the pattern may also let through a text that the parser refuses,
        // so a refused row asserts nothing about it.
        if (c.ok) {
            EXPECT_TRUE(fits) << c.text;
        }
    }
}

TEST(AddressText, MacIsSixColonSeparatedHexPairs)
{
    qint64 value = 0;
    EXPECT_EQ(macTextFromValue(0x02004F565241ll), "02:00:4F:56:52:41");
    EXPECT_EQ(macTextFromValue(0), "00:00:00:00:00:00");
    EXPECT_EQ(macTextFromValue(0xFFFFFFFFFFFFll), "FF:FF:FF:FF:FF:FF");
    // Dashes and lower-case digits are read as well, though values are shown with colons and
    // capitals; a short pair or missing separators are refused.
    const struct
    {
        const char* text;
        bool ok;
        qint64 value;
    } typed[] = {
        {"02:00:4f:56:52:41", true, 0x02004F565241ll},
        {"02-00-4F-56-52-41", true, 0x02004F565241ll},
        {"FF:FF:FF:FF:FF:FF", true, 0xFFFFFFFFFFFFll},
        {"02:00:4F:56:52", false, 0},
        {"02:00:4F:56:52:41:00", false, 0},
        {"2:00:4F:56:52:41", false, 0},
        {"02:00:4G:56:52:41", false, 0},
        {"02004F565241", false, 0},
    };
    for (const auto& c : typed) {
        // Set again for each row, because the value of an accepted row would otherwise still be
        // there when a refused row expects -7.
        value = -7;
        EXPECT_EQ(valueFromMacText(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

} // namespace
