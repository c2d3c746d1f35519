// The safety rules of the queued-operation pattern: a queued operation from
// the worker thread is refused at once, an attempt whose task throws still
// ends, a stop ends the attempt a caller waits for, and outputs of an attempt
// that ended reach nobody.

#include "ApiTestFixture.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"
#include "CTimer.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// On connect, tries a queued operation from inside the handler, on the
// worker thread.
class CReentrantHandler : public CEventRecorder
{
public:
    explicit CReentrantHandler(COpticoreAPI* api) : m_api(api) {}

    void OnConnect(IDevice* device) override
    {
        CEventRecorder::OnConnect(device);
        uint32_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        innerResult = m_api->GetRegister(Concrete(device), 0x0938, &value, nullptr, 0.0, 1);
        innerDuration = std::chrono::steady_clock::now() - start;
        innerCalled = true;
    }

    std::atomic<bool> innerCalled{false};
    bool innerResult = true;
    std::chrono::steady_clock::duration innerDuration{};

private:
    COpticoreAPI* m_api;
};

TEST_F(CApiTest, QueuedOperationFromAHandlerOnTheWorkerIsRefusedAtOnce)
{
    CReentrantHandler handler(&api.Facade());
    api->RegisterCallback(&handler);
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << "the handler must not deadlock the connect; " << connectFailure;
    ASSERT_TRUE(handler.innerCalled);
    EXPECT_FALSE(handler.innerResult);
    EXPECT_LT(handler.innerDuration, 100ms);
    // The connect logs its own steps besides: one line names the refusal.
    std::vector<std::string> texts;
    for (const _EventMessage& log : handler.Logs())
        texts.push_back(log.text);
    const auto refusals = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("GetRegister") != std::string::npos;
    });
    EXPECT_EQ(refusals, 1) << ::testing::PrintToString(texts);
    api->UnregisterCallback();
}

// A handler that throws from its events.
class CThrowingHandler : public CEventRecorder
{
public:
    void OnConnect(IDevice*) override { throw std::runtime_error("handler fault"); }
    void OnLog(IDevice*, _EventMessage*) override { throw std::runtime_error("handler fault"); }
};

TEST_F(CApiTest, ThrowingHandlerNeitherHoldsUpNorEndsTheWorker)
{
    CThrowingHandler handler;
    api->RegisterCallback(&handler);
    const auto start = std::chrono::steady_clock::now();
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the claim's attempt must complete at once";
    camera->InjectFault(EFault::ErrorStatus, 1, 0x8004);
    EXPECT_FALSE(
        api.Facade().SetRegister(Concrete(device), 0x0D08, 1, nullptr, kFastPeriod, 1)); // logs through the handler
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0938, &value, nullptr, 0.0, 1));
    api->UnregisterCallback();
}

TEST_F(CApiTest, AttemptOfAnUnusableDeviceTypeEndsWithFailure)
{
    ASSERT_NE(FindCamera(), nullptr);
    uint8_t announcement[256] = {};
    announcement[44] = 10; // an address no one answers from
    IDevice* odd = AddDevice(api, announcement, sizeof(announcement), ovra_DEVICE_TYPE_UNKNOWN, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ApiConnect(api, odd));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(odd->IsConnected());
}

TEST_F(CApiTest, StopEndsTheAttemptACallerWaitsFor)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    SetCommandTiming(api, 10.0, 30.0); // an attempt would last 10 s
    camera->InjectFault(EFault::Drop, 1000);
    auto call = std::async(std::launch::async, [&] {
        uint32_t value = 0;
        return api.Facade().GetRegister(Concrete(device), 0x0938, &value, nullptr, 0.0, 1);
    });
    ASSERT_TRUE(camera->Transcript().WaitForReceived(0x0080, 1, 2s));
    const auto start = std::chrono::steady_clock::now();
    api.Facade().StopThread();
    ASSERT_EQ(call.wait_for(2s), std::future_status::ready) << "the waiting caller was not released";
    EXPECT_FALSE(call.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(CApiTest, LateAnswerAfterATimeOutNeverReachesTheCaller)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    ASSERT_TRUE(camera->SetRegister(0x0D08, 0xAAAA5555u));
    // The answer arrives well after the only attempt has timed out.
    camera->InjectFault(EFault::Delay, 1, uint32_t(1750 * kFastPeriod));
    uint32_t value = 7;
    _GEV_STATUS status = GEV_STATUS_BUSY;
    EXPECT_FALSE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, kFastPeriod, 1));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(status, GEV_STATUS_BUSY);
    ASSERT_TRUE(camera->Transcript().WaitForSent(0x0081, 1, 2s));
    // Give the late answer a command to disturb: it must not.
    uint32_t next = 0;
    ASSERT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &next, &status, 0.0, 1));
    EXPECT_EQ(next, 0xAAAA5555u);
    EXPECT_EQ(value, 7u);
}

TEST_F(CApiTest, HostileDatagramsLeaveTheWorkerServing)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    const uint16_t port = api.Facade().GetDiagnostics().gvcpLocalPort;
    ASSERT_NE(port, 0);
    // Straight at the API's socket, from the camera's port: too long, too
    // short, a bare header claiming a long payload, an empty datagram.
    std::vector<uint8_t> header = {0x00, 0x00, 0x00, 0x81, 0x02, 0x00, 0x00, 0x01};
    camera->SendRaw(kHostIp, port, std::vector<uint8_t>(2000, 0xA5));
    camera->SendRaw(kHostIp, port, {0x00, 0x00, 0x00});
    camera->SendRaw(kHostIp, port, header);
    camera->SendRaw(kHostIp, port, {});
    ASSERT_TRUE(camera->Transcript().WaitFor(
        [](const std::vector<SDatagram>& all) {
            size_t sent = 0;
            for (const auto& d : all)
                sent += d.direction == SDatagram::EDirection::Sent && d.remotePort != 3956 ? 1 : 0;
            return sent >= 4;
        },
        2s));
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0938, &value, nullptr, 0.0, 1));
    EXPECT_EQ(value, camera->GetRegister(0x0938).value_or(0));
}

