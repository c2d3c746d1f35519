// The camera API over the kernel image engine: chosen when the filter
// driver's node opens, its stream port moved by the port range while no
// device is listed, the driver's tunables and counters reached through the
// API parameter port, a camera registered at connect, and discovery behind a
// driver of the wrong version. The driver is the recording stand-in; the
// camera is the simulated one in a peer namespace.

#include "ApiTestFixture.h"
#include "CFakeFilterDriver.h"
#include "control/BootstrapRegisters.h"
#include "stream/CKernelImageEngine.h"
#include "stream/CImageEngines.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ovra::test {
namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class CKernelEngineApiTest : public CApiTest
{
protected:
    void ReadPort(void* buffer, int64_t address, int64_t length) { ReadApiPort(api, buffer, address, length); }
    void WritePort(uint32_t address, uint32_t value) { WriteApiPort(api, &value, address, sizeof value); }
    uint32_t ReadPort32(int64_t address)
    {
        uint32_t value = 0;
        ReadApiPort(api, &value, address, sizeof value);
        return value;
    }
    // The port the driver was told last.
    uint32_t LastPortTold() const
    {
        const auto ports = driver.RequestsWith(OVRA_GEV_SET_PORT);
        return ports.empty() ? 0 : Word(ports.back().bytes, 0);
    }

    // The value of the last WRITEREG of the register; ~0 when none.
    uint32_t LastWritten(uint32_t address) const
    {
        uint32_t value = ~0u;
        for (const auto& write : Received(0x0082)) {
            for (size_t offset = 8; offset + 8 <= write.size(); offset += 8) {
                if (BeU32(write, offset) == address)
                    value = BeU32(write, offset + 4);
            }
        }
        return value;
    }

    // Installed before the fixture's SetUp starts the API, removed after
    // its TearDown destroyed it.
    CFakeFilterDriver driver;
    sys::CScopedSystemCalls seam{driver.Table()};
};

TEST_F(CKernelEngineApiTest, TheDriverNodeSelectsTheKernelEngine)
{
    EXPECT_TRUE(api->IsUsingKernelDriver());
    EXPECT_EQ(api->GetGevDriverVersion(), "3.1.0.7") << "the driver's own text";
    const uint32_t port = ReadPort32(0xD0B4);
    EXPECT_NE(port, 0u);
    EXPECT_EQ(port, GetStreamPort(api));
    EXPECT_EQ(LastPortTold(), port);
}

TEST_F(CKernelEngineApiTest, DriverTunablesAndCountersPassThroughTheApiPort)
{
    driver.ClearRequests();
    WritePort(0xB005, 40);
    WritePort(0xB666, 1);
    driver.apiParameterValue = 0x0000'0003'0000'0011ull;
    uint64_t counter = 0;
    ReadPort(&counter, 0xB181, sizeof counter);
    EXPECT_EQ(counter, 0x0000'0003'0000'0011ull);

    const auto sets = driver.RequestsWith(OVRA_GEV_SET_API_PARAMETER);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(Word(sets[0].bytes, 0), 0xB005u);
    EXPECT_EQ(Word(sets[0].bytes, 4), 40u);
    EXPECT_EQ(Word(sets[1].bytes, 0), 0xB666u);
    const auto gets = driver.RequestsWith(OVRA_GEV_GET_API_PARAMETER);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(Word(gets[0].bytes, 0), 0xB181u);
}

TEST_F(CKernelEngineApiTest, PortRangeMovesTheStreamSocketOnlyBeforeADeviceIsListed)
{
    WritePort(0xD0B2, 50200);
    WritePort(0xD0B3, 50210);
    WritePort(0xD0B1, 1);
    WritePort(0xD0B5, 0);
    EXPECT_EQ(GetStreamPort(api), 50200);
    EXPECT_EQ(ReadPort32(0xD0B4), 50200u);
    EXPECT_EQ(LastPortTold(), 50200u);

    ASSERT_NE(FindCamera(), nullptr);
    WritePort(0xD0B2, 50300);
    WritePort(0xD0B3, 50300);
    driver.ClearRequests();
    WritePort(0xD0B5, 0);
    EXPECT_EQ(GetStreamPort(api), 50200) << "a listed camera may stream to the port already";
    EXPECT_TRUE(driver.RequestsWith(OVRA_GEV_SET_PORT).empty());
}

TEST_F(CKernelEngineApiTest, ConnectRegistersTheCameraAndStreamsToTheEnginePort)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    const auto inits = driver.RequestsWith(OVRA_GEV_INIT_DEVICE);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(Word(inits[0].bytes, 0), kCameraIp);
    EXPECT_EQ(Word(inits[0].bytes, 4), kHostIp);
    EXPECT_EQ(Word(inits[0].bytes, 8), api->GetFrameBufferCount());
    EXPECT_EQ(LastWritten(bootstrap::kRegStreamPort), GetStreamPort(api));
    EXPECT_EQ(LastWritten(gvcp::kRegPacketDelay), 0u) << "the driver keeps up with the link";

    // The statistics port reaches the driver's per-camera counters.
    driver.statisticValue = 17;
    EXPECT_EQ(GetStatistic(api, device, 0xC004), 17u);
    EXPECT_TRUE(SetStatistic(api, device, 0xC666, 0));
    const auto sets = driver.RequestsWith(OVRA_GEV_SET_DEVICE_PARAMETER);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(Word(sets[0].bytes, 4), 0xC017u) << "connect tells the driver whether the camera resends";
    EXPECT_EQ(Word(sets[0].bytes, 8), 1u);
    EXPECT_EQ(Word(sets[1].bytes, 0), kCameraIp);
    EXPECT_EQ(Word(sets[1].bytes, 4), 0xC666u);

    device->Disconnect();
    const auto exits = driver.RequestsWith(OVRA_GEV_EXIT_DEVICE);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(Word(exits[0].bytes, 0), kCameraIp);
}

// Behind a filter driver the library cannot work with, each answer of a
// pass is listed as an unusable device with error code 1, and connecting it
// fails with that code without a word to the camera.
TEST_F(CKernelEngineApiTest, DiscoveryBehindADriverOfAnotherVersionListsUnusableDevices)
{
    driver.version = "2.1.0.0";
    EXPECT_TRUE(api->FindDevice(kCameraIp, 1.0));
    std::vector<IDevice*> devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto* device = devices[0];
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_GEV_UNUSABLE);
    EXPECT_EQ(GetErrorCode(device), 1u);
    EXPECT_EQ(device->GetIpAddress(), kCameraIp);

    api->GetLastError(true);
    camera->Transcript().Clear();
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api->GetLastError(true), 1u);
    EXPECT_TRUE(Received(0x0082).empty()) << "no WRITEREG reaches the camera";
    EXPECT_TRUE(driver.RequestsWith(OVRA_GEV_INIT_DEVICE).empty());

    // A compatible driver lists the camera as usual again.
    driver.version = "3.0.1.12";
    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
    devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->GetDeviceType(), ovra_DEVICE_TYPE_GEV);
}

} // namespace
} // namespace ovra::test
