// The device as the register port of its camera's node map: register values
// most significant byte first, long values through memory in pieces one
// message can carry, and a failure as an exception instead of stale bytes.
#include "DeviceTestFixture.h"

#include "GenICam/GCException.h"

#include <functional>
#include <string>

namespace ovra::test {
namespace {

constexpr uint32_t kValueRegister = 0x000A0000u;  // holds 0x11223344
constexpr uint32_t kWordA = 0x000A0010u;
constexpr uint32_t kWordB = 0x000A0014u;
constexpr uint32_t kReadOnlyRegister = 0x000A0020u;
constexpr uint32_t kUnmapped = 0x00DEAD00u;

// The description and source of the RuntimeException a call raises; empty
// texts when it raises none.
struct SRaised {
    std::string description;
    std::string source;
};

SRaised Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GenICam::RuntimeException& e) {
        return {e.GetDescription(), e.GetSourceFileName()};
    }
    return {};
}

std::string Hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "%x", v);
    return text;
}

class CDevicePortTest : public CDeviceTest
{
protected:
    void SetUp() override
    {
        CDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(camera->AddRegister(kValueRegister, 0x11223344u));
        ASSERT_TRUE(camera->AddRegister(kWordA, 0));
        ASSERT_TRUE(camera->AddRegister(kWordB, 0));
        ASSERT_TRUE(camera->AddRegister(kReadOnlyRegister, 7, EAccess::ReadOnly));
    }

    // Payload sizes of the memory commands the camera received, in order.
    std::vector<uint32_t> MemorySizes(uint16_t command) const
    {
        std::vector<uint32_t> sizes;
        for (const auto& m : Received(command))
            sizes.push_back(command == gvcp::kReadMemCmd ? BeU16(m, 14) : uint32_t(BeU16(m, 4) - 4));
        return sizes;
    }
};

TEST_F(CDevicePortTest, ShortReadsTakeTheMostSignificantBytesOfTheRegister)
{
    struct Case {
        int64_t length;
        std::vector<uint8_t> expected;  // the buffer afterwards
    };
    const Case cases[] = {
        {1, {0x11, 0xEE, 0xEE, 0xEE, 0xEE}},
        {2, {0x11, 0x22, 0xEE, 0xEE, 0xEE}},
        {3, {0x11, 0x22, 0x33, 0xEE, 0xEE}},
        {4, {0x11, 0x22, 0x33, 0x44, 0xEE}},
        {0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        std::vector<uint8_t> buffer(5, 0xEE);
        device->Read(buffer.data(), kValueRegister, c.length);
        EXPECT_EQ(buffer, c.expected) << "length " << c.length;
        EXPECT_EQ(Received(gvcp::kReadRegCmd).size(), c.length == 0 ? 0u : 1u) << "length " << c.length;
        EXPECT_TRUE(Received(gvcp::kReadMemCmd).empty());
    }
}

TEST_F(CDevicePortTest, LongReadsArriveWholeThroughPiecesOfOneMessage)
{
    struct Case {
        int64_t length;
        std::vector<uint32_t> pieces;  // READMEM sizes
    };
    const Case cases[] = {
        {5, {8}},
        {8, {8}},
        {536, {536}},
        {537, {536, 4}},
        {1200, {536, 536, 128}},
        {1202, {536, 536, 132}},
        {2048, {536, 536, 536, 440}},
    };
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        std::vector<uint8_t> buffer(size_t(c.length) + 4, 0xEE);
        device->Read(buffer.data(), kPatternAddress, c.length);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.length, pattern.begin())) << "length " << c.length;
        EXPECT_EQ(buffer[size_t(c.length)], 0xEE) << "length " << c.length;
        EXPECT_EQ(MemorySizes(gvcp::kReadMemCmd), c.pieces) << "length " << c.length;
        const auto reads = Received(gvcp::kReadMemCmd);
        for (size_t i = 0; i < reads.size(); ++i)
            EXPECT_EQ(BeU32(reads[i], 8), kPatternAddress + 536 * i) << "length " << c.length << " piece " << i;
    }
}

