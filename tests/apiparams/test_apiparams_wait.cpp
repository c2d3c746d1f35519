// WaitForImage with the socket engine and images streamed by the simulated
// camera: an image already queued answers at once without the poll timer,
// an empty queue answers false after the time-out, and an image that arrives
// during the wait ends it, signalled by the engine with no poll timer. A
// disconnect, a lost camera and the stop of the API end a wait at once, with
// the reason in the last error.

#include "CameraApiFixture.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"
#include "stream/CImageEngines.h"

#include <atomic>
#include <future>
#include <tuple>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CWaitForImageTest : public CCameraApiTest
{
protected:
    // Small images, so that one is a handful of packets.
    SSimCameraConfig CameraConfig() const override { return WithSmallImages(CCameraApiTest::CameraConfig()); }

    void SetUp() override
    {
        CCameraApiTest::SetUp();
        if (HasFatalFailure())
            return;
        // The claim registers the camera with the socket engine; the stream
        // is pointed at the engine's socket on the host address.
        SetStreamHostAddress(api, kHostIp);
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_NO_FATAL_FAILURE(PointStreamAtEngine(api, device, kHostIp));
        camera->SetStreamFrameRate(0);
    }

    // Streams n images and waits until the engine has them all.
    void StreamImages(uint32_t n)
    {
        const uint32_t before = api.Facade().ImageEngines().GetPendingImagesCount(Concrete(device));
        ASSERT_TRUE(camera->StartStreaming(n));
        ASSERT_TRUE(camera->WaitStreamIdle(10s));
        ASSERT_TRUE(WaitFor(
            [&] { return api.Facade().ImageEngines().GetPendingImagesCount(Concrete(device)) >= before + n; }, 10s))
            << "images queued: " << api.Facade().ImageEngines().GetPendingImagesCount(Concrete(device)) << ", "
            << camera->StreamStats().lastError;
    }
};

TEST_F(CWaitForImageTest, QueuedImageAnswersAtOnceWithoutThePollTimer)
{
    StreamImages(1);
    const uint64_t starts = GetPollTimerStartCount(api);
    EXPECT_TRUE(device->WaitForImage(30.0));
    EXPECT_TRUE(api.Facade().ImageEngines().WaitForImage(Concrete(device), 0.0));
    EXPECT_EQ(GetPollTimerStartCount(api), starts) << "nobody had to wait";
    EXPECT_EQ(GetWaitingCount(api), 0u);
    EXPECT_FALSE(device->IsBufferEmpty());
}

TEST_F(CWaitForImageTest, EmptyQueueAnswersFalseAfterTheTimeOut)
{
    struct SCase
    {
        double timeout;
        const char* what;
    };
    const SCase cases[] = {
        {0.05, "a short time-out"},
        {0.0, "0: the default time-out"},
        {-1.0, "negative: no time at all"},
    };
    SetCommandTiming(api, kFastPeriod, 0.1); // the default time-out, shortened
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(device->WaitForImage(c.timeout));
        EXPECT_GE(
            std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(static_cast<int>(std::max(0.0, c.timeout == 0.0 ? 0.1 : c.timeout) * 1000)));
        EXPECT_EQ(GetWaitingCount(api), 0u) << "the waiter left the wait list";
    }
    EXPECT_TRUE(device->IsBufferEmpty());
}

TEST_F(CWaitForImageTest, ImageArrivingDuringTheWaitEndsIt)
{
    const uint64_t starts = GetPollTimerStartCount(api);
    auto waiter = std::async(std::launch::async, [&] { return device->WaitForImage(60.0); });
    ASSERT_TRUE(WaitFor([&] { return GetWaitingCount(api) == 1; }, 10s));
    ASSERT_TRUE(camera->StartStreaming(1));
    // Generous: the engine wakes the waiter as soon as the image is complete.
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(GetWaitingCount(api), 0u);
    EXPECT_GE(device->GetPendingImagesCount(), 1u);
    // The socket engine signals its waiters itself: the poll timer, whose
    // ticks wake two threads every 5 ms, is left alone.
    EXPECT_EQ(GetPollTimerStartCount(api), starts) << "a wait on the socket engine started the poll";
}

