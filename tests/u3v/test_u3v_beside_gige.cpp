// A USB3 Vision camera and a GigE Vision camera on one camera API: a slow
// USB3 Vision transfer must not hold up the GVCP channel, whose worker keeps
// the GigE Vision camera's heartbeat going and takes its answers meanwhile.
#include <chrono>
#include <cstdint>
#include <memory>

#include "CameraApiFixture.h"
#include "U3VPathFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// The simulated GigE Vision camera in its peer namespace (CCameraApiTest)
// and the simulated USB3 Vision camera behind the driver stand-in, both
// there before the API starts.
class CU3VBesideGigETest : public CCameraApiTest
{
protected:
    // The USB3 Vision device of an enumeration pass.
    CDevice* FindUsbCamera()
    {
        api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        for (IDevice* device : api->GetAllDevices()) {
            if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V)
                return static_cast<CDevice*>(device);
        }
        return nullptr;
    }

    // Made before the fixture's SetUp starts the API, gone after its TearDown.
    SU3VStandIn usb;
};

TEST_F(CU3VBesideGigETest, ASlowUsbTransferLeavesTheGigECameraItsHeartbeat)
{
    CDevice* usbDevice = FindUsbCamera();
    ASSERT_NE(usbDevice, nullptr);
    ASSERT_NO_FATAL_FAILURE(Connect());
    // From here the GigE Vision camera drops our control after two seconds
    // without a command from us (a gap no loaded machine's scheduling makes).
    api->SetHeartbeatTime(0.5);
    ASSERT_EQ(RegisterWrites(kHeartbeatRegister).back(), 2000u);

    // The USB3 Vision camera keeps its answer back behind 25 pending
    // acknowledges, 200 ms apart: a transfer of 5 s, well beyond the GigE
    // Vision camera's heartbeat time-out.
    usb.camera->InjectGenCPFault({EGenCPFault::Pending, 25, 200});
    const size_t readsBefore = HeartbeatReads();
    uint8_t bytes[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(api->GetMemoryU3V(usbDevice, 0, sizeof bytes, bytes, 10.0, 0));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_GE(took, 4s) << "the transfer was not slow: the test shows nothing";

    // The heartbeat went on meanwhile and its answers were taken: the GigE
    // Vision camera is still ours.
    EXPECT_GE(HeartbeatReads(), readsBefore + 4) << "heartbeats while the transfer ran";
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(EventCount("disconnect"), 0u);
}

} // namespace
} // namespace ovra::test