TEST_F(CDevicePortTest, FailedReadsRaiseNamingTheFailingAccess)
{
    const uint32_t nearEnd = kPatternAddress + kPatternSize - 600;
    struct Case {
        const char* what;
        uint32_t address;
        int64_t length;
        std::string description;
    };
    const Case cases[] = {
        {"register", kUnmapped, 4, "GetRegister(" + Hex(kUnmapped) + ", 0) failed"},
        {"memory", kUnmapped, 8, "GetMemory(" + Hex(kUnmapped) + ", 8) failed"},
        // The first piece is read, the second runs past the camera's memory.
        {"second piece", nearEnd, 1200, "GetMemory(" + Hex(nearEnd + 536) + ", 218) failed"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(size_t(c.length), 0xEE);
        const SRaised raised = Raised([&] { device->Read(buffer.data(), c.address, c.length); });
        EXPECT_EQ(raised.description, c.description) << c.what;
        EXPECT_EQ(raised.source, "CDevice") << c.what;
    }
}

TEST_F(CDevicePortTest, WritesWithoutWriteMemGoOutAsPaddedRegisterWords)
{
    ASSERT_FALSE(device->GetWriteMemSupportedFlag());
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    device->Write(bytes, kWordA, 6);
    const auto writes = Received(gvcp::kWriteRegCmd);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(BeU32(writes[0], 8), kWordA);
    EXPECT_EQ(BeU32(writes[0], 12), 0x01020304u);
    EXPECT_EQ(BeU32(writes[1], 8), kWordB);
    EXPECT_EQ(BeU32(writes[1], 12), 0x05060000u);
    EXPECT_EQ(camera->GetRegister(kWordB), 0x05060000u);
    EXPECT_TRUE(Received(gvcp::kWriteMemCmd).empty());
}

TEST_F(CDevicePortTest, WritesWithWriteMemUseMemoryForLongValuesInPieces)
{
    device->SetGvcpCapability(0x2);
    struct Case {
        int64_t length;
        std::vector<uint32_t> pieces;  // WRITEMEM sizes
        size_t registerWrites;
    };
    const Case cases[] = {
        {4, {}, 1},
        {8, {8}, 0},
        {536, {536}, 0},
        {1200, {536, 536, 128}, 0},
    };
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        std::vector<uint8_t> bytes(size_t(c.length));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0xA0 + i * 3);
        const uint32_t address = c.length == 4 ? kWordA : kPatternAddress;
        device->Write(bytes.data(), address, c.length);
        EXPECT_EQ(MemorySizes(gvcp::kWriteMemCmd), c.pieces) << "length " << c.length;
        EXPECT_EQ(Received(gvcp::kWriteRegCmd).size(), c.registerWrites) << "length " << c.length;
        EXPECT_EQ(camera->GetMemory(address, uint32_t(c.length)), bytes) << "length " << c.length;
    }
}

TEST_F(CDevicePortTest, FailedWritesRaiseNamingTheFailingAccess)
{
    const uint8_t bytes[1200] = {9, 8, 7, 6, 5, 4, 3, 2};
    const uint32_t nearEnd = kPatternAddress + kPatternSize - 600;
    struct Case {
        const char* what;
        bool writeMem;
        uint32_t address;
        int64_t length;
        std::string description;
        size_t commands;  // commands the camera received
    };
    const Case cases[] = {
        {"read-only register", false, kReadOnlyRegister, 4, "SetRegister(" + Hex(kReadOnlyRegister) + ", 9080706) failed", 1},
        {"second word", false, kWordB, 8, "SetRegister(" + Hex(kWordB + 4) + ", 5040302) failed", 2},
        {"second piece", true, nearEnd, 1200, "SetMemory(" + Hex(nearEnd + 536) + ", 218) failed", 2},
        // A write that is no whole number of words is refused before anything is sent.
        {"half a word", true, kPatternAddress, 6, "SetMemory(" + Hex(kPatternAddress) + ", 6) failed", 0},
        {"half a word last", true, kPatternAddress, 1074, "SetMemory(" + Hex(kPatternAddress + 1072) + ", 2) failed", 0},
    };
    for (const Case& c : cases) {
        device->SetGvcpCapability(c.writeMem ? 0x2 : 0);
        camera->Transcript().Clear();
        const SRaised raised = Raised([&] { device->Write(bytes, c.address, c.length); });
        EXPECT_EQ(raised.description, c.description) << c.what;
        EXPECT_EQ(raised.source, "CDevice") << c.what;
        // Attempts after an error status repeat the same command; count distinct ones.
        std::vector<std::vector<uint8_t>> distinct;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction != SDatagram::EDirection::Received)
                continue;
            std::vector<uint8_t> body(d.bytes.begin() + 8, d.bytes.end());
            if (std::find(distinct.begin(), distinct.end(), body) == distinct.end())
                distinct.push_back(body);
        }
        EXPECT_EQ(distinct.size(), c.commands) << c.what;
    }
}

