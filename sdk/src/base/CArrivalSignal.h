// CArrivalSignal: one thread notes that something arrived, another waits
// for it with a deadline.
//
// The note is made under the waiter's mutex. Made without it, between the
// waiter's look at the flag and its sleep, the wake-up was lost: the waiter
// slept out its whole deadline although the arrival came at once. On a busy
// machine that window is hit often enough to cost the connect's packet-size
// search a late look of 250 ms to 1 s now and then.
#pragma once

#include "ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ovra {

class CArrivalSignal
{
public:
    enum class EWait {
        Arrived,            // noted before the wait or while it slept
        SeenOnlyAtDeadline, // noted, but the sleep lasted to the deadline
        None                // nothing arrived by the deadline
    };

    void Note();
    void Clear();
    EWait WaitFor(std::chrono::steady_clock::duration wait);

    // Tests only: runs in the waiter between its look at the flag and its
    // sleep, where a note made without the mutex was lost.
    static void SetBeforeSleepHookForTests(std::function<void()> hook);

private:
    COvraMutex m_lock{ELockLevel::ArrivalSignal, "CArrivalSignal::m_lock"};
    std::condition_variable m_arrival;
    bool m_arrived GUARDED_BY(m_lock) = false;
};

} // namespace ovra
