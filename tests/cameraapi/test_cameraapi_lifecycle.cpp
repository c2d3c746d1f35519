// The process-wide instance: init and exit (twice), a failing init that
// returns instead of hanging, the release of held control channels at exit,
// and an exit from inside an event handler, which is refused.

#include "ApiTestFixture.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"
#include "CameraApiFixture.h"
#include "ProcessorFeatures.h"
#include "api/CEventDispatcher.h"
#include "stream/CImageEngines.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable for one scope and restores it afterwards.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv()
    {
        if (m_old.empty())
            unsetenv(m_name);
        else
            setenv(m_name, m_old.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_old;
};

class CInstanceTest : public CApiTest
{
protected:
    void SetUp() override
    {
        CApiTest::SetUp();
        api.reset(); // these tests use the process-wide instance
    }
    void TearDown() override
    {
        ExitCameraAPIInstance();
        CApiTest::TearDown();
    }
};

TEST_F(CInstanceTest, InitAndExitTwiceInOneProcess)
{
    ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
    COpticoreAPI* first = GetCameraAPIInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsRunning());
    EXPECT_EQ(first->GetAPIVersion(), "3.4.2.0");

    // A second init replaces the running object by a new, initialised one.
    ASSERT_TRUE(InitCameraAPIInstance());
    COpticoreAPI* second = GetCameraAPIInstance();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsRunning());
    second->SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
    EXPECT_TRUE(second->FindDevice(kCameraIp, 0.0));

    ExitCameraAPIInstance();
    EXPECT_EQ(GetCameraAPIInstance(), nullptr);
    ExitCameraAPIInstance(); // nothing left: does nothing
    EXPECT_EQ(GetCameraAPIInstance(), nullptr);

    ASSERT_TRUE(InitCameraAPIInstance());
    ASSERT_NE(GetCameraAPIInstance(), nullptr);
    GetCameraAPIInstance()->SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
    EXPECT_TRUE(GetCameraAPIInstance()->FindDevice(kCameraIp, 0.0));
    ExitCameraAPIInstance();
}

TEST_F(CInstanceTest, MissingParameterDescriptionFailsWithinSeconds)
{
    char folder[] = "/tmp/ovra-empty-root-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        CScopedEnv root("OPTICORE_GENICAM_ROOT_V3_0", folder);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(InitCameraAPIInstance());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(GetCameraAPIInstance(), nullptr) << "a failed init leaves no instance";
        EXPECT_NE(GetCameraAPIInitFailure().find("ApiParametersLinux.xml"), std::string::npos)
            << GetCameraAPIInitFailure();
    }
    rmdir(folder);

    // The failure does not poison the next init.
    ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
    EXPECT_TRUE(GetCameraAPIInitFailure().empty());
}

// Checked before anything starts: on a processor without SSE2 (which the
// library is compiled for) no object is made and the failure says why.
TEST_F(CInstanceTest, ProcessorWithoutSse2StartsNothing)
{
    ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
    const ProcessorProbe previous = SetSse2ProbeForTest([] { return false; });
    EXPECT_FALSE(InitCameraAPIInstance());
    SetSse2ProbeForTest(previous);
    EXPECT_EQ(GetCameraAPIInstance(), nullptr) << "the running object is gone too";
    EXPECT_NE(GetCameraAPIInitFailure().find("no SSE2"), std::string::npos) << GetCameraAPIInitFailure();

    ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
    EXPECT_TRUE(GetCameraAPIInitFailure().empty());
}

TEST_F(CInstanceTest, ExitReleasesAHeldControlChannel)
{
    ASSERT_TRUE(InitCameraAPIInstance());
    COpticoreAPI* instance = GetCameraAPIInstance();
    instance->SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
    ASSERT_TRUE(instance->FindDevice(kCameraIp, 0.0));
    auto devices = instance->GetDeviceByIp(kCameraIp);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(instance->Connect(Concrete(devices.front())));
    ASSERT_TRUE(camera->IsControlChannelHeld());
    camera->Transcript().Clear();

    ExitCameraAPIInstance();
    ASSERT_TRUE(camera->Transcript().WaitForReceived(0x0082, 1, 2s));
    const auto releases = Received(0x0082);
    ASSERT_EQ(releases.size(), 1u);
    const std::vector<uint8_t> expected = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, releases[0][6], releases[0][7],
                                           0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00,           0x00};
    EXPECT_EQ(releases[0], expected);
    EXPECT_NE(BeU16(releases[0], 6), 0);
    EXPECT_TRUE(camera->WaitForControlChannel(false, 2s));
}

// An event handler that calls ExitCameraAPIInstance when a log event with its
// text fragment comes, and keeps what the call answered.
class CExitingHandler : public CEventRecorder
{
public:
    explicit CExitingHandler(std::string fragment) : m_fragment(std::move(fragment)) {}

