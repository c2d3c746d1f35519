// The cameras' worker threads without a camera: the calls of one camera run
// on one thread of their own, in the order they came; the GUI thread's
// events go on while it waits for one; a session's end runs the calls still
// queued before the thread is joined; a register-table style post delivers
// its answer on the GUI thread, and never to a receiver that has ended.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CCameraWorker.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

// A device of a made-up handle: the worker only keys on the handle.
IDevice MadeUpDevice(uintptr_t handle)
{
    IDevice device;
    device.SetHandle(reinterpret_cast<void*>(handle));
    return device;
}

class CameraWorker : public ::testing::Test
{
protected:
    void SetUp() override { test::TestApp(); }
    void TearDown() override
    {
        for (const IDevice& device : devices)
            CCameraWorker::End(device).reset();
    }
    IDevice Device(uintptr_t handle)
    {
        devices.push_back(MadeUpDevice(handle));
        return devices.back();
    }

    std::vector<IDevice> devices;
};

TEST_F(CameraWorker, ACamerasCallsRunInOrderOnOneThreadOfTheirOwn)
{
    const IDevice camera = Device(0x1000);
    const IDevice other = Device(0x2000);
    std::vector<int> order;
    std::thread::id first, second, elsewhere;
    CallCamera(camera, [&] { first = std::this_thread::get_id(); order.push_back(1); });
    CallCamera(camera, [&] { second = std::this_thread::get_id(); order.push_back(2); });
    CallCamera(other, [&] { elsewhere = std::this_thread::get_id(); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_NE(elsewhere, first) << "each camera has a worker of its own";
    EXPECT_EQ(CCameraWorker::Waiting(), 0);

    // No camera: at once, on this thread.
    std::thread::id inline_;
    CallCamera(IDevice(), [&] { inline_ = std::this_thread::get_id(); });
    EXPECT_EQ(inline_, std::this_thread::get_id());
}

// A call held by the camera, and a call asked for by a timer of the GUI
// thread meanwhile: the GUI thread's events run during the wait, the later
// call runs after the held one, and the count of waiting callers says so.
TEST_F(CameraWorker, TheGuiThreadRunsOnWhileACallIsHeldAndLaterCallsQueueBehindIt)
{
    const IDevice camera = Device(0x3000);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<int> order;
    int waitingSeen = 0;
    QTimer::singleShot(20, [&] {
        waitingSeen = CCameraWorker::Waiting();
        // Let the held call go only after this one is queued behind it.
        QTimer::singleShot(20, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            released.notify_all();
        });
        CallCamera(camera, [&] { order.push_back(2); });
    });
    CallCamera(camera, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(released.wait_for(lock, 30s, [&] { return release; }));
        order.push_back(1);
    });
    EXPECT_EQ(waitingSeen, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(CCameraWorker::Waiting(), 0);
}

TEST_F(CameraWorker, TheEndOfASessionRunsTheQueuedCallsThenJoins)
{
    const IDevice camera = Device(0x4000);
    std::shared_ptr<CCameraWorker> worker = CCameraWorker::Of(camera);
    std::atomic<int> ran{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    worker->Post([open] { open.wait(); });
    for (int i = 0; i < 5; ++i)
        worker->Post([&ran] { ++ran; });
    EXPECT_EQ(CCameraWorker::End(camera), worker);
    EXPECT_EQ(CCameraWorker::End(camera), nullptr);
    EXPECT_NE(CCameraWorker::Of(camera), worker) << "the next call starts a new session";
    gate.set_value();
    worker.reset();  // joins
    EXPECT_EQ(ran.load(), 5);
}

TEST_F(CameraWorker, APostAnswersOnTheGuiThreadOnlyWhileItsReceiverLives)
{
    const IDevice camera = Device(0x5000);
    std::thread::id calledOn, answeredOn;
    bool answered = false;
    {
        QObject receiver;
        PostToCamera(
            camera, &receiver, [&] { calledOn = std::this_thread::get_id(); },
            [&] {
                answeredOn = std::this_thread::get_id();
                answered = true;
            });
        ASSERT_TRUE(test::ProcessUntil([&] { return answered; }, 10s));
    }
    EXPECT_NE(calledOn, std::this_thread::get_id());
    EXPECT_EQ(answeredOn, std::this_thread::get_id());

    // A receiver that ends before the answer comes gets none: the call
    // waits until the receiver is gone.
    bool late = false;
    std::promise<void> gone;
    std::shared_future<void> receiverGone = gone.get_future().share();
    {
        QObject receiver;
        PostToCamera(camera, &receiver, [receiverGone] { receiverGone.wait(); }, [&] { late = true; });
    }
    gone.set_value();
    CallCamera(camera, [] {});  // the answer was handed over before this call ran
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

} // namespace
} // namespace ovra
