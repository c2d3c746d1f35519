// Address texts, version comparison and the library-version rule.
#include <gtest/gtest.h>

#include "COpticoreClientBase.h"
#include "CStringIPAddress.h"
#include "CVersionInfo.h"

namespace ovra {
namespace {

TEST(AddressTexts, IpAndMacToText)
{
    // The first number of the text is the highest byte: 0xC0, 0xA8, 0x01, 0x0A read 192, 168, 1,
    // 10.
    EXPECT_EQ(CStringIPAddress::IPAddressToString(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(CStringIPAddress::IPAddressToString(0), "0.0.0.0");
    // Only the low 48 bits make the address, so the leading FFFF must not show up in the text.
    EXPECT_EQ(CStringIPAddress::MACAddressToString(0xFFFFA1B2C3D4E5F6ull), "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(CStringIPAddress::MACAddressToString(0x0000000A0B0C0D0Eull), "00:0A:0B:0C:0D:0E");
}

TEST(AddressTexts, TextToIpIsDefinedForEveryInput)
{
    // Missing parts count as 0 without shifting the others: "192" alone still fills the top byte.
    // In "1-2-3-4" the dash has to be skipped as a separator, since reading it as a sign would
    // turn 2 into -2, or 0xFE modulo 256.
    const struct
    {
        const char* text;
        unsigned expected;
    } cases[] = {
        {"10.0.0.5", 0x0A000005u},
        {"...", 0},
        {"300.1.2.3", 0x2C010203u},    // each number modulo 256
        {" 10. 1. 2. 3", 0x0A010203u}, // white space before a number
        {"192.168..", 0xC0A80000u},    // unreadable numbers count as 0
        {"192", 0xC0000000u},
        {"", 0},
        {"99999999999999999999999.1.2.3", 0x00010203u}, // an overflowing number counts as 0
        {"1-2-3-4", 0x01020304u},                       // separators are not checked
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStringIPAddress::StringToIPAddress(c.text), c.expected) << c.text;
}

TEST(VersionInfo, ComparesPartByPart)
{
    // Parts compare as numbers, so 10 beats 9 although its text sorts lower. Missing or unreadable
    // parts count as 0, while a sign is kept: -1 is below the absent part of "1".
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1},          {"2", "10", -1}, {"1.a", "1.0", 0}, {"", "0", 0},
        {"1.-1", "1", -1},   {"3.3.2.0", "3.3.10.0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVersionInfo::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    CVersionInfo info;
    // The running test binary serves as a readable file; success here comes with all-zero
    // versions.
    EXPECT_TRUE(info.ReadFileVersion("/proc/self/exe"));
    EXPECT_EQ(info.GetFileVersion(), "0.0.0.0");
    EXPECT_EQ(info.GetProductVersion(), "0.0.0.0");
}

TEST(VersionInfo, SupportedLibraryVersionsStartWithThree)
{
    EXPECT_TRUE(COpticoreClientBase::isSDKVersionSupported("3.2.0.17"));
    EXPECT_TRUE(COpticoreClientBase::isSDKVersionSupported("3.0.0"));
    EXPECT_TRUE(COpticoreClientBase::isSDKVersionSupported("3.1.2.3.4"));
    EXPECT_FALSE(COpticoreClientBase::isSDKVersionSupported("4.0.0.0"));
    // The leading zero is refused although its numeric value is 3, so a purely numeric comparison
    // would break this rule.
    EXPECT_FALSE(COpticoreClientBase::isSDKVersionSupported("03.1.1.1"));
    EXPECT_FALSE(COpticoreClientBase::isSDKVersionSupported(""));
}

} // namespace
} // namespace ovra
