// The device's memory operations and register queries against the simulated
// camera: what reaches the camera, what the caller gets, and what is refused
// before any transaction.
#include "DeviceTestFixture.h"

#include <functional>

namespace ovra::test {
namespace {

using CDeviceMemoryTest = CDeviceTest;

// Reads of odd lengths go out as whole 32-bit words, and the surplus is dropped on the host. For
// length 6 the READMEM asks for 8 bytes, but only data[0] to data[5] may change.
TEST_F(CDeviceMemoryTest, ReadsRoundUpToWholeWordsAndDeliverOnlyWhatWasAsked)
{
    struct Case
    {
        uint16_t length;
        uint16_t requested; // bytes the READMEM asks for
    };
    // Rounding goes up to the next multiple of four: 1 becomes 4, 6 and 7 become 8, 535 becomes
    // 536. Lengths 4 and 536 are already whole and stay as they are; 536 is also the longest read
    // accepted, since the next test has 537 refused.
    const Case cases[] = {{1, 4}, {4, 4}, {6, 8}, {7, 8}, {535, 536}, {536, 536}};
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        // The buffer is longer than the longest read, so data[c.length] exists even for 536. A
        // surplus byte copied by mistake would show: for length 6 it would be pattern[14], which
        // is 99 and not 0xEE.
        std::vector<uint8_t> data(600, 0xEE);
        _GEV_STATUS status = GEV_STATUS_ERROR;
        ASSERT_TRUE(device->GetMemory(kPatternAddress + 8, c.length, data.data(), &status, 0.0, 1)) << c.length;
        EXPECT_EQ(status, GEV_STATUS_SUCCESS);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.length, pattern.begin() + 8)) << c.length;
        EXPECT_EQ(data[c.length], 0xEE) << "nothing beyond the asked length is written, length " << c.length;
        // The transcript is cleared on each pass, so exactly one entry means the read went out as
        // a single command, even at 536 bytes.
        const auto reads = Received(gvcp::kReadMemCmd);
        ASSERT_EQ(reads.size(), 1u) << c.length;
        // A GVCP command has an 8-byte header. READMEM follows it with the address at offset 8,
        // two reserved bytes at 12 and the byte count at 14, all big-endian.
        EXPECT_EQ(BeU32(reads[0], 8), kPatternAddress + 8);
        EXPECT_EQ(BeU16(reads[0], 14), c.requested) << c.length;
    }
}

// Reads and writes differ here: a read of 6 is rounded up and succeeds, while a write of 6 is
// refused, because writes are not rounded. The write of 540 is whole words but above 536, so it
// tests the upper limit apart from the alignment rule, which 537 breaks as well.
TEST_F(CDeviceMemoryTest, LengthsItCannotCarryAreRefusedWithoutATransaction)
{
    std::vector<uint8_t> data(1024, 0x11);
    const struct
    {
        const char* what;
        std::function<bool(_GEV_STATUS*)> call;
    } cases[] = {
        {"read of 537",
         [&](_GEV_STATUS* s) { return device->GetMemory(kPatternAddress, 537, data.data(), s, 0.0, 1); }},
        {"read of 1024",
         [&](_GEV_STATUS* s) { return device->GetMemory(kPatternAddress, 1024, data.data(), s, 0.0, 1); }},
        {"write of 6", [&](_GEV_STATUS* s) { return device->SetMemory(kPatternAddress, 6, data.data(), s, 0.0, 1); }},
        {"write of 537",
         [&](_GEV_STATUS* s) { return device->SetMemory(kPatternAddress, 537, data.data(), s, 0.0, 1); }},
        {"write of 540",
         [&](_GEV_STATUS* s) { return device->SetMemory(kPatternAddress, 540, data.data(), s, 0.0, 1); }},
    };
    camera->Transcript().Clear();
    for (const auto& c : cases) {
        // Starting from success proves that the refusal itself stores the invalid-parameter
        // status. The second call passes no status pointer, which must be refused in the same way
        // without being written through.
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        EXPECT_FALSE(c.call(&status)) << c.what;
        EXPECT_EQ(status, GEV_STATUS_INVALID_PARAMETER) << c.what;
        EXPECT_FALSE(c.call(nullptr)) << c.what << " without a status";
    }
    EXPECT_EQ(ReceivedCount(), 0u);
    // The source buffer holds 0x11 throughout, a value that none of the first eight pattern bytes
    // (1, 8, 15, 22, 29, 36, 43, 50) has, so a write that slipped through would be seen.
    EXPECT_EQ(camera->GetMemory(kPatternAddress, 8), std::vector<uint8_t>(pattern.begin(), pattern.begin() + 8));
}