    void OnLog(IDevice* device, _EventMessage* message) override
    {
        CEventRecorder::OnLog(device, message);
        if (message->text.find(m_fragment) == std::string::npos || called.exchange(true))
            return;
        ExitCameraAPIInstance();
        instanceLeft = GetCameraAPIInstance() != nullptr;
        if (instanceLeft) {
            lastError = GetCameraAPIInstance()->GetLastError(false);
        }
        done = true;
    }

    std::atomic<bool> called{false};
    std::atomic<bool> done{false};
    std::atomic<bool> instanceLeft{false};
    std::atomic<uint16_t> lastError{0};

private:
    std::string m_fragment;
};

class CExitInHandlerTest : public CInstanceTest
{
protected:
    // Small images, so that a few of them fill every buffer at once.
    SSimCameraConfig CameraConfig() const override { return WithSmallImages(CInstanceTest::CameraConfig()); }

    IDevice* FindOnInstance(COpticoreAPI& instance)
    {
        instance.SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
        if (!instance.FindDevice(kCameraIp, kSearchPeriod))
            return nullptr;
        auto devices = instance.GetDeviceByIp(kCameraIp);
        return devices.size() == 1 ? devices.front() : nullptr;
    }

    // Streams more images than the device has buffers, none given back.
    void OverrunTheBuffers(COpticoreAPI& instance, IDevice& device)
    {
        // The stream pointed at this instance's socket engine, as
        // PointStreamAtEngine does for the fixture's own API object.
        instance.ImageEngines().SetStreamHostAddress(kHostIp);
        const uint16_t port = instance.ImageEngines().GetStreamPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(instance.SetRegister(Concrete(&device), 0x0D18, kHostIp, nullptr, 0.0, 1));
        ASSERT_TRUE(instance.SetRegister(Concrete(&device), 0x0D00, port, nullptr, 0.0, 1));
        ASSERT_TRUE(instance.SetRegister(Concrete(&device), 0x0D04, 576, nullptr, 0.0, 1));
        camera->SetStreamFrameRate(0);
        ASSERT_TRUE(camera->StartStreaming(GetImageBufferFrameCount(&device) + 4));
    }

    std::vector<std::unique_ptr<CExitingHandler>> handlers;
};

// Inside a handler the running object's call is still on the stack ("Connected
// to device." is raised by the connect on the caller's thread), or the thread
// is the API's own worker, which its stop would join ("no free image buffer"
// is raised there): the exit is refused, and the API runs on.
TEST_F(CExitInHandlerTest, ExitInsideAHandlerIsRefusedWithItsReason)
{
    struct SCase
    {
        const char* fragment;
        bool stream;
    };
    const SCase cases[] = {{"Connected to device.", false}, {"no free image buffer", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.fragment);
        // A member: the fixture's exit at its end may still raise events.
        handlers.push_back(std::make_unique<CExitingHandler>(c.fragment));
        CExitingHandler& handler = *handlers.back();
        ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
        COpticoreAPI* instance = GetCameraAPIInstance();
        instance->SetHeartbeatTime(3600.0);
        instance->RegisterCallback(&handler);
        IDevice* device = FindOnInstance(*instance);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Connect());
        if (c.stream) {
            ASSERT_NO_FATAL_FAILURE(OverrunTheBuffers(*instance, *device));
        }
        ASSERT_TRUE(WaitFor([&] { return handler.done.load(); }, 30s)) << "the handler never ran its exit";
        EXPECT_TRUE(handler.instanceLeft);
        EXPECT_EQ(handler.lastError, OVRA_ERROR_IN_CALLBACK);
        EXPECT_EQ(GetCameraAPIInstance(), instance);
        EXPECT_TRUE(device->IsConnected());
        // Outside the handler the same call goes through.
        instance->UnregisterCallback();
        ExitCameraAPIInstance();
        EXPECT_EQ(GetCameraAPIInstance(), nullptr);
    }
}

// A handler for one kind of connection event that, delivered on the thread
// whose call raised it, says it has started, waits until released, then
// reads the device it was given and notes whether the exit had returned.
class CHeldHandler : public CEventRecorder
{
public:
    explicit CHeldHandler(bool onConnect) : m_onConnect(onConnect) {}

    void OnConnect(IDevice* device) override { Hold(device, true); }
    void OnDisconnect(IDevice* device) override { Hold(device, false); }

    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> exitReturned{false};
    std::atomic<bool> exitReturnedBeforeTheHandlerEnded{false};
    std::string serial;

private:
    void Hold(IDevice* device, bool connect)
    {
        if (connect != m_onConnect || started.exchange(true))
            return;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait_for(lock, 30s, [this] { return m_released; });
        }
        device->IsConnected();
        serial = device->GetSerialNumber();
        exitReturnedBeforeTheHandlerEnded = exitReturned.load();
        finished = true;
    }

    const bool m_onConnect;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
};

