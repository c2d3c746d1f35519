// Image-queue and statistics forwarding by device type, and what the GigE
// image engine hears of a camera's control channel: the claim registers the
// camera, a refusal gives the channel back, the release and the heartbeat
// loss make the engine forget it.

#include "CRecordingEngine.h"
#include "CameraApiFixture.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"
#include "stream/CImageEngines.h"
#include "devices/CDiscoveryListing.h"
#include "devices/CDevice.h"

#include <GenApi/INode.h>

#include <future>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;
using SCall = CRecordingEngine::SCall;

class CForwardingTest : public CCameraApiTest
{
protected:
    void SetUp() override
    {
        CCameraApiTest::SetUp();
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<CRecordingEngine>();
        engine = owned.get();
        ASSERT_TRUE(ReplaceGevImageEngine(api, std::move(owned)));
        engine->Clear();
    }

    // The values of the control-channel writes the camera received.
    std::vector<uint32_t> PrivilegeWrites() const { return RegisterWrites(kPrivilegeRegister); }

    CRecordingEngine* engine = nullptr;
};

TEST_F(CForwardingTest, ClaimRegistersTheCameraAndReleaseForgetsIt)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(engine->Calls("InitDevice"), (std::vector<SCall>{{"InitDevice", kCameraIp, kHostIp, 10}}));
    ASSERT_TRUE(api.Facade().Disconnect(Concrete(device)));
    EXPECT_EQ(engine->Calls("ExitDevice"), (std::vector<SCall>{{"ExitDevice", kCameraIp}}));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(CForwardingTest, ClaimTheEngineRefusesIsReleasedAtOnceAndFails)
{
    engine->initDeviceResult = false;
    device = FindCamera();
    ASSERT_NE(device, nullptr);
    events.Clear();
    EXPECT_FALSE(api.Facade().Connect(Concrete(device)));
    EXPECT_FALSE(device->IsConnected());
    // Every attempt's claim is followed by its release (the last may still
    // be on its way when Connect returns).
    EXPECT_TRUE(WaitFor([&] { return !PrivilegeWrites().empty() && PrivilegeWrites().back() == 0; }, 2000ms));
    EXPECT_FALSE(camera->IsControlChannelHeld());
    const auto writes = PrivilegeWrites();
    ASSERT_GE(writes.size(), 2u);
    ASSERT_EQ(writes.size() % 2, 0u);
    for (size_t i = 0; i < writes.size(); i += 2) {
        EXPECT_EQ(writes[i], 1u);
        EXPECT_EQ(writes[i + 1], 0u);
    }
    EXPECT_TRUE(events.Events().empty()) << "no connect event";
    EXPECT_TRUE(events.Logs().empty()) << "a refused stream fails without a message";
}

// Two entries share the address; the claim's answer carries the request id
// of the entry that claimed, and belongs to that one alone.
TEST_F(CForwardingTest, ClaimForOneOfTwoEntriesSharingTheAddressBelongsToTheClaimer)
{
    device = FindCamera();
    ASSERT_NE(device, nullptr);
    // A second camera announced itself with the same address.
    const auto other = DiscoveryAnnouncement(0x020000000099ull, kCameraIp);
    COpticoreAPI& facade = api.Facade();
    facade.Worker().Push([&] { facade.Listing().Add(other.data(), other.size(), ovra_DEVICE_TYPE_GEV, 0); }).get();
    const auto listed = api->GetDeviceByIp(kCameraIp);
    ASSERT_EQ(listed.size(), 2u);
    IDevice* bystander = listed[0] == device ? listed[1] : listed[0];

    events.Clear();
    EXPECT_TRUE(api.Facade().Connect(Concrete(device)));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_FALSE(bystander->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(engine->Calls("InitDevice"), (std::vector<SCall>{{"InitDevice", kCameraIp, kHostIp, 10}}));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"connect"}));
    EXPECT_TRUE(events.Logs().empty());
}

