// Events reach the application's handler with no lock of the library held: a
// handler may wait for a lock of the application that another of its threads
// holds across a library call. Camera calls made inside a handler are refused
// and say so, and a discovery always asks the cameras for an answer.
#include "CameraApiFixture.h"

#include <algorithm>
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
            api->GetRegister(device, kGvcpCapabilityRegister, &value, nullptr, 0.5, 1);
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
    ASSERT_TRUE(api->Disconnect(device));
    CLockingHandler& handler = Install<CLockingHandler>(GetParam(), appLock);
    {
        CLockHoldingCaller caller(appLock, [this] { api->FindDevice(kCameraIp, 0.3); });
        for (int cycle = 0; cycle < kCycles && !handler.deadlocked.load(); ++cycle) {
            ASSERT_TRUE(api->Connect(device)) << "cycle " << cycle << DescribeLog();
            ASSERT_TRUE(api->Disconnect(device)) << "cycle " << cycle << DescribeLog();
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
    explicit CReconnectingHandler(COpticoreAPI& api) : m_api(api) {}
    void OnDisconnect(IDevice* device) override
    {
        m_api.GetLastError(true);
        connected.store(static_cast<CDevice*>(device)->Connect());
        lastError.store(m_api.GetLastError(false));
        CEventRecorder::OnDisconnect(device);
    }
    std::atomic<bool> connected{true};
    std::atomic<uint16_t> lastError{0};

private:
    COpticoreAPI& m_api;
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
    CDisconnectingHandler(COpticoreAPI& api, bool inLog) : m_api(api), m_inLog(inLog) {}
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
        static_cast<CDevice*>(device)->Disconnect();
        stillConnected.store(device->IsConnected());
        lastError.store(m_api.GetLastError(false));
    }
    COpticoreAPI& m_api;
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
