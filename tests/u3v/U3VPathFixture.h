#pragma once
// The library's USB3 Vision path against the simulated USB3 Vision camera
// behind the test-side driver stand-in: fake /dev and /sys/module, the
// system-call seam pointed at the stand-in, and a camera API object in the
// test's private network namespace (only loopback: the GigE discovery finds
// nothing, the USB3 Vision enumeration does the work).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ApiTestFixture.h"
#include "CFakeU3VDriver.h"
#include "CameraApiFixture.h"
#include "FakeDriverNodes.h"
#include "NetnsFixture.h"
#include "SystemCalls.h"
#include "U3VSimCamera.h"
#include "control/GvcpTypes.h"
#include "devices/CU3VDevice.h"

namespace ovra::test {

// The simulated USB3 Vision camera at /dev/u3v0 behind the driver stand-in,
// with the fake driver nodes and the system-call seam pointed at the stand-in
// for as long as this lives (the seam goes first). Made before the camera API
// starts, so that its enumeration finds the camera.
struct SU3VStandIn
{
    static constexpr const char* kNode = "/dev/u3v0";

    SU3VStandIn() : nodes(std::make_unique<CFakeDriverNodes>()), camera(std::make_unique<CU3VSimCamera>())
    {
        nodes->SetDriverVersion("3.2.0.1");
        nodes->CreateNode("u3v0");
        driver.AddDevice(kNode, *camera);
        seam = std::make_unique<ovra::sys::CScopedSystemCalls>(driver.Table());
    }

    std::unique_ptr<CFakeDriverNodes> nodes;
    std::unique_ptr<CU3VSimCamera> camera;
    CFakeU3VDriver driver;
    std::unique_ptr<ovra::sys::CScopedSystemCalls> seam;
};

class CU3VPathTest : public ::testing::Test, protected SU3VStandIn
{
protected:
    void SetUp() override
    {
        EnsureGenICamRoot();
        AssertOnlyOwnInterfaces();
    }

    void TearDown() override
    {
        api.reset();
        seam.reset();
    }

    void StartApi()
    {
        ASSERT_TRUE(api.Start()) << api.InitFailure();
        SetCommandTiming(api, 0.2, 0.6);
        api->SetHeartbeatTime(3600.0);
        api->RegisterCallback(&events);
    }

    // The one USB3 Vision device a discovery pass lists.
    IDevice* FindCamera()
    {
        api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        auto devices = api->GetAllDevices();
        return devices.size() == 1 ? devices.front() : nullptr;
    }

    CTestApi api;
    CEventRecorder events;
};

} // namespace ovra::test