TEST_F(CApiTest, AnsweredCommandsGiveTheirTimersBack)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    SetCommandTiming(api, 1.0, 3.0); // each command would hold its timer for a second
    for (int i = 0; i < 300; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0938, &value, nullptr, 0.0, 1));
    }
    EXPECT_EQ(api.Facade().GetDiagnostics().armedCommandTimers, 0u);
    EXPECT_LE(api.Facade().GetDiagnostics().commandTimers, 3u) << "timers must be reused, not piled up";
}

TEST_F(CApiTest, MissingCameraFailsAfterItsAttemptsAndStaysOffTheNetwork)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    camera->Transcript().Clear();
    camera->InjectFault(EFault::Drop, 1000);
    EXPECT_FALSE(api->FindDevice(kCameraIp, 0.0));
    EXPECT_EQ(Received(0x0002).size(), 3u);
    EXPECT_FALSE(device->IsOnNetwork());
    camera->ClearFaults();
    EXPECT_TRUE(api->FindDevice(kCameraIp, 0.0));
    EXPECT_TRUE(device->IsOnNetwork());
    EXPECT_EQ(api->GetAllDevices().size(), 1u) << "found again by its MAC, not listed twice";
}

TEST_F(CApiTest, WorkerOutlivesATaskThatThrows)
{
    std::atomic<bool> ran{false};
    ASSERT_TRUE(api.Facade().TryPush([] { throw std::runtime_error("task fault"); }));
    auto failed = api.Facade().Worker().Push([]() -> int { throw std::logic_error("kept in the future"); });
    ASSERT_TRUE(api.Facade().TryPush([&ran] { ran = true; }));
    EXPECT_THROW(failed.get(), std::logic_error);
    EXPECT_NE(FindCamera(), nullptr);
    EXPECT_TRUE(ran);
}

// Failures caught on library threads become error events on the registered
// handler's OnLog, raised on the worker: a task of the worker itself, and a
// timer that carries the API's fault handler the way the API's own timers and
// sockets do (theirs only queue tasks and cannot be made to throw from here).
TEST_F(CApiTest, FailuresCaughtOnLibraryThreadsReachOnLog)
{
    CTimer timer;
    timer.SetSingleShot(true);
    timer.TimeoutSignal().connect([] { throw std::runtime_error("timer slot fault"); });
    timer.SetFaultHandler(api.Facade().MakeFaultHandler("test timer"));
    timer.StartTimer(0);
    ASSERT_TRUE(api.Facade().TryPush([] { throw std::runtime_error("task fault"); }));

    std::vector<_EventMessage> logs;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((logs = events.Logs()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(logs.size(), 2u);
    std::vector<std::string> texts;
    for (const _EventMessage& log : logs) {
        EXPECT_EQ(log.type, 2) << "an error";
        EXPECT_EQ(log.priority, 1);
        texts.push_back(log.text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "OpticoreAPI: camera API worker: task threw: task fault",
                         "OpticoreAPI: test timer: run ended by an exception: timer slot fault",
                     }));
}

TEST_F(CApiTest, LastErrorAndPlainGetters)
{
    EXPECT_EQ(api->GetLastError(false), 0);
    api.Facade().LastError().Set(9);
    api.Facade().LastError().Set(0); // 0 leaves the stored code
    EXPECT_EQ(api->GetLastError(false), 9);
    EXPECT_EQ(api->GetLastError(true), 9);
    EXPECT_EQ(api->GetLastError(false), 0);
    EXPECT_EQ(api->GetAPIVersion(), "3.4.2.0");
    EXPECT_FALSE(api->IsUsingKernelDriver()) << "no filter driver node here: the socket engine streams";
    EXPECT_EQ(api->GetFrameBufferCount(), 10u);
    // The fixture turns the heartbeat off; a fresh object has the default.
    COpticoreAPI fresh;
    EXPECT_DOUBLE_EQ(fresh.GetHeartbeatTime(), 1.0);
}

TEST_F(CApiTest, HeartbeatTimeIsBoundedAndWrittenToConnectedCameras)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    api->SetHeartbeatTime(0.05);
    EXPECT_DOUBLE_EQ(api->GetHeartbeatTime(), 0.125);
    EXPECT_EQ(camera->GetRegister(0x0938), 500u);
    api->SetHeartbeatTime(2.5);
    EXPECT_DOUBLE_EQ(api->GetHeartbeatTime(), 2.5);
    EXPECT_EQ(camera->GetRegister(0x0938), 10000u);
}

// Period changes in quick succession: each Stop may meet a start the timer
// thread has not picked up yet, which the Stop leaves alone. No change may
// then wait for the timer to go idle, for that run is periodic.
TEST_F(CApiTest, HeartbeatPeriodChangesInQuickSuccessionNeverHang)
{
    auto changes = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2000; ++i)
            api->SetHeartbeatTime(i % 2 == 0 ? 3600.0 : 2.5);
    });
    ASSERT_EQ(changes.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a period change waits for a timer run that nothing ends";
    EXPECT_DOUBLE_EQ(api->GetHeartbeatTime(), 2.5);
}

} // namespace
} // namespace ovra::test
