// Library events into Qt signals, the wrappers' handle rules, and the
// pacing thread's handshake.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <thread>

#include "CCallbackHandler.h"
#include "CUpdateTimer.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

// A handler registered for a made-up camera-API handle, without the library:
// the trampoline is what is under test.
class EventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler is entered under kApi inside the lock, which ends with SetUp, so the mutex
        // is free again before a test raises its first event.
        test::TestApp();
        std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
        s_callbackLookup.handlers[kApi] = handler.GetHandler();
    }
    void TearDown() override
    {
        // The lookup outlives the fixture while handler does not. Without the erase, an entry for
        // a destroyed handler would stay behind for the next test that uses kApi.
        std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
        s_callbackLookup.handlers.erase(kApi);
    }

    static void Raise(void* api, uint32_t type, const char* text, int64_t timestamp = 0)
    {
        // The 2 and the 1 come back as the message's priority and type. The event type travels
        // separately as the third argument below, and info lives only until this call returns.
        _OVRA_CALLbackInfo info{2, timestamp, 1, 0, text};
        CallbackEvent_Function(api, kDevice, type, &info);
    }

    static inline void* const kApi = reinterpret_cast<void*>(0x1000);
    static inline void* const kDevice = reinterpret_cast<void*>(0x2000);
    CCallbackHandler handler;
};

TEST_F(EventsTest, DispatchesByTypeAndIgnoresUnknownCameraApis)
{
    QSignalSpy connects(&handler, &CCallbackHandler::Connect);
    QSignalSpy disconnects(&handler, &CCallbackHandler::Disconnect);
    QSignalSpy logs(&handler, &CCallbackHandler::Log);
    QSignalSpy drops(&handler, &CCallbackHandler::U3VDeviceDropped);

    // No handler is registered for this key, so the event must vanish. Summing the four counts
    // shows that no signal fired at all.
    Raise(reinterpret_cast<void*>(0x9999), OVRA_EVENT_CONNECT, "x");
    EXPECT_EQ(connects.count() + disconnects.count() + logs.count() + drops.count(), 0);

    Raise(kApi, OVRA_EVENT_CONNECT, nullptr);
    Raise(kApi, OVRA_EVENT_DISCONNECT, nullptr);
    // The log message below reports type 1, taken from the info struct, and not this 7, which only
    // selects the signal.
    Raise(kApi, 7, "seven");
    // Beyond 2038: the full time_t arrives.
    Raise(kApi, OVRA_EVENT_U3V_DEVICE_DROPPED, "ab12", 4102444800LL);
    ASSERT_EQ(connects.count(), 1);
    EXPECT_EQ(connects.front().front().value<IDevice>().GetHandle(), kDevice);
    EXPECT_EQ(disconnects.count(), 1);
    ASSERT_EQ(logs.count(), 1);
    const auto log = logs.front().at(1).value<EventMessage>();
    EXPECT_EQ(log.text, "seven");
    EXPECT_EQ(log.priority, 2);
    EXPECT_EQ(log.type, 1);
    ASSERT_EQ(drops.count(), 1);
    const auto drop = drops.front().at(1).value<EventMessage>();
    EXPECT_EQ(drop.text, "ab12");
    // The value is above 2147483647, so a detour through a signed 32-bit integer would change it.
    EXPECT_EQ(drop.timestamp, std::time_t(4102444800LL));
}