// A connect or disconnect delivers its event on the calling thread; an exit
// on another thread meanwhile waits for that handler before it destroys the
// device the handler holds.
TEST_F(CInstanceTest, ExitWaitsForAHandlerOnAnotherThreadBeforeDestroyingItsDevice)
{
    for (const bool onConnect : {true, false}) {
        SCOPED_TRACE(onConnect ? "connect" : "disconnect");
        CHeldHandler handler(onConnect);
        ASSERT_TRUE(InitCameraAPIInstance()) << GetCameraAPIInitFailure();
        COpticoreAPI* instance = GetCameraAPIInstance();
        instance->SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
        instance->SetHeartbeatTime(3600.0);
        ASSERT_TRUE(instance->FindDevice(kCameraIp, 0.0));
        auto devices = instance->GetDeviceByIp(kCameraIp);
        ASSERT_EQ(devices.size(), 1u);
        auto* device = devices.front();
        const std::string expectedSerial = device->GetSerialNumber();
        if (!onConnect) {
            ASSERT_TRUE(device->Connect());
        }
        instance->RegisterCallback(&handler);

        std::thread caller([&] { onConnect ? device->Connect() : (device->Disconnect(), true); });
        ASSERT_TRUE(WaitFor([&] { return handler.started.load(); }, 30s));
        std::thread exiting([&] {
            ExitCameraAPIInstance();
            handler.exitReturned = true;
        });
        // Released once the exit waits for the handler, or has returned
        // without waiting.
        EXPECT_TRUE(WaitFor(
            [&] { return handler.exitReturned.load() || CEventDispatcher::StopsWaitingForHandlers() > 0; }, 30s));
        handler.Release();
        exiting.join();
        caller.join();
        EXPECT_TRUE(handler.finished);
        EXPECT_FALSE(handler.exitReturnedBeforeTheHandlerEnded) << "the exit did not wait for the handler";
        EXPECT_EQ(handler.serial, expectedSerial);
        EXPECT_EQ(GetCameraAPIInstance(), nullptr);
    }
}

TEST_F(CApiTest, StartTwiceKeepsRunningAndStopEndsEverything)
{
    EXPECT_TRUE(api.Facade().StartThread());
    EXPECT_TRUE(api.Facade().IsRunning());
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;

    api.Facade().StopThread();
    EXPECT_FALSE(api.Facade().IsRunning());
    EXPECT_TRUE(api->GetAllDevices().empty()) << "the stop destroys every device";
    EXPECT_FALSE(api.Facade().TryPush([] {}));
    EXPECT_THROW(api.Facade().Worker().Push([] {}), std::runtime_error);
    try {
        api.Facade().Worker().Push([] {});
    } catch (const std::runtime_error& e) {
        // The application's side: the published text, whatever the worker's name.
        EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
    }
    EXPECT_FALSE(api->FindDevice(kCameraIp, 0.0)) << "an operation after the stop fails instead of throwing";
    api.Facade().StopThread(); // a second stop does nothing
}

// Only loopback: no interface socket, so a broadcast discovery pass fails at
// once instead of sending anything.
TEST(CApiLoopbackOnly, BroadcastDiscoveryWithoutInterfacesSendsNothing)
{
    EnsureGenICamRoot();
    AssertOnlyOwnInterfaces();
    COpticoreAPI api;
    ASSERT_TRUE(api.StartThread()) << api.GetInitFailure();
    api.SetCommandTiming(0.05, 0.15);
    const auto start = std::chrono::steady_clock::now();
    api.FindAllDevices(0.0, 0x01, ovra_DEVICE_TYPE_GEV);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(api.GetAllDevices().empty());
}

// The pending command's kind is shared with the socket threads and the
// worker under the GVCP channel's lock; its public accessors take that lock too
// (a race ThreadSanitizer reports when they do not).
TEST(CApiPendingCommand, AccessorsFromAnotherThreadAreSynchronised)
{
    EnsureGenICamRoot();
    COpticoreAPI api;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            api.SetPendingCommand(i % 2 == 0 ? ovra::gvcp::kPendingDiscoveryAll : ovra::gvcp::kPendingNone);
    });
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!seen && std::chrono::steady_clock::now() < deadline)
        seen = api.GetPendingCommand() == ovra::gvcp::kPendingDiscoveryAll;
    stop = true;
    writer.join();
    EXPECT_TRUE(seen);
    api.SetPendingCommand(ovra::gvcp::kPendingNone);
    EXPECT_EQ(api.GetPendingCommand(), ovra::gvcp::kPendingNone);
}

} // namespace
} // namespace ovra::test
