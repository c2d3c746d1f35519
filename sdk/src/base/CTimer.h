// CTimer: a thread whose run waits an interval and then emits its timeout
// signal, either once (single-shot) or again and again (periodic) until it is
// stopped. A periodic timer's next wait starts after the slots of the previous
// expiry have returned.
//
// The inherited run signal stays empty; listeners connect to TimeoutSignal().
// Classes deriving from CTimer follow CThread's destruction rule: call
// ShutdownThread() first in their destructor.
#pragma once

#include "CThread.h"

#include <atomic>
#include <cstdint>

namespace ovra {

class CTimer : public CThread
{
public:
    CTimer() = default;
    ~CTimer() override;

    // Stores the interval, then starts. The interval is read at the start of
    // every wait, so a new value set during a wait applies from the next one.
    void StartTimer(std::uint32_t milliseconds);
    // Ends the current wait, if any, and starts again with a new interval, as
    // one step under the timer's lock (see CThread::RestartLocked): the next expiry
    // comes one new interval from now, whatever state the thread was in. The
    // way to change a running timer's period.
    void RestartTimer(std::uint32_t milliseconds);

    // One timed wait of one interval on the monotonic clock. Returns early only
    // when a stop or exit is requested; other wake-ups neither end the wait nor
    // move its deadline.
    void WaitInterval();

    void Run() override;

    Signal<>& TimeoutSignal() { return m_timeoutSignal; }

    // Set by the owner before StartTimer: true ends the run after one expiry.
    void SetSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool IsSingleShot() const { return m_singleShot.load(); }
    std::uint32_t Interval() const { return m_interval.load(); }
    // True while the thread sits in a timed wait whose deadline is already
    // fixed; a new interval stored now applies only from the next wait.
    bool IsWaiting() const { return m_waiting.load(); }

private:
    // The wait itself; true when the interval ran out with neither stop nor
    // exit requested. Decided under the mutex, so a stop followed at once by
    // a new start can never turn an interrupted wait into an early expiry.
    bool WaitForExpiry();

    Signal<> m_timeoutSignal;
    std::atomic<std::uint32_t> m_interval{1};
    std::atomic<bool> m_singleShot{false};
    std::atomic<bool> m_waiting{false};
};

} // namespace ovra