// An event raised on another thread reaches a GUI-thread receiver queued,
// only when the event loop runs, with its own copy of the text.
TEST_F(EventsTest, EventsFromLibraryThreadsArriveQueuedWithTheirOwnText)
{
    // The receiver belongs to the test's thread, so an emit on another thread is queued to it. The
    // lambda then runs on the test's thread, and texts needs no lock.
    QObject receiver;
    std::vector<std::string> texts;
    QObject::connect(&handler, &CCallbackHandler::Log, &receiver,
                     [&](IDevice, EventMessage message) { texts.push_back(message.text); });
    std::thread library([] {
        char text[] = "from the library";
        Raise(kApi, OVRA_EVENT_LOG, text);
        std::memset(text, 'x', sizeof(text) - 1); // the library reuses its buffer
    });
    // After the join the event has certainly been raised, so an empty list proves that it is
    // waiting in the queue and not merely late.
    library.join();
    EXPECT_TRUE(texts.empty());
    ASSERT_TRUE(test::ProcessUntil([&] { return !texts.empty(); }, 2000ms));
    EXPECT_EQ(texts.front(), "from the library");
}

TEST(Wrappers, ListsTakeTheReturnedCountAndNullHandlesAreNeutral)
{
    // The vector starts longer than the result, so the three surplus entries must go as well.
    std::vector<TInterfaceBase<INodeInterface, void*>> nodes(5);
    void* list[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)};
    CopyHandles(list, 2, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].GetHandle(), list[1]);
    std::vector<std::string> texts(3, "old");
    // A null list with a count of 4 must not be read. It empties the vector, and the old texts do
    // not survive.
    CopyTexts(nullptr, 4, texts);
    EXPECT_TRUE(texts.empty());

    const TInterfaceBase<INodeInterface, void*> none;
    EXPECT_TRUE(none.IsAvailable());
    EXPECT_TRUE(none.IsImplemented());
    EXPECT_FALSE(none.IsReadable());
    EXPECT_FALSE(none.IsWritable());

    const IDevice noDevice;
    TInterfaceBase<IImageInfoInterface, void*> image(reinterpret_cast<void*>(0));
    EXPECT_FALSE(noDevice.GetImageInfo(&image));
    EXPECT_EQ(image.GetHandle(), nullptr);
    EXPECT_EQ(image.GetBitmapHandle(), nullptr);

    EXPECT_TRUE(IDevice(list[0]) < IDevice(list[1]));
    EXPECT_TRUE(IDevice(list[0]) == IDevice(list[0]));
}

TEST(Wrappers, VisibilityLevels)
{
    // A visibility passes when it is not above the level, equality included. UNDEFINED fails even
    // at the highest level listed here.
    const struct
    {
        ovra_VISIBILITY visibility, level;
        bool visible;
    } cases[] = {
        {ovra_VISIBILITY_EXPERT, ovra_VISIBILITY_BEGINNER, false},
        {ovra_VISIBILITY_BEGINNER, ovra_VISIBILITY_GURU, true},
        {ovra_VISIBILITY_GURU, ovra_VISIBILITY_GURU, true},
        {ovra_VISIBILITY_UNDEFINED, ovra_VISIBILITY_GURU, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVisible(c.visibility, c.level), c.visible) << c.visibility << " at " << c.level;
}

TEST(UpdateTimer, RaisesTheNextTimeoutOnlyAfterContinue)
{
    test::TestApp();
    CUpdateTimer timer;
    // Written on the pacing thread and read on this one, hence atomic.
    std::atomic<int> raised{0};
    QObject::connect(&timer, &CUpdateTimer::timeout, [&] { ++raised; }); // direct: counts on the pacing thread
    // A period of 0 is raised to 1, which makes the 20 ms below twenty periods.
    timer.StartTimer(0);
    EXPECT_EQ(timer.Period(), 1u);
    ASSERT_TRUE(test::ProcessUntil([&] { return raised == 1; }, 2000ms));
    // Twenty periods without Continue: still one.
    const auto until = std::chrono::steady_clock::now() + 20ms;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(raised, 1);
    timer.Continue();
    ASSERT_TRUE(test::ProcessUntil([&] { return raised == 2; }, 2000ms));
    // The second timeout has had no Continue, so the thread must also be able to end from that
    // state. It has to be finished before raised, which the lambda captures by reference, goes out
    // of scope.
    timer.StopTimer();
    EXPECT_TRUE(timer.wait(2000));
}

} // namespace
} // namespace ovra
