// CEventDispatcher's routing at its own level: where an event raised in each
// situation reaches the handler. A call's own events (raised inside its
// CEventScope, or routed to its batch by the worker) come on the calling
// thread when the outermost scope ends; the library's own go to the event
// thread; with no event thread (not started, stopped) and no call to take
// them they come at once on the raising thread. Each case runs on threads of
// its own, since a thread marked as the library's stays marked.

#include "api/CEventDispatcher.h"
#include "api/ICallbackEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// What the handler saw of one log event.
struct SDelivery
{
    std::string text;
    std::thread::id thread;
    bool eventThread = false;
    bool inCallback = false;
};

class CRecorder final : public ICallbackEvent
{
public:
    void OnConnect(IDevice*) override { Record("connect"); }
    void OnDisconnect(IDevice*) override { Record("disconnect"); }
    void OnLog(IDevice*, _EventMessage* message) override
    {
        Record(message->text);
        // A log raised inside the handler's own OnLog is dropped.
        if (dispatcher != nullptr && message->text == "test: log from a log")
            nestedLogAccepted = dispatcher->RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "again", "test"));
    }
    void OnU3VDeviceDropped(IDevice*, const std::string& serial) override { Record("dropped " + serial); }

    std::vector<SDelivery> Deliveries() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_deliveries;
    }
    bool WaitForCount(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 30s, [&] { return m_deliveries.size() >= count; });
    }

    CEventDispatcher* dispatcher = nullptr;
    bool nestedLogAccepted = false;

private:
    void Record(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_deliveries.push_back(
                {text, std::this_thread::get_id(), CEventDispatcher::IsEventThread(), CEventDispatcher::InCallback()});
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<SDelivery> m_deliveries;
};

// Who raises the event.
enum class ERaiser {
    CallInScope,           // an application call, inside its CEventScope
    NoCall,                // an application thread outside any call
    LibraryThread,         // a thread of the library (its scopes are inert)
    RoutedToCall,          // the worker, routed to a call that is still running
    RoutedToEndedCall,     // the worker, routed to a call that has returned
    RoutedToNothingInCall, // a null route inside a call: as if none were set
};
enum class EDispatcher { Running, NotStarted, Stopped };
// Where the event must arrive.
enum class EWhere {
    CallerAtScopeEnd, // on the calling thread, after the raise, when its scope ends
    EventThread,      // on the dispatcher's thread
    AtOnce,           // on the raising thread, before the raise returns
};

struct SCase
{
    const char* name;
    ERaiser raiser;
    EDispatcher dispatcher;
    EWhere where;
};

// The raise as the case makes it; `raising` is the thread that raises,
// `caller` the application thread whose scope surrounds it (if any), and
// `countAtRaise` how many deliveries there were right after the raise.
struct SRun
{
    std::thread::id raising;
    std::thread::id caller;
    std::size_t countAtRaise = 0;
};

void Raise(CEventDispatcher& dispatcher)
{
    ASSERT_TRUE(dispatcher.RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "event", "test")));
}

// Raises on a library thread routed to `batch`, and waits for it.
void RaiseRouted(CEventDispatcher& dispatcher, const CRecorder& recorder, std::shared_ptr<CEventBatch> batch, SRun& run)
{
    std::thread worker([&] {
        CEventDispatcher::MarkLibraryThread();
        const CEventRoute route(batch);
        run.raising = std::this_thread::get_id();
        Raise(dispatcher);
        run.countAtRaise = recorder.Deliveries().size();
    });
    worker.join();
}

SRun RunCase(const SCase& c, CEventDispatcher& dispatcher, const CRecorder& recorder)
{
    SRun run;
    std::thread application([&] {
        run.caller = std::this_thread::get_id();
        switch (c.raiser) {
        case ERaiser::CallInScope: {
            const CEventScope call;
            run.raising = run.caller;
            Raise(dispatcher);
            run.countAtRaise = recorder.Deliveries().size();
            break;
        }
        case ERaiser::NoCall:
            run.raising = run.caller;
            Raise(dispatcher);
            run.countAtRaise = recorder.Deliveries().size();
            break;
        case ERaiser::LibraryThread: {
            CEventDispatcher::MarkLibraryThread();
            const CEventScope inert;
            run.raising = run.caller;
            Raise(dispatcher);
            run.countAtRaise = recorder.Deliveries().size();
            break;
        }
        case ERaiser::RoutedToCall: {
            const CEventScope call;
            RaiseRouted(dispatcher, recorder, CEventDispatcher::CallerBatch(), run);
            break;
        }
        case ERaiser::RoutedToEndedCall: {
            std::shared_ptr<CEventBatch> batch;
            {
                const CEventScope call;
                batch = CEventDispatcher::CallerBatch();
            }
            RaiseRouted(dispatcher, recorder, batch, run);
            break;
        }
        case ERaiser::RoutedToNothingInCall: {
            const CEventScope call;
            const CEventRoute none(nullptr);
            run.raising = run.caller;
            Raise(dispatcher);
            run.countAtRaise = recorder.Deliveries().size();
            break;
        }
        }
    });
    application.join();
    return run;
}

class CEventRoutingTest : public ::testing::TestWithParam<SCase>
{
};

