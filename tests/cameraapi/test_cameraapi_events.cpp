// Events reach the application's handler with no lock of the library held: a
// handler may wait for a lock of the application that another of its threads
// holds across a library call. Camera calls made inside a handler are refused
// and say so, and a discovery always asks the cameras for an answer.
#include "CameraApiFixture.h"
#include "Opticore.h"

#include <algorithm>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ovra::test {
namespace {

constexpr const char* kLostText = "OpticoreAPI: Heartbeat Timeout. Lost connection to device.";
// Far beyond any call the application's thread makes while it holds its
// lock: a handler that waits this long for it waits for a thread that waits
// for the handler.
constexpr auto kDeadlockBound = std::chrono::seconds(20);
constexpr uint32_t kGvcpCapabilityRegister = 0x0934;

enum class EEvent { Connect, Disconnect, LostLog };

// The application's own lock, with a bounded wait. (std::timed_mutex would
// do, but ThreadSanitizer does not see its timed lock.)
class CAppLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    template <class TDuration>
    bool try_lock_for(TDuration bound)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_free.wait_for(guard, bound, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_free.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

const char* Name(EEvent event)
{
    switch (event) {
    case EEvent::Connect: return "connect";
    case EEvent::Disconnect: return "disconnect";
    default: return "the loss's log line";
    }
}

// Takes the application's lock in one kind of event, as a handler that
// updates the application's state does.
class CLockingHandler : public CEventRecorder
{
public:
    CLockingHandler(EEvent locksIn, CAppLock& appLock) : m_locksIn(locksIn), m_appLock(appLock) {}

    void OnConnect(IDevice* device) override
    {
        TakeAppLock(EEvent::Connect);
        CEventRecorder::OnConnect(device);
    }
    void OnDisconnect(IDevice* device) override
    {
        TakeAppLock(EEvent::Disconnect);
        CEventRecorder::OnDisconnect(device);
    }
    void OnLog(IDevice* device, _EventMessage* message) override
    {
        if (message->text == kLostText)
            TakeAppLock(EEvent::LostLog);
        CEventRecorder::OnLog(device, message);
    }

    std::atomic<int> taken{0};
    std::atomic<bool> deadlocked{false};

private:
    void TakeAppLock(EEvent event)
    {
        if (event != m_locksIn)
            return;
        if (!m_appLock.try_lock_for(kDeadlockBound)) {
            deadlocked.store(true);
            return;
        }
        m_appLock.unlock();
        taken.fetch_add(1);
    }

    EEvent m_locksIn;
    CAppLock& m_appLock;
};

// An application thread that calls the library again and again, each call
// under the application's lock.
class CLockHoldingCaller
{
public:
    template <class TCall>
    CLockHoldingCaller(CAppLock& appLock, TCall call)
        : m_thread([this, &appLock, call] {
              while (!m_stop.load()) {
                  {
                      std::lock_guard<CAppLock> held(appLock);
                      call();
                      calls.fetch_add(1);
                  }
                  // Lets a handler waiting for the lock in, as any
                  // application that does more than lock and call would.
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {}
    ~CLockHoldingCaller()
    {
        m_stop.store(true);
        m_thread.join();
    }
    CLockHoldingCaller(const CLockHoldingCaller&) = delete;
    CLockHoldingCaller& operator=(const CLockHoldingCaller&) = delete;

    std::atomic<int> calls{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CEventDeliveryTest : public CCameraApiTest
{
protected:
    std::string Describe(const CLockingHandler& handler, const char* call) const
    {
        return std::string("the handler waited ") + std::to_string(kDeadlockBound.count()) +
               " s for the application's lock, which a thread inside " + call +
               " held: the library called the handler under a lock that call waits for; handler calls that got the "
               "lock " +
               std::to_string(handler.taken.load()) + DescribeLog();
    }

    // Makes and registers the test's handler. The fixture keeps it: the API,
    // stopped by TearDown, delivers nothing after that, so the handler
    // outlives every call into it.
    template <class THandler, class... TArgs>
    THandler& Install(TArgs&&... args)
    {
        // Shared: its deleter destroys the handler as what it was made.
        auto made = std::make_shared<THandler>(std::forward<TArgs>(args)...);
        handler = made;
        api->RegisterCallback(made.get());
        return *made;
    }

    CAppLock appLock;
    std::shared_ptr<CEventRecorder> handler;
};

class CLockedHandlerOnLossTest : public CEventDeliveryTest, public ::testing::WithParamInterface<EEvent>
{
};

// The heartbeat declares the silent camera lost while another thread of the
// application holds its lock and reads a register.
TEST_P(CLockedHandlerOnLossTest, HandlerWaitingForTheApplicationsLockDoesNotDeadlock)
{
    CLockingHandler& handler = Install<CLockingHandler>(GetParam(), appLock);
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());
    {
        CLockHoldingCaller caller(appLock, [this] {
            uint32_t value = 0;
            ApiGetRegister(api, device, kGvcpCapabilityRegister, &value, nullptr, 0.5, 1);
        });
        ASSERT_TRUE(
            WaitFor([&] { return handler.taken.load() > 0 || handler.deadlocked.load(); }, std::chrono::seconds(60)))
            << "no " << Name(GetParam()) << " event;" << DescribeLog();
    }
    EXPECT_FALSE(handler.deadlocked.load()) << Describe(handler, "GetRegister");
}

INSTANTIATE_TEST_SUITE_P(Events, CLockedHandlerOnLossTest, ::testing::Values(EEvent::Disconnect, EEvent::LostLog),
                         [](const auto& info) { return info.param == EEvent::Disconnect ? "Disconnect" : "LogLine"; });

class CLockedHandlerOnConnectionTest : public CEventDeliveryTest, public ::testing::WithParamInterface<EEvent>
{
};

// One thread connects and disconnects; another holds the application's lock
// while it looks for the camera, which waits for the first one's operation.
TEST_P(CLockedHandlerOnConnectionTest, HandlerWaitingForTheApplicationsLockDoesNotDeadlock)
{
    constexpr int kCycles = 20;
    ASSERT_NO_FATAL_FAILURE(Connect());
    device->Disconnect();
    CLockingHandler& handler = Install<CLockingHandler>(GetParam(), appLock);
    {
        CLockHoldingCaller caller(appLock, [this] { api->FindDevice(kCameraIp, 0.3); });
        for (int cycle = 0; cycle < kCycles && !handler.deadlocked.load(); ++cycle) {
            ASSERT_TRUE(device->Connect()) << "cycle " << cycle << DescribeLog();
            device->Disconnect();
            ASSERT_FALSE(device->IsConnected()) << "cycle " << cycle << DescribeLog();
        }
    }
    EXPECT_FALSE(handler.deadlocked.load()) << Describe(handler, "FindDevice");
    EXPECT_EQ(handler.taken.load(), kCycles);
}

INSTANTIATE_TEST_SUITE_P(Events, CLockedHandlerOnConnectionTest, ::testing::Values(EEvent::Connect, EEvent::Disconnect),
                         [](const auto& info) { return info.param == EEvent::Connect ? "Connect" : "Disconnect"; });

// Log events that hold the fragment.
size_t LogsWith(const CEventRecorder& recorder, const std::string& fragment)
{
    size_t count = 0;
    for (const _EventMessage& message : recorder.Logs())
        count += message.text.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Calls Connect from the handler of a camera's loss, as an application that
// reconnects at once would.
class CReconnectingHandler : public CEventRecorder
{
public:
    explicit CReconnectingHandler(IOpticoreAPI& api) : m_api(api) {}
    void OnDisconnect(IDevice* device) override
    {
        m_api.GetLastError(true);
        connected.store(device->Connect());
        lastError.store(m_api.GetLastError(false));
        CEventRecorder::OnDisconnect(device);
    }
    std::atomic<bool> connected{true};
    std::atomic<uint16_t> lastError{0};

private:
    IOpticoreAPI& m_api;
};

TEST_F(CEventDeliveryTest, ConnectInsideAHandlerIsRefusedAndSaysWhy)
{
    CReconnectingHandler& handler = Install<CReconnectingHandler>(*api);
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());
    ASSERT_TRUE(WaitFor([&] { return handler.EventCount("disconnect") == 1; }, std::chrono::seconds(30)))
        << DescribeLog();
    EXPECT_FALSE(handler.connected.load());
    EXPECT_EQ(handler.lastError.load(), OVRA_ERROR_IN_CALLBACK);
    const std::string refusal = "Connect called inside an event callback, on the camera API's event thread; refused.";
    EXPECT_TRUE(WaitFor([&] { return LogsWith(handler, refusal) == 1; }, std::chrono::seconds(10)))
        << "no refusal logged;" << DescribeLog();
    EXPECT_EQ(LogsWith(handler, "Connect failed"), 0u) << "the connect never ran";
}

// Disconnects from inside one kind of event of a connect.
class CDisconnectingHandler : public CEventRecorder
{
public:
    CDisconnectingHandler(IOpticoreAPI& api, bool inLog) : m_api(api), m_inLog(inLog) {}
    void OnConnect(IDevice* device) override
    {
        CEventRecorder::OnConnect(device);
        if (!m_inLog)
            TryDisconnect(device);
    }
    void OnLog(IDevice* device, _EventMessage* message) override
    {
        CEventRecorder::OnLog(device, message);
        if (message->text == "OpticoreAPI: Connected to device.")
            connectCameFirst.store(EventCount("connect") == 1);
        if (m_inLog && message->text == "OpticoreAPI: Connected to device.")
            TryDisconnect(device);
    }
    std::atomic<bool> tried{false};
    std::atomic<bool> connectCameFirst{false};
    std::atomic<bool> stillConnected{false};
    std::atomic<uint16_t> lastError{0};

private:
    void TryDisconnect(IDevice* device)
    {
        if (tried.exchange(true))
            return;
        m_api.GetLastError(true);
        device->Disconnect();
        stillConnected.store(device->IsConnected());
        lastError.store(m_api.GetLastError(false));
    }
    IOpticoreAPI& m_api;
    bool m_inLog;
};

class CDisconnectInsideAHandlerTest : public CEventDeliveryTest, public ::testing::WithParamInterface<bool>
{
};

// Refused: the camera stays connected, the last error says why (a log inside
// a log handler is dropped, so that is all the log handler learns), and no
// disconnect is reported.
TEST_P(CDisconnectInsideAHandlerTest, IsRefusedAndReportsNoDisconnect)
{
    CDisconnectingHandler& handler = Install<CDisconnectingHandler>(*api, GetParam());
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    ASSERT_TRUE(device->Connect()) << DescribeLog();
    ASSERT_TRUE(handler.tried.load());
    EXPECT_TRUE(handler.stillConnected.load());
    EXPECT_EQ(handler.lastError.load(), OVRA_ERROR_IN_CALLBACK);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(handler.connectCameFirst.load()) << "the connect's event comes before its log lines";
    EXPECT_EQ(LogsWith(handler, "Disconnected from device."), 0u);
    EXPECT_EQ(handler.EventCount("disconnect"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Events, CDisconnectInsideAHandlerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FromALogLine" : "FromTheConnect"; });

// Control commands the camera received other than heartbeat reads.
size_t CommandsHeard(const CSimCamera& camera)
{
    size_t count = 0;
    for (const auto& d : camera.Transcript().Snapshot()) {
        const bool heartbeat = d.Code() == 0x0080 && d.bytes.size() >= 12 && BeU32(d.bytes, 8) == 0x0A00;
        count += d.direction == SDatagram::EDirection::Received && d.Code() != 0x0002 && !heartbeat ? 1 : 0;
    }
    return count;
}

// From the handler of a connect (on the connecting thread), calls each export
// through the C interface and keeps what it answered and the last error.
class CCallingHandler : public CEventRecorder
{
public:
    struct SCall
    {
        const char* name;
        std::function<bool(void* device)> call;
    };
    struct SResult
    {
        bool answer = false;
        uint16_t lastError = 0;
    };
    CCallingHandler(IOpticoreAPI& api, const CSimCamera& camera, std::vector<SCall> calls)
        : m_api(api), m_camera(camera), m_calls(std::move(calls))
    {}
    void OnConnect(IDevice* device) override
    {
        CEventRecorder::OnConnect(device);
        const size_t heard = CommandsHeard(m_camera);
        for (const SCall& c : m_calls) {
            m_api.GetLastError(true);
            SResult result;
            result.answer = c.call(static_cast<void*>(device));
            result.lastError = m_api.GetLastError(false);
            results.push_back(result);
        }
        sent = CommandsHeard(m_camera) - heard;
    }
    std::vector<SResult> results;
    size_t sent = 0;

private:
    IOpticoreAPI& m_api;
    const CSimCamera& m_camera;
    std::vector<SCall> m_calls;
};

// Inside a handler every call that would talk to the camera or wait is
// refused with OVRA_ERROR_IN_CALLBACK and sends nothing; the image-queue
// calls that answer at once still run.
TEST_F(CEventDeliveryTest, EveryCameraCallInsideAHandlerIsRefusedWithThatReason)
{
    uint32_t value = 0;
    uint8_t bytes[16] = {};
    int64_t width = 0;
    const std::vector<CCallingHandler::SCall> refused = {
        {"GetRegister",
         [&](void* d) { return ovra_IDevice_GetRegister(d, kGvcpCapabilityRegister, &value, nullptr, 0.5, 1); }},
        {"SetRegister", [&](void* d) { return ovra_IDevice_SetRegister(d, 0x0938, 3000, nullptr, 0.5, 1); }},
        {"GetMemory", [&](void* d) { return ovra_IDevice_GetMemory(d, 0x0048, 16, bytes, nullptr, 0.5, 1); }},
        {"SetMemory", [&](void* d) { return ovra_IDevice_SetMemory(d, 0x0E8, 16, bytes, nullptr, 0.5, 1); }},
        {"feature read",
         [&](void* d) {
             static_cast<IDevice*>(d)->GetNode("Width").InvalidateNode();
             return ovra_IDevice_GetIntegerNodeValue(d, "Width", &width);
         }},
        {"feature write", [&](void* d) { return ovra_IDevice_SetIntegerNodeValue(d, "Width", 64); }},
        {"CommandNodeExecute", [&](void* d) { return ovra_IDevice_CommandNodeExecute(d, "AcquisitionStop"); }},
        {"SetUserDefinedName", [&](void* d) { return ovra_IDevice_SetUserDefinedName(d, "inside"); }},
        {"SetIpConfiguration", [&](void* d) { return ovra_IDevice_SetIpConfiguration(d, 6); }},
        {"WaitForImage", [&](void* d) { return ovra_IDevice_WaitForImage(d, 0.3); }},
    };
    std::vector<CCallingHandler::SCall> calls = refused;
    void* info = nullptr;
    calls.push_back({"GetPendingImagesCount", [](void* d) { return ovra_IDevice_GetPendingImagesCount(d) == 0; }});
    calls.push_back({"GetImageInfo", [&](void* d) { return !ovra_IDevice_GetImageInfo(d, &info); }});
    CCallingHandler& handler = Install<CCallingHandler>(*api, *camera, calls);
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    ASSERT_TRUE(device->Connect()) << DescribeLog();
    ASSERT_EQ(handler.results.size(), calls.size());
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_FALSE(handler.results[i].answer) << refused[i].name;
        EXPECT_EQ(handler.results[i].lastError, OVRA_ERROR_IN_CALLBACK) << refused[i].name;
    }
    EXPECT_GE(LogsWith(handler, " called inside an event callback; refused."), refused.size()) << DescribeLog();
    for (size_t i = refused.size(); i < calls.size(); ++i) {
        EXPECT_TRUE(handler.results[i].answer) << calls[i].name << ": an empty queue, told at once";
        EXPECT_NE(handler.results[i].lastError, OVRA_ERROR_IN_CALLBACK) << calls[i].name;
    }
    EXPECT_EQ(handler.sent, 0u) << "nothing reaches the camera from inside the handler";
}

// A camera call that answers false leaves a reason: a device that is not
// connected, a node that the description does not have.
TEST_F(CEventDeliveryTest, EveryFailedCameraCallLeavesItsReason)
{
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    void* d = static_cast<IDevice*>(device);
    uint32_t value = 0;
    uint8_t bytes[16] = {};
    int64_t number = 0;
    struct SCase
    {
        const char* name;
        std::function<bool()> call;
        uint16_t reason;
    };
    const SCase unconnected[] = {
        {"GetRegister", [&] { return ovra_IDevice_GetRegister(d, kGvcpCapabilityRegister, &value, nullptr, 0.5, 1); },
         OVRA_ERROR_DISCONNECTED},
        {"SetRegister", [&] { return ovra_IDevice_SetRegister(d, 0x0938, 3000, nullptr, 0.5, 1); },
         OVRA_ERROR_DISCONNECTED},
        {"GetMemory", [&] { return ovra_IDevice_GetMemory(d, 0x0048, 16, bytes, nullptr, 0.5, 1); },
         OVRA_ERROR_DISCONNECTED},
        {"SetMemory", [&] { return ovra_IDevice_SetMemory(d, 0x0E8, 16, bytes, nullptr, 0.5, 1); },
         OVRA_ERROR_DISCONNECTED},
        {"SetIpConfiguration", [&] { return ovra_IDevice_SetIpConfiguration(d, 6); }, OVRA_ERROR_DISCONNECTED},
        {"SetUserDefinedName", [&] { return ovra_IDevice_SetUserDefinedName(d, "away"); }, OVRA_ERROR_DISCONNECTED},
    };
    const SCase connected[] = {
        {"missing node read", [&] { return ovra_IDevice_GetIntegerNodeValue(d, "NoSuchFeature", &number); },
         OVRA_ERROR_NO_SUCH_NODE},
        {"missing node write", [&] { return ovra_IDevice_SetIntegerNodeValue(d, "NoSuchFeature", 1); },
         OVRA_ERROR_NO_SUCH_NODE},
        {"missing command", [&] { return ovra_IDevice_CommandNodeExecute(d, "NoSuchCommand"); },
         OVRA_ERROR_NO_SUCH_NODE},
    };
    auto check = [&](const SCase& c) {
        api->GetLastError(true);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(api->GetLastError(false), c.reason) << c.name;
    };
    const size_t heard = CommandsHeard(*camera);
    for (const SCase& c : unconnected)
        check(c);
    EXPECT_EQ(CommandsHeard(*camera), heard) << "nothing is sent to a device that is not connected";
    ASSERT_TRUE(device->Connect()) << DescribeLog();
    for (const SCase& c : connected)
        check(c);
}

// Flags 0 ask for no acknowledge, which a camera needs before it answers a
// discovery: the search asks all the same.
TEST_F(CEventDeliveryTest, DiscoveryWithoutTheAcknowledgeFlagFindsTheCamera)
{
    bool listed = false;
    for (int pass = 0; pass < 10 && !listed; ++pass) {
        api->FindAllDevices(1.0, 0, ovra_DEVICE_TYPE(0));
        listed = api->GetDeviceByIp(kCameraIp).size() == 1;
    }
    EXPECT_TRUE(listed) << DescribeLog();
    const auto searches = Received(0x0002);
    EXPECT_TRUE(std::all_of(searches.begin(), searches.end(), [](const auto& bytes) { return (bytes[1] & 0x01) != 0; }))
        << "every discovery asks for an answer";
}

} // namespace
} // namespace ovra::test
