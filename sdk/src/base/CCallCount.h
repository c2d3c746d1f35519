// CCallCount: how many calls of something are under way on any thread, and a
// wait until none is, but the waiting thread's own.
//
// The count is taken by a call for its whole length, however it ends
// (CCallCount::CCounted); a stop clears whatever the calls would reach, then
// waits here, and from then on no call can still be inside. Entering and
// leaving are one atomic step each; the lock is taken only by a leaving call
// while somebody waits, so the calls never meet each other on it.
#pragma once

#include "ThreadSafety.h"

#include <atomic>
#include <condition_variable>

namespace ovra {

class CCallCount
{
public:
    // The lock's level and name (LockLevels.h): it is taken by a leaving
    // call and by the wait, with nothing taken under it.
    CCallCount(ELockLevel level, const char* name) : m_lock(level, name) {}
    CCallCount(const CCallCount&) = delete;
    CCallCount& operator=(const CCallCount&) = delete;

    void Enter() noexcept { m_inFlight.fetch_add(1); }
    void Leave() noexcept
    {
        m_inFlight.fetch_sub(1);
        // Both counters are sequentially consistent: either the waiter sees
        // the decrement when it tests, or this call sees the waiter.
        if (m_waiters.load() > 0) {
            CLock lock(m_lock);
            m_idle.notify_all();
        }
    }
    int InFlight() const noexcept { return m_inFlight.load(); }
    // Returns once at most `own` calls are under way (the calls the waiting
    // thread is inside itself, which cannot end while it waits).
    void WaitUntilAtMost(int own)
    {
        if (m_inFlight.load() <= own)
            return;
        m_waiters.fetch_add(1);
        {
            CLock lock(m_lock);
            m_idle.wait(lock.Native(), [&] { return m_inFlight.load() <= own; });
        }
        m_waiters.fetch_sub(1);
    }

    // Counts one call for the length of its scope.
    class CCounted
    {
    public:
        explicit CCounted(CCallCount& count) noexcept : m_count(count) { m_count.Enter(); }
        ~CCounted() { m_count.Leave(); }
        CCounted(const CCounted&) = delete;
        CCounted& operator=(const CCounted&) = delete;

    private:
        CCallCount& m_count;
    };

private:
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_waiters{0};
    COvraMutex m_lock; // only for the wait
    std::condition_variable m_idle;
};

} // namespace ovra
