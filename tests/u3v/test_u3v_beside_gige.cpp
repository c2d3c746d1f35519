// A USB3 Vision camera and a GigE Vision camera on one camera API: a slow
// USB3 Vision transfer, enumeration, connect or disconnect must not hold up
// the GVCP channel, whose worker keeps the GigE Vision camera's heartbeat
// going and takes its answers meanwhile.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "CameraApiFixture.h"
#include "devices/CU3VCameras.h"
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
    IDevice* FindUsbCamera()
    {
        api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        return ListedUsbCamera();
    }

    IDevice* ListedUsbCamera()
    {
        for (IDevice* device : api->GetAllDevices()) {
            if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V)
                return device;
        }
        return nullptr;
    }

    // Made before the fixture's SetUp starts the API, gone after its TearDown.
    SU3VStandIn usb;
};

TEST_F(CU3VBesideGigETest, ASlowUsbTransferLeavesTheGigECameraItsHeartbeat)
{
    IDevice* usbDevice = FindUsbCamera();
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
    EXPECT_TRUE(U3V(api).GetMemory(Concrete(usbDevice), 0, sizeof bytes, bytes, 10.0, 0));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_GE(took, 4s) << "the transfer was not slow: the test shows nothing";

    // The heartbeat went on meanwhile and its answers were taken: the GigE
    // Vision camera is still ours.
    EXPECT_GE(HeartbeatReads(), readsBefore + 4) << "heartbeats while the transfer ran";
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(EventCount("disconnect"), 0u);
}

// A call on the USB3 Vision camera whose driver request the driver stand-in
// holds back until the test lets it go: as long a request as the test needs,
// with no clock involved.
struct SSlowUsbCall
{
    enum EStart { kUnlisted, kListed, kConnected };
    const char* name;
    EStart start;              // where the USB3 Vision camera stands before the call
    unsigned long heldRequest; // the driver request held back
    bool (*call)(CTestApi& api, IDevice*& usbDevice);
    bool (*doneWell)(const IDevice* usbDevice);
};

const SSlowUsbCall kSlowUsbCalls[] = {
    {"Enumeration", SSlowUsbCall::kUnlisted, OVRA_U3V_GENCP_REQUEST,
     [](CTestApi& api, IDevice*&) {
         api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
         return true;
     },
     [](const IDevice*) { return true; }},
    {"Connect", SSlowUsbCall::kListed, OVRA_U3V_INIT_QUEUE,
     [](CTestApi&, IDevice*& usbDevice) { return usbDevice->Connect(); },
     [](const IDevice* usbDevice) { return usbDevice->IsConnected(); }},
    {"Disconnect", SSlowUsbCall::kConnected, OVRA_U3V_FREE_BUFFERS,
     [](CTestApi&, IDevice*& usbDevice) {
         usbDevice->Disconnect();
         return true;
     },
     [](const IDevice* usbDevice) { return !usbDevice->IsConnected(); }},
};

class CU3VSlowCallTest : public CU3VBesideGigETest, public ::testing::WithParamInterface<SSlowUsbCall>
{
};

TEST_P(CU3VSlowCallTest, LeavesTheGigECameraItsHeartbeat)
{
    const SSlowUsbCall& slow = GetParam();
    IDevice* usbDevice = nullptr;
    if (slow.start != SSlowUsbCall::kUnlisted) {
        usbDevice = FindUsbCamera();
        ASSERT_NE(usbDevice, nullptr);
    }
    if (slow.start == SSlowUsbCall::kConnected) {
        ASSERT_TRUE(usbDevice->Connect());
    }
    ASSERT_NO_FATAL_FAILURE(Connect());
    api->SetHeartbeatTime(0.5);

    usb.driver.HoldRequests(slow.heldRequest);
    auto result = std::async(std::launch::async, [&] { return slow.call(api, usbDevice); });
    // Lets the request go before the result is waited for, whatever the
    // test ends with.
    struct SRelease
    {
        CFakeU3VDriver& driver;
        ~SRelease() { driver.ReleaseRequests(); }
    } release{usb.driver};
    ASSERT_TRUE(WaitFor([&] { return usb.driver.HeldRequests() > 0; }, 10s)) << "the call never reached the driver";

    // While the driver request waits, the heartbeat goes on (every half
    // second) and its answers are taken.
    const size_t readsBefore = HeartbeatReads();
    EXPECT_TRUE(WaitFor([&] { return HeartbeatReads() >= readsBefore + 4; }, 10s))
        << "heartbeats while the driver request waited: " << HeartbeatReads() - readsBefore;
    usb.driver.ReleaseRequests();
    EXPECT_TRUE(result.get());
    if (usbDevice == nullptr)
        usbDevice = ListedUsbCamera();
    ASSERT_NE(usbDevice, nullptr);
    EXPECT_TRUE(slow.doneWell(usbDevice));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
}

INSTANTIATE_TEST_SUITE_P(UsbCalls, CU3VSlowCallTest, ::testing::ValuesIn(kSlowUsbCalls),
                         [](const ::testing::TestParamInfo<SSlowUsbCall>& info) { return info.param.name; });

} // namespace
} // namespace ovra::test