TEST_P(CEventRoutingTest, ReachesTheHandlerWhereItsRaiserBelongs)
{
    const SCase& c = GetParam();
    CRecorder recorder;
    CEventDispatcher dispatcher;
    if (c.dispatcher != EDispatcher::NotStarted)
        dispatcher.Start();
    if (c.dispatcher == EDispatcher::Stopped)
        dispatcher.Stop(); // forgets the handler: it is set after
    dispatcher.SetHandler(&recorder);

    const SRun run = RunCase(c, dispatcher, recorder);
    ASSERT_TRUE(recorder.WaitForCount(1)) << "never delivered";
    dispatcher.Stop();
    const std::vector<SDelivery> deliveries = recorder.Deliveries();
    ASSERT_EQ(deliveries.size(), 1u) << "delivered more than once";
    const SDelivery& delivery = deliveries.front();
    EXPECT_EQ(delivery.text, "test: event");
    EXPECT_TRUE(delivery.inCallback);
    switch (c.where) {
    case EWhere::CallerAtScopeEnd:
        EXPECT_EQ(run.countAtRaise, 0u) << "delivered while the call still ran";
        EXPECT_EQ(delivery.thread, run.caller);
        EXPECT_FALSE(delivery.eventThread);
        break;
    case EWhere::EventThread:
        EXPECT_NE(delivery.thread, run.raising);
        EXPECT_NE(delivery.thread, run.caller);
        EXPECT_TRUE(delivery.eventThread);
        break;
    case EWhere::AtOnce:
        EXPECT_EQ(run.countAtRaise, 1u) << "not delivered before the raise returned";
        EXPECT_EQ(delivery.thread, run.raising);
        EXPECT_FALSE(delivery.eventThread);
        break;
    }
}

// clang-format off
const SCase kCases[] = {
    {"CallRunning",              ERaiser::CallInScope,           EDispatcher::Running,    EWhere::CallerAtScopeEnd},
    {"CallNotStarted",           ERaiser::CallInScope,           EDispatcher::NotStarted, EWhere::CallerAtScopeEnd},
    {"NoCallRunning",            ERaiser::NoCall,                EDispatcher::Running,    EWhere::EventThread},
    {"NoCallNotStarted",         ERaiser::NoCall,                EDispatcher::NotStarted, EWhere::AtOnce},
    {"NoCallStopped",            ERaiser::NoCall,                EDispatcher::Stopped,    EWhere::AtOnce},
    {"LibraryRunning",           ERaiser::LibraryThread,         EDispatcher::Running,    EWhere::EventThread},
    {"LibraryStopped",           ERaiser::LibraryThread,         EDispatcher::Stopped,    EWhere::AtOnce},
    {"RoutedToCallRunning",      ERaiser::RoutedToCall,          EDispatcher::Running,    EWhere::CallerAtScopeEnd},
    {"RoutedToCallNotStarted",   ERaiser::RoutedToCall,          EDispatcher::NotStarted, EWhere::CallerAtScopeEnd},
    {"RoutedToEndedCallRunning", ERaiser::RoutedToEndedCall,     EDispatcher::Running,    EWhere::EventThread},
    {"RoutedToEndedCallStopped", ERaiser::RoutedToEndedCall,     EDispatcher::Stopped,    EWhere::AtOnce},
    {"NullRouteInCall",          ERaiser::RoutedToNothingInCall, EDispatcher::Running,    EWhere::CallerAtScopeEnd},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Routes, CEventRoutingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

// A call's events come in the order raised, when its outermost scope ends
// (a nested scope, a call the library makes inside the call, delivers none).
TEST(EventDispatcher, NestedCallsDeliverInOrderWhenTheOutermostEnds)
{
    CRecorder recorder;
    CEventDispatcher dispatcher;
    dispatcher.Start();
    dispatcher.SetHandler(&recorder);
    std::size_t afterInner = 0;
    std::thread application([&] {
        const CEventScope outer;
        dispatcher.RaiseConnection(nullptr, true);
        {
            const CEventScope inner;
            dispatcher.RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "inner", "test"));
        }
        afterInner = recorder.Deliveries().size();
        dispatcher.RaiseDropped(nullptr, "S1");
    });
    application.join();
    dispatcher.Stop();
    EXPECT_EQ(afterInner, 0u);
    std::vector<std::string> texts;
    for (const SDelivery& delivery : recorder.Deliveries())
        texts.push_back(delivery.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"connect", "test: inner", "dropped S1"}));
}

// Without a handler nothing is raised; one unregistered before delivery
// drops what was raised for it; a log raised from OnLog is dropped.
TEST(EventDispatcher, HandlerRulesHoldOnEveryRoute)
{
    CRecorder recorder;
    recorder.dispatcher = nullptr;
    CEventDispatcher dispatcher;
    EXPECT_FALSE(dispatcher.RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "nobody", "test")));

    dispatcher.SetHandler(&recorder);
    std::thread unregistered([&] {
        const CEventScope call;
        dispatcher.RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "gone", "test"));
        dispatcher.SetHandler(nullptr);
    });
    unregistered.join();
    EXPECT_TRUE(recorder.Deliveries().empty());

    recorder.dispatcher = &dispatcher;
    dispatcher.SetHandler(&recorder);
    std::thread logging([&] {
        const CEventScope call;
        dispatcher.RaiseLog(nullptr, MakeEventMessage(0, 0, 0, "log from a log", "test"));
    });
    logging.join();
    ASSERT_EQ(recorder.Deliveries().size(), 1u);
    EXPECT_FALSE(recorder.nestedLogAccepted);
}

} // namespace
} // namespace ovra::test