// The engine wakes the waiter as soon as the image is complete; the poll
// tick, a task of the worker, is not needed for it. Here the worker is kept
// busy so that no tick can run until the wait has ended.
TEST_F(CWaitForImageTest, ImageEndsTheWaitWhileTheWorkerCannotPoll)
{
    std::promise<void> release;
    auto busy = api.Facade().Worker().Push([held = release.get_future().share()] { held.wait(); });
    auto waiter = std::async(std::launch::async, [&] { return device->WaitForImage(60.0); });
    ASSERT_TRUE(WaitFor([&] { return GetWaitingCount(api) == 1; }, 10s));
    ASSERT_TRUE(camera->StartStreaming(1));
    const std::future_status ended = waiter.wait_for(30s);
    release.set_value();
    busy.wait();
    ASSERT_EQ(ended, std::future_status::ready) << "the wait lasted until the worker was free";
    EXPECT_TRUE(waiter.get());
}

TEST_F(CWaitForImageTest, SeveralWaitersOnOneCameraAllSeeTheImage)
{
    constexpr int kWaiters = 3;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return device->WaitForImage(60.0); }));
    ASSERT_TRUE(WaitFor([&] { return GetWaitingCount(api) == kWaiters; }, 10s));
    ASSERT_TRUE(camera->StartStreaming(1));
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(waiter.get());
    }
    EXPECT_EQ(GetWaitingCount(api), 0u);
}

TEST_F(CWaitForImageTest, CameraThatIsNotConnectedIsNotWaitedFor)
{
    ASSERT_TRUE(ApiDisconnect(api, device));
    const uint64_t starts = GetPollTimerStartCount(api);
    EXPECT_FALSE(device->WaitForImage(60.0));
    EXPECT_FALSE(api.Facade().ImageEngines().WaitForImage(nullptr, 60.0));
    EXPECT_EQ(GetPollTimerStartCount(api), starts);
}

// What ends a wait on a camera from which no image can come any more.
enum class EWaitEnd { Disconnect, CameraLost, ApiStop };

struct SWaitEndCase
{
    EWaitEnd cause;
    uint16_t reason;
    const char* what;
};

class CWaitEndTest : public CWaitForImageTest, public ::testing::WithParamInterface<SWaitEndCase>
{
protected:
    void Cause(EWaitEnd cause)
    {
        switch (cause) {
        case EWaitEnd::Disconnect: EXPECT_TRUE(ApiDisconnect(api, device)); break;
        case EWaitEnd::CameraLost:
            api->SetHeartbeatTime(0.125);
            camera->InjectFault(EFault::Drop, 100000);
            break;
        case EWaitEnd::ApiStop: api.Facade().StopThread(); break;
        }
    }
};

// The wait is twice as long as the time the test gives it to end: only the
// cause, never its deadline, can end it in time.
TEST_P(CWaitEndTest, EndsTheWaitAtOnceWithItsReason)
{
    const SWaitEndCase& c = GetParam();
    api->GetLastError(true);
    std::atomic<bool> causeDone{false};
    auto waiter = std::async(std::launch::async, [&] {
        const bool image = device->WaitForImage(60.0);
        return std::make_tuple(image, api->GetLastError(false), causeDone.load());
    });
    ASSERT_TRUE(WaitFor([&] { return GetWaitingCount(api) == 1; }, 10s));
    Cause(c.cause);
    causeDone = true;
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready) << "the wait went on after " << c.what;
    const auto [image, reason, endedAfterCause] = waiter.get();
    EXPECT_FALSE(image);
    EXPECT_EQ(reason, c.reason);
    if (c.cause == EWaitEnd::ApiStop) {
        EXPECT_FALSE(endedAfterCause) << "the stop returned before the waiter had left";
    }
    EXPECT_EQ(GetWaitingCount(api), 0u);
}

std::string CauseName(const ::testing::TestParamInfo<SWaitEndCase>& info)
{
    switch (info.param.cause) {
    case EWaitEnd::Disconnect: return "Disconnect";
    case EWaitEnd::CameraLost: return "CameraLost";
    case EWaitEnd::ApiStop: return "ApiStop";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Causes, CWaitEndTest,
                         ::testing::Values(SWaitEndCase{EWaitEnd::Disconnect, OVRA_ERROR_DISCONNECTED, "Disconnect"},
                                           SWaitEndCase{EWaitEnd::CameraLost, OVRA_ERROR_DEVICE_LOST, "a lost camera"},
                                           SWaitEndCase{EWaitEnd::ApiStop, OVRA_ERROR_API_EXITING, "the API's stop"}),
                         CauseName);

} // namespace
} // namespace ovra::test
