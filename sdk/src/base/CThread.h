// CThread: an object that owns one operating-system thread for its whole life.
// The thread sleeps until the object is started, performs one run (the virtual
// Run) and sleeps again. Starting, stopping and destroying the object are the
// only ways to steer it.
//
// Destruction rule for derived classes
// ------------------------------------
// The thread calls the virtual Run, and a derived Run uses the derived class's
// members. Base destructors run after the derived members are gone, so the base
// destructor alone cannot stop the thread in time. Therefore EVERY class that
// derives from CThread (directly or not) and overrides Run or adds members that
// a run touches must call ShutdownThread() as the first statement of its own
// destructor:
//
//     CMyWorker::~CMyWorker() { ShutdownThread(); }
//
// A derived Run that blocks on something other than the stop flag (an I/O loop,
// a driver request) must first be told to return: call RequestExit(), wake the
// blocking call (stop the I/O loop, cancel the request), then ShutdownThread().
// ShutdownThread is idempotent; the base destructor calls it again and finds
// the thread already joined.
//
// An object must never be destroyed from its own thread (from inside Run or a
// slot called by it): a thread cannot join itself.
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "Signal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace ovra {

class CThread
{
public:
    CThread();
    // Virtual so that owners may hold and delete any derived thread through a
    // pointer to its base without skipping the derived shutdown.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    CThread(CThread&&) = delete;
    CThread& operator=(CThread&&) = delete;

    // Asks for one run. Does not wait. A start during a run is remembered:
    // exactly one more run follows, however many starts arrive meanwhile.
    virtual void Start();
    // Asks a run in progress to end and drops a pending repeat. Does not wait.
    // When no run is in progress it does nothing (a start that the thread has
    // not picked up yet still leads to a run).
    virtual void Stop();
    // The work of one run, on the object's own thread. The default emits the
    // run signal once.
    virtual void Run();

    // Blocks until no run is in progress; returns at once when idle. Called on
    // the object's own thread (from a run) it returns at once instead of waiting
    // for itself forever.
    void WaitUntilIdle();

    Signal<>& RunSignal() { return m_runSignal; }

    bool IsBusy() const { return m_busy.load(); }
    // True while a stop of the current run is pending, also when a Start
    // followed the Stop before the run noticed it: the run still ends, and
    // the new start gets a run of its own.
    bool IsStopRequested() const { return m_stop.load() || m_stopCount.load() != m_runStopCount.load(); }
    bool IsExitRequested() const { return m_exit.load(); }
    // True when called on the object's own thread.
    bool IsOwnThread() const;

    // Where failures caught on this object's thread are reported (see
    // CFaultHook): a run that throws, and whatever a derived class catches on
    // it. May be set from any thread at any time; none is set at first.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faultHook.Set(std::move(handler)); }

    // Test seam: called on the object's own thread after every run has ended
    // (the object no longer busy) and before it looks for the next start, with
    // no lock held. A test holds the thread here to meet the state between two
    // runs every time, not only when the scheduler happens to pause there.
    void SetBetweenRunsHook(std::function<void()> hook);

protected:
    // Ends a run in progress and asks for a new one, in one step: whatever
    // state the thread is in (idle, between runs with a start pending, inside
    // a run), exactly one fresh run follows and no earlier run goes on. A Stop
    // followed by a Start is not the same: when the thread is between runs the
    // Stop does nothing, and a start it picks up in the gap becomes a run that
    // the Start no longer ends. For derived classes that change their own
    // state in the same critical section (a timer's interval): the caller
    // holds Mutex(). Does not wait.
    void RestartLocked() REQUIRES(m_mutex);

    // Sets the exit and stop flags and wakes every waiter, without joining.
    // For derived classes whose Run must be woken by other means before the
    // join (see the destruction rule above).
    void RequestExit();
    // Ends the thread: exit and stop flags set under the mutex, every waiter
    // woken, thread joined. Idempotent. Every derived destructor calls it first.
    void ShutdownThread();

    // Called on the object's own thread when an exception leaves Run. The run
    // counts as finished and the thread stays ready for the next start: one
    // faulty slot must not take the whole process down through
    // std::terminate. The default reports it through the fault handler.
    virtual void OnRunFailed(const char* what) noexcept;
    // For a derived class's own catch blocks on the object's thread: reports
    // the exception being handled as "<where>: <what>" through the fault
    // handler. Never throws.
    void ReportCurrentFault(const char* where) const noexcept { m_faultHook.ReportCurrentException(where); }

    // The object's mutex and wake-up. Derived classes wait on them (a timer's
    // timed wait) and guard their own small state with the mutex (a socket's
    // datagram queue). Every flag change is made under this mutex and followed
    // by notify_all, so a waiter between testing and waiting never misses it.
    COvraMutex& Mutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    std::condition_variable& WakeUp() { return m_wakeUp; }

private:
    void RunThread();
    void ThreadProcedure();
    void RunGuarded();
    void BetweenRuns();

    Signal<> m_runSignal;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_stopCount{0};    // stops requested so far
    std::atomic<std::uint64_t> m_runStopCount{0}; // m_stopCount when the current run began
    std::atomic<bool> m_trigger{false};
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_busy{false};
    CFaultHook m_faultHook;
    std::function<void()> m_betweenRunsHook GUARDED_BY(m_mutex);
    std::thread m_thread;
    COvraMutex m_mutex{ELockLevel::Thread, "CThread::m_mutex"};
    std::condition_variable m_wakeUp;
};

} // namespace ovra