TEST_F(CForwardingTest, HeartbeatLossMakesTheEngineForgetTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());
    ASSERT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 5000ms));
    EXPECT_TRUE(WaitFor([&] { return engine->Calls("ExitDevice").size() == 1; }, 2000ms));
    EXPECT_EQ(engine->Calls("ExitDevice"), (std::vector<SCall>{{"ExitDevice", kCameraIp}}));
}

TEST_F(CForwardingTest, GigEVisionCallsGoToTheEngineUnderTheCameraAddress)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    engine->Clear();
    uint8_t userBuffer[64];
    _ImageInfo* record = reinterpret_cast<_ImageInfo*>(0x1);

    EXPECT_FALSE(api.Facade().ImageEngines().GetImageInfo(Concrete(device), record));
    EXPECT_EQ(record, nullptr);
    _ImageInfo info{};
    api.Facade().ImageEngines().PopImage(Concrete(device), &info);
    api.Facade().ImageEngines().HoldImage(Concrete(device), &info);
    EXPECT_TRUE(device->ClearImageBuffer());
    EXPECT_FALSE(device->IsBufferFull());
    EXPECT_EQ(device->GetPendingImagesCount(), 3u);
    EXPECT_TRUE(device->ResetImageQueue());
    EXPECT_TRUE(device->InitKernelImageQueue(4));
    EXPECT_TRUE(device->InitUserImageQueue(2));
    EXPECT_TRUE(device->AddToUserImageQueue(userBuffer, sizeof(userBuffer)));
    EXPECT_FALSE(device->AddToUserImageQueue(nullptr, 64)) << "no memory, no buffer";
    EXPECT_EQ(api.Facade().ImageEngines().GetStatistic(Concrete(device), 0xC001), 77u);
    EXPECT_TRUE(api.Facade().ImageEngines().SetStatistic(Concrete(device), 0xC666, 9));

    const uint64_t buffer = reinterpret_cast<uintptr_t>(userBuffer);
    const std::vector<SCall> expected = {
        {"GetImageInfo", kCameraIp},
        {"PopImage", kCameraIp},
        {"HoldImage", kCameraIp},
        {"ClearImageBuffer", kCameraIp},
        {"IsBufferFull", kCameraIp},
        {"GetPendingImagesCount", kCameraIp},
        {"ResetImageQueue", kCameraIp},
        {"InitImageQueue", kCameraIp, 4, 1},
        {"InitImageQueue", kCameraIp, 2, 0},
        {"AddToUserImageQueue", kCameraIp, buffer, sizeof(userBuffer)},
        {"GetDeviceStatistic", kCameraIp, 0xC001},
        {"SetDeviceParameter", kCameraIp, 0xC666, 9},
    };
    EXPECT_EQ(engine->Calls(), expected);

    // A device that is not connected answers the queries itself.
    ASSERT_TRUE(api.Facade().Disconnect(Concrete(device)));
    engine->Clear();
    EXPECT_FALSE(device->ClearImageBuffer());
    EXPECT_FALSE(device->IsBufferFull());
    EXPECT_EQ(device->GetPendingImagesCount(), 0u);
    EXPECT_FALSE(device->WaitForImage(0.01));
    EXPECT_TRUE(engine->Calls().empty());
}

TEST_F(CForwardingTest, PacketResendStatisticComesFromTheCapabilityRegister)
{
    device = FindCamera();
    ASSERT_NE(device, nullptr);
    struct SCase
    {
        uint32_t capability;
        uint64_t expected;
    };
    // Bit 29 of the GVCP capability register (counted from the most
    // significant bit, value 4): the camera resends packets.
    const SCase cases[] = {{0x4u, 1}, {0, 0}, {~0x4u, 0}, {0xFFFFFFFFu, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.capability);
        Concrete(device)->SetGvcpCapability(c.capability);
        EXPECT_EQ(api.Facade().ImageEngines().GetStatistic(Concrete(device), 0xC017), c.expected);
    }
    EXPECT_TRUE(engine->Calls("GetDeviceStatistic").empty()) << "0xC017 is answered by the API";
}