TEST_F(CDevicePortTest, DevicesOfOtherTypesReadNothing)
{
    struct Case {
        ovra_DEVICE_TYPE type;
        size_t writeCommands;  // only the USB3 Vision path leaves the camera alone on writes
    };
    const Case cases[] = {
        {ovra_DEVICE_TYPE_U3V, 0},
        {ovra_DEVICE_TYPE_U3V_UNUSABLE, 1},
        {ovra_DEVICE_TYPE_GEV_UNUSABLE, 1},
        {ovra_DEVICE_TYPE_UNKNOWN, 1},
    };
    for (const Case& c : cases) {
        device->SetDeviceType(c.type);
        camera->Transcript().Clear();
        for (int64_t length : {2, 4, 8, 600}) {
            std::vector<uint8_t> buffer(size_t(length), 0xEE);
            EXPECT_NO_THROW(device->Read(buffer.data(), kValueRegister, length)) << c.type;
            EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(length), 0xEE)) << "type " << c.type << " length " << length;
        }
        EXPECT_EQ(ReceivedCount(), 0u) << "type " << c.type;
        const uint8_t word[] = {0, 0, 0, 9};
        EXPECT_NO_THROW(device->Write(word, kWordA, 4)) << c.type;
        EXPECT_EQ(Received(gvcp::kWriteRegCmd).size(), c.writeCommands) << "type " << c.type;
    }
    device->SetDeviceType(ovra_DEVICE_TYPE_GEV);
}

} // namespace
} // namespace ovra::test

namespace ovra::test {
namespace {

// The statistics port against the camera API's own statistic of whether the
// camera resends packets (known to the device from its capability register):
// the value's bytes in host order, only as many as asked for.
TEST(DeviceStatisticsPortWithApi, ValueBytesInHostOrderAndOnlyTheAskedOnes)
{
    COpticoreAPI api;  // never started: no socket, no worker
    std::vector<uint8_t> image(256, 0);
    image[21] = 0x01;  // a MAC address makes it a GigE Vision device
    CDevice* device = api.AddDevice(image.data(), image.size(), ovra_DEVICE_TYPE_GEV, 0);
    ASSERT_NE(device, nullptr);
    CDevice::CStatisticsPort port(device);
    constexpr int64_t kPacketResendSupported = 0xC017;
    struct Case {
        uint32_t capability;
        int64_t length;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0x4, 8, {1, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
        {0x4, 1, {1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x4, 4, {1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x0, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
    };
    for (const Case& c : cases) {
        device->SetGvcpCapability(c.capability);
        std::vector<uint8_t> buffer(9, 0xEE);
        port.Read(buffer.data(), kPacketResendSupported, c.length);
        EXPECT_EQ(buffer, c.expected) << "capability " << c.capability << " length " << c.length;
    }
    std::vector<uint8_t> buffer(16, 0xEE);
    EXPECT_THROW(port.Read(buffer.data(), kPacketResendSupported, 9), GenICam::RuntimeException);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
}

} // namespace
} // namespace ovra::test
