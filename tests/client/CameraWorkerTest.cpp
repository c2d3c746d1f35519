// The cameras' worker threads without a camera: the calls of one camera run
// on one thread of their own, in the order they came; asking returns at once,
// without running any event of the GUI thread, and the answer comes later on
// the GUI thread while the widget that asked takes no input; a session's end
// runs the calls still queued before the thread is joined; an answer never
// reaches a receiver that has ended.
#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>
#include <QTimer>

#include <algorithm>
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
    QObject receiver;
    std::vector<int> order, answers;
    std::thread::id first, second, elsewhere;
    AskCamera(
        receiver, camera,
        [&] {
            first = std::this_thread::get_id();
            order.push_back(1);
        },
        [&] { answers.push_back(1); });
    AskCamera(
        receiver, camera,
        [&] {
            second = std::this_thread::get_id();
            order.push_back(2);
        },
        [&] { answers.push_back(2); });
    AskCamera(
        receiver, other, [&] { elsewhere = std::this_thread::get_id(); }, [&] { answers.push_back(3); });
    ASSERT_TRUE(test::ProcessUntil([&] { return answers.size() == 3; }, 10s));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_LT(std::find(answers.begin(), answers.end(), 1), std::find(answers.begin(), answers.end(), 2));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_NE(elsewhere, first) << "each camera has a worker of its own";
    EXPECT_EQ(CCameraWorker::Outstanding(), 0);

    // No camera: the call at once, on this thread; the answer still later.
    std::thread::id inline_;
    bool answered = false;
    AskCamera(
        receiver, IDevice(), [&] { inline_ = std::this_thread::get_id(); }, [&] { answered = true; });
    EXPECT_EQ(inline_, std::this_thread::get_id());
    EXPECT_FALSE(answered);
    ASSERT_TRUE(test::ProcessUntil([&] { return answered; }, 10s));
}

// A call the camera holds: asking returns at once and runs none of the GUI
// thread's events meanwhile (no event loop of its own), the widget that
// asked takes no input until its last answer is in, and a later call runs
// after the held one.
TEST_F(CameraWorker, AskingReturnsAtOnceWithoutRunningEventsAndTheAnswerComesLater)
{
    const IDevice camera = Device(0x3000);
    std::promise<void> gate, secondGate;
    std::shared_future<void> open = gate.get_future().share();
    std::shared_future<void> secondOpen = secondGate.get_future().share();
    // A GUI event that is due while the call is held: an event loop inside
    // the ask would run it.
    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    QWidget asker;
    std::vector<int> order, answers;
    AskCameraFrom(
        asker, camera,
        [&, open] {
            open.wait();
            order.push_back(1);
        },
        [&] { answers.push_back(1); });
    AskCameraFrom(
        asker, camera,
        [&, secondOpen] {
            secondOpen.wait();
            order.push_back(2);
        },
        [&] { answers.push_back(2); });
    EXPECT_FALSE(eventRan) << "an event ran inside the ask";
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(asker.isEnabled());
    EXPECT_EQ(CCameraWorker::Outstanding(), 2);

    gate.set_value();
    ASSERT_TRUE(test::ProcessUntil([&] { return answers.size() == 1; }, 10s));
    EXPECT_FALSE(asker.isEnabled()) << "the second answer is still out";
    secondGate.set_value();
    ASSERT_TRUE(test::ProcessUntil([&] { return answers.size() == 2; }, 10s));
    EXPECT_TRUE(asker.isEnabled());
    EXPECT_TRUE(eventRan);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(answers, (std::vector<int>{1, 2}));
    EXPECT_EQ(CCameraWorker::Outstanding(), 0);
}

// A widget deleted while its call is held: its answer is dropped and the
// count of outstanding questions still comes back to none.
TEST_F(CameraWorker, TheAnswerOfAWidgetThatEndedIsDropped)
{
    const IDevice camera = Device(0x3800);
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    bool answered = false;
    {
        QWidget asker;
        AskCameraFrom(
            asker, camera, [open] { open.wait(); }, [&] { answered = true; });
    }
    gate.set_value();
    QObject receiver;
    bool behind = false;
    AskCamera(
        receiver, camera, [] {}, [&] { behind = true; });
    ASSERT_TRUE(test::ProcessUntil([&] { return behind; }, 10s));
    EXPECT_FALSE(answered);
    EXPECT_EQ(CCameraWorker::Outstanding(), 0);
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
    worker.reset(); // joins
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
        PostToCamera(
            camera, &receiver, [receiverGone] { receiverGone.wait(); }, [&] { late = true; });
    }
    gone.set_value();
    // The answer was handed over before the one of this later call.
    QObject receiver;
    bool behind = false;
    PostToCamera(
        camera, &receiver, [] {}, [&] { behind = true; });
    ASSERT_TRUE(test::ProcessUntil([&] { return behind; }, 10s));
    EXPECT_FALSE(late);
}

} // namespace
} // namespace ovra