// A USB3 Vision device without a driver handle: its calls go to the USB3
// Vision engine, whose requests fail on the invalid handle; only the user
// image queue goes to the GigE image engine (under the device's address, 0).
TEST_F(CForwardingTest, UsbDevicesWithoutADriverHandleFailAtTheDriver)
{
    const auto image = DiscoveryAnnouncement(0, 0);
    CDevice usb(&api.Facade(), image.data(), image.size());
    usb.SetDeviceType(ovra_DEVICE_TYPE_U3V);
    usb.SetConnected(true);
    engine->emptyQueue = false; // would answer "image ready" if it were asked

    for (uint32_t address : {0xC001u, 0xC002u, 0xC003u, 0xC004u, 0xC005u, 0xC017u})
        EXPECT_EQ(api.Facade().ImageEngines().GetStatistic(&usb, address), 0u) << std::hex << address;
    EXPECT_FALSE(api.Facade().ImageEngines().SetStatistic(&usb, 0xC666, 0))
        << "the driver's clear fails without a handle";
    EXPECT_TRUE(api.Facade().ImageEngines().SetStatistic(&usb, 0xC001, 5)) << "not settable: accepted as done";

    _ImageInfo* record = reinterpret_cast<_ImageInfo*>(0x1);
    EXPECT_FALSE(api.Facade().ImageEngines().GetImageInfo(&usb, record));
    EXPECT_EQ(record, nullptr);
    _ImageInfo info{};
    EXPECT_FALSE(api.Facade().ImageEngines().PopImage(&usb, nullptr));
    EXPECT_FALSE(api.Facade().ImageEngines().HoldImage(&usb, nullptr));
    EXPECT_TRUE(api.Facade().ImageEngines().PopImage(&usb, &info))
        << "no queue set up: the engine's records go, nothing to give back";
    EXPECT_FALSE(api.Facade().ImageEngines().HoldImage(&usb, &info));
    EXPECT_TRUE(api.Facade().ImageEngines().InitImageQueue(&usb, 8, true));
    api.Facade().ImageEngines().ClearImageBuffer(&usb);
    EXPECT_TRUE(api.Facade().ImageEngines().IsBufferEmpty(&usb));
    EXPECT_FALSE(api.Facade().ImageEngines().IsBufferFull(&usb));
    EXPECT_EQ(api.Facade().ImageEngines().GetPendingImagesCount(&usb), 0u);
    EXPECT_FALSE(api.Facade().ImageEngines().ResetImageQueue(&usb));
    EXPECT_FALSE(api.Facade().ImageEngines().AllocateImageBuffers(&usb));
    EXPECT_FALSE(api.Facade().ImageEngines().WaitForImage(&usb, 0.01));
    EXPECT_TRUE(engine->Calls().empty());
    EXPECT_TRUE(api.Facade().ImageEngines().AddToUserImageQueue(&usb, 0x1000, 64));
    EXPECT_EQ(engine->Calls(), (std::vector<SCall>{{"AddToUserImageQueue", 0, 0x1000, 64}}));
}

// An engine reached by address (the kernel engine's driver keeps its queue)
// cannot say when an image is ready: the poll tick asks it, a driver request
// that may take its time. The wait list's lock is not held meanwhile, so
// another caller reaches the list while the request runs.
TEST_F(CForwardingTest, PollAsksTheEngineWithNoLockOfTheWaitList)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::promise<void> polling;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first look is the caller's own, before its wait; the second is
    // the poll's.
    engine->onLook = [&, released](int call) {
        if (call != 2)
            return;
        polling.set_value();
        released.wait();
    };
    auto waiter = std::async(std::launch::async, [&] { return device->WaitForImage(60.0); });
    ASSERT_EQ(polling.get_future().wait_for(30s), std::future_status::ready) << "the poll never asked";

    auto listed = std::async(std::launch::async, [&] { return api.Facade().ImageEngines().GetWaitingCount(); });
    const std::future_status answered = listed.wait_for(10s);
    release.set_value();
    ASSERT_EQ(answered, std::future_status::ready) << "the wait list stayed locked across the engine's answer";
    EXPECT_EQ(listed.get(), 1u);

    ASSERT_TRUE(api.Facade().Disconnect(Concrete(device)));
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
}

