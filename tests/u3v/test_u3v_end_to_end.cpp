// End to end in process: the library finds the simulated USB3 Vision camera,
// connects it with the description from its zipped manifest, reads and
// writes features, acquires 100 frames through the USB3 Vision image engine
// and reports the unplug.
#include <cstring>

#include "U3VEndToEnd.h"
#include "U3VPathFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

TEST_F(CU3VPathTest, FindsConnectsStreamsAndReportsTheUnplug)
{
    ASSERT_NO_FATAL_FAILURE(StartApi());
    EXPECT_EQ(api->GetU3VDriverVersion(), "0.0.0.0");
    CDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    EXPECT_EQ(device->GetModelName(), "OvraU3VSimCam");
    EXPECT_EQ(device->GetSerialNumber(), "OVU00000001");
    ASSERT_NE(device->GetU3VPart(), nullptr);
    EXPECT_EQ(device->GetU3VPart()->GetNodePath(), kNode);
    EXPECT_TRUE(WaitFor([&] { return device->GetU3VPart()->IsEventThreadBusy(); }, 2000ms));

    // A second pass finds the same device (the node is held open: no new handle).
    ASSERT_EQ(FindCamera(), device);

    ASSERT_NO_FATAL_FAILURE(ConnectAndAcquire(*api, device, *camera, events));
    EXPECT_GE(driver.RequestCount(OVRA_U3V_MANIFEST), 2u) << "the description came from the manifest";

    camera->Unplug();
    ASSERT_TRUE(WaitFor([&] { return events.EventCount("dropped") == 1; }, 2000ms));
    EXPECT_FALSE(device->IsConnected());
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
    EXPECT_TRUE(WaitFor([&] { return driver.OpenHandles() == 0; }, 2000ms)) << "the handle was closed";
    EXPECT_EQ(events.EventCount("dropped"), 1u);
    EXPECT_TRUE(camera->Violations().empty());
}

TEST_F(CU3VPathTest, AMismatchedDriverListsUnusableNodes)
{
    nodes->SetDriverVersion("2.0.0.0");
    nodes->RemoveNode("u3v0");
    nodes->CreateNode("u3v_1234_5678_0");
    ASSERT_NO_FATAL_FAILURE(StartApi());
    api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
    auto devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto* device = static_cast<CDevice*>(devices.front());
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V_UNUSABLE);
    EXPECT_EQ(device->GetErrorCode(), 2u);
    EXPECT_FALSE(device->Connect());
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
}

TEST_F(CU3VPathTest, DeletingBeforeTheUnplugEndsTheWaitAndRaisesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartApi());
    CDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(WaitFor([&] { return device->GetU3VPart()->IsEventThreadBusy(); }, 2000ms));
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return driver.OpenHandles() == 0; }, 2000ms));
    camera->Unplug();
    api.reset();
    EXPECT_EQ(events.EventCount("dropped"), 0u);
}

} // namespace
} // namespace ovra::test
