// CEventDispatcher: delivers the camera API's events (connect, disconnect,
// log lines, a USB3 Vision camera unplugged) to the registered handler, with
// no lock of the library held. Raising an event takes only a leaf lock (a
// batch's or the queue's), so it is safe under any lock of the library; the
// handler runs later, where nothing of ours is held, and may take the
// application's own locks.
//
// Where an event is delivered is decided where it is raised:
//   - for a call of the application (raised on its thread, or on the worker
//     while it runs that call's attempt or dispatches its answer): kept in
//     the call's batch and delivered on the calling thread when the call's
//     outermost CEventScope ends, after the call has released every lock of
//     ours and before it returns. So a call's events come in the order
//     raised (a connect before its log lines) and before its result, and no
//     call ever waits for a handler running on another thread.
//   - raised by the library on its own (the heartbeat, failures on its
//     threads, a camera unplugged, answers no call waits for): queued for the
//     dispatcher's own thread, which delivers them one after the other, in
//     the order raised. The worker never runs a handler, so a handler that
//     waits for the application can never hold up a camera call.
// A handler runs with CEventDispatcher::InCallback() true on its thread; the
// camera calls refuse to run there (COpticoreAPI::RefuseOnWorker).
#pragma once

#include "ThreadSafety.h"

#include "CCallCount.h"
#include "EventMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ovra {

class ICallbackEvent;
class IDevice;

// A dispatcher's registration, shared with the events raised for it: the
// handler, and how many calls of it are under way on any thread (counted
// before the handler is read, so a stop that cleared it and then finds the
// count at 0 knows that no call can reach a device any more).
struct SHandlerSlot
{
    std::atomic<ICallbackEvent*> handler{nullptr};
    CCallCount calls{ELockLevel::EventSlot, "SHandlerSlot::calls"};
};

// One raised event, with the registration it is for: the handler is read
// again when it is delivered, so one unregistered meanwhile is not called.
struct SRaisedEvent
{
    // Release is no event: the dispatcher's thread lets go of `kept` there.
    enum class EKind { Connect, Disconnect, Log, Dropped, Release };
    EKind kind = EKind::Log;
    IDevice* device = nullptr;
    _EventMessage message; // Log
    std::string serial;    // Dropped
    std::shared_ptr<SHandlerSlot> handler;
    std::shared_ptr<void> kept; // Release
};

// The events of one call, in the order raised; delivered on the calling
// thread. Once delivered to the end it is closed: an event that comes later
// (a late answer) is no longer the call's and goes to the dispatcher's thread.
class CEventBatch
{
public:
    // False (the event left as it was) once the batch is closed.
    bool Append(SRaisedEvent& event);
    bool IsEmpty();
    // The oldest event; false, and the batch closed, when none is left.
    bool TakeNext(SRaisedEvent& event);
    // Open again for the thread's next call (only while nothing else holds
    // it): a register read makes no allocation for its events.
    void Reopen();

private:
    COvraMutex m_lock{ELockLevel::EventBatch, "CEventBatch::m_lock"}; // leaf
    std::deque<SRaisedEvent> m_events GUARDED_BY(m_lock);
    bool m_closed GUARDED_BY(m_lock) = false;
    // The list's length, changed with it under the lock and read without:
    // a call that raised nothing looks at it without taking the lock.
    std::atomic<std::size_t> m_count{0};
};

// Marks a call of the application on this thread: the events raised for it
// are delivered when the outermost scope ends. Declare it before any lock of
// the call is taken, so that it ends after they are all released. Inert on
// the library's own threads.
class CEventScope
{
public:
    CEventScope();
    ~CEventScope();
    CEventScope(const CEventScope&) = delete;
    CEventScope& operator=(const CEventScope&) = delete;

private:
    bool m_active = false;
};

// Sends the events raised on this thread to `batch` (null: as if no route
// were set) while it lives: the worker routes what it raises for a call's
// attempt to that call.
class CEventRoute
{
public:
    explicit CEventRoute(const std::shared_ptr<CEventBatch>& batch);
    ~CEventRoute();
    CEventRoute(const CEventRoute&) = delete;
    CEventRoute& operator=(const CEventRoute&) = delete;

private:
    bool m_set = false; // false: the thread's events went there already
    std::shared_ptr<CEventBatch> m_previous;
};

class CEventDispatcher
{
public:
    CEventDispatcher();
    // Stops (see Stop).
    ~CEventDispatcher();
    CEventDispatcher(const CEventDispatcher&) = delete;
    CEventDispatcher& operator=(const CEventDispatcher&) = delete;

    // Starts the delivery thread. Before it, and after Stop, an event without
    // a call to take it is delivered on the raising thread.
    void Start();
    // Delivers what is queued, forgets the handler (events still held by
    // calls are dropped), ends and joins the thread, then waits until no
    // call of the handler is under way on any other thread: a handler that
    // an application's call delivers on its own thread may still use the
    // device it was given, so the devices go only after this returns. Not
    // from a handler on that thread.
    void Stop();

    // The one handler (null: none). An event raised while there is none is
    // lost; one raised before an unregistration and delivered after it is
    // dropped. A handler call already under way on another thread is not
    // waited for.
    void SetHandler(ICallbackEvent* handler);
    bool HasHandler() const;

    // False when no handler is registered, or when this thread is inside the
    // handler's OnLog (a log raised there is dropped, so that a handler that
    // logs through the library cannot feed itself without end).
    bool RaiseLog(IDevice* device, _EventMessage message);
    void RaiseConnection(IDevice* device, bool connected);
    void RaiseDropped(IDevice* device, const std::string& serial);
    // Lets go of `object` on the dispatcher's thread once every event queued
    // for it before has been delivered (an object those events carry lives
    // until then); here and now when no thread runs.
    void ReleaseAfterQueued(std::shared_ptr<void> object);

    // The batch of the call on this thread (made on first use); null outside
    // a call and on the library's threads.
    static std::shared_ptr<CEventBatch> CallerBatch();
    // Whether this thread is running the handler now.
    static bool InCallback();
    // Whether this is the delivery thread of some dispatcher.
    static bool IsEventThread();
    // A thread of the library (the worker): CEventScope is inert on it.
    static void MarkLibraryThread();
    // Calls the handler the event was raised for, if it is still registered.
    static void Deliver(const SRaisedEvent& event) noexcept;
    // How many stops are waiting for handler calls on other threads right
    // now (for tests: an exit has reached that wait).
    static int StopsWaitingForHandlers();

private:
    // Clears the handler and waits until no call of it is under way on
    // another thread.
    void ForgetHandlerAndDrain();

    void Raise(SRaisedEvent&& event);
    void Run();

    std::shared_ptr<SHandlerSlot> m_handler;

    COvraMutex m_lock{ELockLevel::EventDispatch, "CEventDispatcher::m_lock"}; // leaf
    std::condition_variable m_changed;
    std::deque<SRaisedEvent> m_queue GUARDED_BY(m_lock);
    bool m_running GUARDED_BY(m_lock) = false;
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::thread m_thread;
};

} // namespace ovra