TEST_F(CForwardingTest, AllocationNeedsAReadablePayloadSize)
{
    // A camera found but never connected has no description, so no
    // PayloadSize to read: the engine is never asked with a made-up size.
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    engine->Clear();
    EXPECT_FALSE(api.Facade().ImageEngines().AllocateImageBuffers(Concrete(device)));
    EXPECT_FALSE(api.Facade().ImageEngines().AllocateImageBuffers(nullptr));
    EXPECT_TRUE(engine->Calls("AllocateBuffers").empty());
}

TEST_F(CForwardingTest, AllocationPassesOnlyAPayloadSizeThatWasRead)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    int64_t payloadSize = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", payloadSize));
    ASSERT_GT(payloadSize, 0);
    engine->Clear();
    EXPECT_TRUE(api.Facade().ImageEngines().AllocateImageBuffers(Concrete(device)));
    EXPECT_EQ(engine->Calls("AllocateBuffers"),
              (std::vector<SCall>{{"AllocateBuffers", kCameraIp, static_cast<uint64_t>(payloadSize)}}));

    // The feature stays available, but the camera now refuses every read:
    // the size cannot be read, and no size reaches the engine.
    for (const char* name : {"Width", "Height", "PixelFormat"}) {
        auto* node = static_cast<GenApi::INode*>(device->GetNode(name).GetHandle());
        ASSERT_NE(node, nullptr) << name;
        node->InvalidateNode();
    }
    camera->InjectFault(EFault::ErrorStatus, 100000, 0x8006);
    engine->Clear();
    EXPECT_TRUE(device->IsAvailable("PayloadSize"));
    EXPECT_FALSE(api.Facade().ImageEngines().AllocateImageBuffers(Concrete(device)));
    EXPECT_TRUE(engine->Calls("AllocateBuffers").empty());
    camera->ClearFaults();
}

TEST_F(CForwardingTest, StoppedApiHasNoEngineToAnswer)
{
    api.Facade().StopThread();
    EXPECT_EQ(api.Facade().ImageEngines().GetGevImageEngine(), nullptr);
    EXPECT_EQ(api.Facade().ImageEngines().GetStreamPort(), 0);
    EXPECT_EQ(api->GetGevDriverVersion(), "");
    uint64_t value = 1;
    api.Facade().Read(&value, 0xB101, 8);
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(ReplaceGevImageEngine(api, std::make_unique<CRecordingEngine>())) << "no worker to run it";
}

// Before the worker has run its initialisation there is neither an engine
// nor a poll timer: every call answers without one and nothing hangs.
TEST(ApiWithoutEngine, AnswersNeutrallyBeforeItStarts)
{
    COpticoreAPI api;
    const auto image = DiscoveryAnnouncement(0x020000000001ull, 0x0A4E0002u);
    CDevice device(&api, image.data(), image.size());
    device.SetDeviceType(ovra_DEVICE_TYPE_GEV);
    device.SetConnected(true);

    EXPECT_EQ(api.ImageEngines().GetStreamPort(), 0);
    EXPECT_EQ(api.GetGevDriverVersion(), "");
    EXPECT_TRUE(api.ImageEngines().IsBufferEmpty(&device));
    EXPECT_FALSE(api.ImageEngines().WaitForImage(&device, 0.01));
    EXPECT_EQ(api.ImageEngines().GetWaitingCount(), 0u);
    EXPECT_EQ(api.ImageEngines().GetPollTimerStartCount(), 0u);
    _ImageInfo* record = nullptr;
    EXPECT_FALSE(api.ImageEngines().GetImageInfo(&device, record));
    EXPECT_FALSE(api.ImageEngines().InitImageQueue(&device, 4, true));
    EXPECT_EQ(api.ImageEngines().GetStatistic(&device, 0xC001), 0u);
    EXPECT_FALSE(api.ImageEngines().SetStatistic(&device, 0xC001, 1));
    uint64_t value = 1;
    api.Read(&value, 0xB101, 8);
    EXPECT_EQ(value, 0u);
}

} // namespace
} // namespace ovra::test
