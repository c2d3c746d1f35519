// The API parameter node map and the API object's own port.

#include "ApiTestFixture.h"

#include <GenApi/GenApi.h>
#include <GenApi/IInteger.h>
#include <GenApi/INode.h>

#include <cstring>

namespace ovra::test {
namespace {

using CApiPortTest = CApiTest;

// An unknown name must give a node with a null handle, not an exception. The literals and the
// std::string go to the two separate lookup overloads.
TEST_F(CApiPortTest, RootAndFeaturesAreReachable)
{
    EXPECT_TRUE(api->GetApiRootParametersNode().GetHandle() != nullptr);
    EXPECT_TRUE(api->GetApiParametersNode("FrameBufferCount").GetHandle() != nullptr);
    EXPECT_FALSE(api->GetApiParametersNode(std::string("NoSuchFeature")).GetHandle() != nullptr);
}

TEST_F(CApiPortTest, RegistersRoundTripThroughThePort)
{
    struct SCase
    {
        int64_t address;
        uint32_t written;
        uint32_t readBack;
    };
    const SCase cases[] = {
        {0xD001, 20, 20},          // frame-buffer count
        {0xD0B1, 7, 1},            // stream-port range flag
        {0xD0B2, 0x1C350, 0xC350}, // first stream port: 16 bits
        {0xD0B3, 60000, 60000},
        {0xD0B6, 0x100, 0}, // API flag: low 8 bits only
        {0x12345, 5, 0},    // the socket engine: reads 0, refuses writes
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.address);
        WriteApiPort(api, &c.written, c.address, 4);
        // All bits start set, so a read that leaves the buffer alone cannot pass for one of the
        // rows that expect 0.
        uint32_t value = 0xFFFFFFFFu;
        ReadApiPort(api, &value, c.address, 4);
        EXPECT_EQ(value, c.readBack);
    }
    EXPECT_EQ(api->GetFrameBufferCount(), 20u);

    const uint32_t mode = 1;
    WriteApiPort(api, &mode, 0xD100, 4);
    EXPECT_EQ(GetGenICamXmlMode(api), 1u);
}

TEST_F(CApiPortTest, CustomDescriptionPathKeepsItsZero)
{
    const char path[] = "/opt/cameras/custom.xml";
    WriteApiPort(api, path, 0xD101, sizeof(path));
    EXPECT_EQ(GetCustomXmlFile(api), path);
    char back[64];
    // The filler holds no zero, so the string comparison below passes only if the read stores the
    // terminator as well as the text.
    std::memset(back, 'x', sizeof(back));
    ReadApiPort(api, back, 0xD101, sizeof(back));
    EXPECT_STREQ(back, path);

    // An unterminated buffer is taken only up to its length.
    const char raw[4] = {'a', 'b', 'c', 'd'};
    WriteApiPort(api, raw, 0xD101, sizeof(raw));
    EXPECT_EQ(GetCustomXmlFile(api), "abcd");
}

TEST_F(CApiPortTest, LengthsAreBoundedByTheCallersBuffer)
{
    const uint32_t count = 0x11223344;
    WriteApiPort(api, &count, 0xD001, 4);
    uint8_t guard[8];
    std::memset(guard, 0xEE, sizeof(guard));
    ReadApiPort(api, guard, 0xD001, 2);
    EXPECT_EQ(guard[2], 0xEE) << "a 2-byte read wrote past its length";
    // An address with no register still fills the requested length: three bytes become 0 and the
    // fourth keeps its 0xEE.
    ReadApiPort(api, guard, 0x9999, 3);
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[3], 0xEE);
    // Null buffers have no result to compare. The test only needs both calls to return.
    ReadApiPort(api, nullptr, 0xD001, 4);
    WriteApiPort(api, nullptr, 0xD001, 4);
    // The second element is all ones, so taking in any of its bytes would spoil the 5 expected in
    // the count.
    const uint64_t wide[2] = {5, 0xFFFFFFFFFFFFFFFFull};
    WriteApiPort(api, wide, 0xD001, sizeof(wide)); // longer than 8: only 8 bytes are read
    EXPECT_EQ(api->GetFrameBufferCount(), 5u);
}

TEST_F(CApiPortTest, FeaturesGoThroughTheNodeMap)
{
    auto* node = static_cast<GenApi::INode*>(api->GetApiParametersNode("FrameBufferCount").GetHandle());
    // The handle carries no type, so the cast to INode goes unchecked and relies on the node map's
    // convention. The dynamic_cast then checks that the feature is an integer.
    auto* integer = dynamic_cast<GenApi::IInteger*>(node);
    ASSERT_NE(integer, nullptr);
    integer->SetValue(42);
    EXPECT_EQ(api->GetFrameBufferCount(), 42u);
    EXPECT_EQ(integer->GetValue(), 42);
}

} // namespace
} // namespace ovra::test
