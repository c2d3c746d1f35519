// End to end in process through the USB3 Vision driver logic itself: the
// simulated camera is plugged into the user-space kernel, the driver serves
// "/dev/u3v<N>", and the library finds, connects, streams and loses the camera
// exactly as it would on a machine with the driver loaded.
#include <gtest/gtest.h>

#include <memory>

#include "ApiTestFixture.h"
#include "CameraApiFixture.h"
#include "FakeDriverNodes.h"
#include "NetnsFixture.h"
#include "SystemCalls.h"
#include "U3VEndToEnd.h"
#include "U3VSimCamera.h"
#include "UsbcamdrvHost.h"
#include "api/COpticoreAPI.h"
#include "devices/CU3VDevice.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CU3VDriverPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGenICamRoot();
        AssertOnlyOwnInterfaces();
        nodes = std::make_unique<CFakeDriverNodes>();
        // The library takes a USB3 Vision driver of version 3.X.X.X only;
        // the host reports "1.0.0.0" for now, so the module file says 3.
        nodes->SetDriverVersion("3.2.0.1");
        kernel = std::make_unique<host::CUsbcamdrvHost>();
        // The driver's nodes appear as files in the private /dev.
        kernel->SetNodeObserver([this](const std::string& name, bool present) {
            if (present)
                nodes->CreateNode(name);
            else
                nodes->RemoveNode(name);
        });
        camera = std::make_shared<CU3VSimCamera>();
        minor = kernel->Plug(camera);
        ASSERT_GE(minor, 0);
        seam = std::make_unique<sys::CScopedSystemCalls>(kernel->SystemCalls());
        api = std::make_unique<COpticoreAPI>();
        ASSERT_TRUE(api->StartThread()) << api->GetInitFailure();
        api->SetCommandTiming(0.2, 0.6);
        api->SetHeartbeatTime(3600.0);
        api->RegisterCallback(&events);
    }

    void TearDown() override
    {
        api.reset();     // closes the nodes
        seam.reset();
        kernel.reset();  // checks the layer's ledgers
    }

    std::unique_ptr<CFakeDriverNodes> nodes;
    std::unique_ptr<host::CUsbcamdrvHost> kernel;
    std::shared_ptr<CU3VSimCamera> camera;
    int minor = -1;
    std::unique_ptr<sys::CScopedSystemCalls> seam;
    std::unique_ptr<COpticoreAPI> api;
    CEventRecorder events;
};

TEST_F(CU3VDriverPathTest, FindsConnectsStreamsThroughTheDriverAndReportsTheUnplug)
{
    api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
    auto devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto* device = static_cast<CDevice*>(devices.front());
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    EXPECT_EQ(device->GetModelName(), "OvraU3VSimCam");
    ASSERT_TRUE(WaitFor([&] { return device->GetU3VPart()->IsEventThreadBusy(); }, 2000ms));

    ASSERT_NO_FATAL_FAILURE(ConnectAndAcquire(*api, device, *camera, events)) << [&] {
        std::string all;
        for (const auto& log : events.Logs()) all += log.text + "\n";
        for (const auto& line : kernel->LogLines()) all += "driver: " + line + "\n";
        for (const auto& line : camera->Violations()) all += "camera: " + line + "\n";
        return all;
    }();

    camera->Unplug();
    ASSERT_TRUE(WaitFor([&] { return events.EventCount("dropped") == 1; }, 5000ms));
    EXPECT_FALSE(device->IsConnected());
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
    EXPECT_TRUE(kernel->WaitUnplugged(minor, 5000));
    EXPECT_EQ(events.EventCount("dropped"), 1u);
    EXPECT_TRUE(camera->Violations().empty()) << camera->Violations().front();
}

} // namespace
} // namespace ovra::test
