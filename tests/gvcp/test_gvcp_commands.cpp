// Register and memory commands as the camera receives them: exact bytes of
// every command the library sends, and the values that come back.

#include "ApiTestFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

TBytes Header(uint8_t flags, uint16_t command, uint16_t length, uint16_t id)
{
    return {0x42, flags, uint8_t(command >> 8), uint8_t(command), uint8_t(length >> 8), uint8_t(length),
            uint8_t(id >> 8), uint8_t(id)};
}

void Append32(TBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}

using CGvcpCommandTest = CApiTest;

TEST_F(CGvcpCommandTest, DiscoveryAndClaimAreSentAsSpecifiedAndListTheCamera)
{
    CDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(device->GetMacAddress(), camera->Config().mac);
    EXPECT_EQ(device->GetSerialNumber(), camera->Config().serial);

    const auto discovery = Received(0x0002);
    ASSERT_EQ(discovery.size(), 1u);
    EXPECT_EQ(discovery[0], Header(0x01, 0x0002, 0, BeU16(discovery[0], 6)));
    EXPECT_NE(BeU16(discovery[0], 6), 0);

    const auto claim = Received(0x0082);
    ASSERT_EQ(claim.size(), 1u);
    TBytes expected = Header(0x01, 0x0082, 8, BeU16(discovery[0], 6) + 1);
    Append32(expected, 0x0A00);
    Append32(expected, 1);
    EXPECT_EQ(claim[0], expected) << "the claim takes the next request id";
    EXPECT_EQ(events.Events(), std::vector<std::string>{"connect"});
}

TEST_F(CGvcpCommandTest, WriteThenReadRegisterRoundTrips)
{
    CDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr);
    camera->Transcript().Clear();

    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api->SetRegister(device, 0x0D08, 0x1234, &status, 0.0, 0x01));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(camera->GetRegister(0x0D08), 0x1234u);

    uint32_t value = 0;
    status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api->GetRegister(device, 0x0D08, &value, &status, 0.0, 0x01));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);

    const auto writes = Received(0x0082);
    ASSERT_EQ(writes.size(), 1u);
    TBytes write = Header(0x01, 0x0082, 8, BeU16(writes[0], 6));
    Append32(write, 0x0D08);
    Append32(write, 0x1234);
    EXPECT_EQ(writes[0], write);

    const auto reads = Received(0x0080);
    ASSERT_EQ(reads.size(), 1u);
    TBytes read = Header(0x01, 0x0080, 4, uint16_t(BeU16(writes[0], 6) + 1));
    Append32(read, 0x0D08);
    EXPECT_EQ(reads[0], read);
}

} // namespace
} // namespace ovra::test