// The pattern at offset 16 starts with 113, so finding 1 to 8 there can only come from this write.
TEST_F(CDeviceMemoryTest, WholeWordWritesReachTheCamera)
{
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(device->SetMemory(kPatternAddress + 16, 8, bytes.data(), &status, 0.0, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(camera->GetMemory(kPatternAddress + 16, 8), bytes);
}

TEST_F(CDeviceMemoryTest, FailedRoundedReadLeavesTheCallersBytes)
{
    // The rounded read runs past the end of the camera's memory.
    std::vector<uint8_t> data(8, 0xEE);
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    // Six bytes round to eight, which covers offsets 2044 to 2051 while the pattern ends at 2047.
    // The first four bytes do exist, yet the caller must not receive a partial result.
    EXPECT_FALSE(device->GetMemory(kPatternAddress + kPatternSize - 4, 6, data.data(), &status, 0.0, 1));
    EXPECT_NE(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0xEE));
}

// With the connected flag down, each operation returns false before it touches the camera, the
// caller's buffers or the status. This differs from a refused length on a connected device, which
// does report a status.
TEST_F(CDeviceMemoryTest, NotConnectedRefusesEverythingAndLeavesTheStatus)
{
    // As the heartbeat or a release leaves it.
    device->SetConnected(false);
    camera->Transcript().Clear();
    std::vector<uint8_t> data(8, 0xEE);
    uint32_t value = 0x5A5A5A5Au;
    // The read of 537 is listed to pin the order of the checks: the connection is tested before
    // the length, otherwise the status would turn into invalid parameter. The last two operations
    // take no status, so their lambdas ignore the argument and fit the same table.
    const struct
    {
        const char* what;
        std::function<bool(_GEV_STATUS*)> call;
    } cases[] = {
        {"GetMemory", [&](_GEV_STATUS* s) { return device->GetMemory(kPatternAddress, 8, data.data(), s, 0.0, 1); }},
        {"GetMemory 537",
         [&](_GEV_STATUS* s) { return device->GetMemory(kPatternAddress, 537, data.data(), s, 0.0, 1); }},
        {"SetMemory", [&](_GEV_STATUS* s) { return device->SetMemory(kPatternAddress, 8, data.data(), s, 0.0, 1); }},
        {"GetMemoryU3V",
         [&](_GEV_STATUS* s) { return device->GetMemoryU3V(kPatternAddress, 8, data.data(), s, 0.0, 1); }},
        {"SetMemoryU3V",
         [&](_GEV_STATUS* s) { return device->SetMemoryU3V(kPatternAddress, 8, data.data(), s, 0.0, 1); }},
        {"GetRegister", [&](_GEV_STATUS* s) { return device->GetRegister(0x0934, &value, s, 0.0, 1); }},
        {"SetRegister", [&](_GEV_STATUS* s) { return device->SetRegister(0x0D08, 1, s, 0.0, 1); }},
        {"SetIpConfiguration", [&](_GEV_STATUS*) { return device->SetIpConfiguration(5); }},
        {"SetUserDefinedName", [&](_GEV_STATUS*) { return device->SetUserDefinedName("name"); }},
    };
    for (const auto& c : cases) {
        _GEV_STATUS status = GEV_STATUS_ERROR;
        EXPECT_FALSE(c.call(&status)) << c.what;
        EXPECT_EQ(status, GEV_STATUS_ERROR) << c.what << " wrote the status";
    }
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_EQ(ReceivedCount(), 0u);
    EXPECT_EQ(device->GetUserDefinedName(), camera->Config().userName) << "the announced name";
}

TEST_F(CDeviceMemoryTest, SetIpConfigurationWritesItsBitsToTheCurrentConfigurationRegister)
{
    camera->Transcript().Clear();
    EXPECT_TRUE(device->SetIpConfiguration(5));
    const auto writes = Received(gvcp::kWriteRegCmd);
    ASSERT_EQ(writes.size(), 1u);
    // Byte 1 of the command header holds the flags, so the write asks the camera for an
    // acknowledge. The register address follows at offset 8 and the value at 12, where 5 must
    // arrive unaltered.
    EXPECT_EQ(writes[0][1], gvcp::kFlagAck);
    EXPECT_EQ(BeU32(writes[0], 8), gvcp::kRegIpConfigCurrent);
    EXPECT_EQ(BeU32(writes[0], 12), 5u);
}

TEST_F(CDeviceMemoryTest, RegisterQueriesReadTheCameraAndAnswerZeroWhenRefused)
{
    // The simulated camera announces WRITEMEM and PACKETRESEND and is big-endian.
    EXPECT_TRUE(device->IsWriteMemSupported());
    EXPECT_TRUE(device->IsPacketResendSupported());
    EXPECT_FALSE(device->IsLittleEndianDevice());
    struct Case
    {
        uint32_t bit;
        bool set;
    };
    // Device Mode: bit 0 (big-endian) set, the character-set field says UTF-8.
    const uint32_t mode = camera->GetRegister(gvcp::kRegDeviceMode).value_or(0);
    // Bits are counted from the most significant end: bit 0 is mask 0x80000000, bit 1 is
    // 0x40000000 and bit 31 is 1. Numbers past 31 name no bit of the register and answer false.
    // The expected values for bits 1 and 31 come from the camera's own register.
    const Case cases[] = {{0, true}, {1, (mode & 0x40000000u) != 0}, {31, (mode & 1u) != 0}, {32, false}, {99, false}};
    for (const Case& c : cases)
        EXPECT_EQ(device->IsRegisterBitSet(gvcp::kRegDeviceMode, c.bit), c.set) << "bit " << c.bit;

    // A refused read counts as 0, which turns most answers to false. The endianness query asks
    // whether the big-endian bit is clear, so it flips to true instead; callers cannot tell that
    // answer from a real little-endian camera.
    device->SetConnected(false);
    camera->Transcript().Clear();
    EXPECT_FALSE(device->IsWriteMemSupported());
    EXPECT_FALSE(device->IsPacketResendSupported());
    EXPECT_TRUE(device->IsLittleEndianDevice()) << "a refused read answers as if the register held 0";
    EXPECT_FALSE(device->IsRegisterBitSet(gvcp::kRegDeviceMode, 0));
    EXPECT_EQ(ReceivedCount(), 0u);
}

class CDeviceWithoutCapabilitiesTest : public CDeviceTest
{
protected:
    // Only the capability word differs from the inherited configuration. The fixture's SetUp still
    // asserts a connection, so connecting must work with a camera that announces no optional
    // commands.
    SSimCameraConfig CameraConfig() const override
    {
        SSimCameraConfig config = CDeviceTest::CameraConfig();
        config.gvcpCapability = 0;
        return config;
    }
};

// Here the device is connected and the false answers come from the camera's cleared capability
// bits, not from a refused read as at the end of the previous test.
TEST_F(CDeviceWithoutCapabilitiesTest, CapabilityQueriesFollowTheCamera)
{
    EXPECT_FALSE(device->IsWriteMemSupported());
    EXPECT_FALSE(device->IsPacketResendSupported());
}

} // namespace
} // namespace ovra::test
