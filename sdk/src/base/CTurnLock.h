// CTurnLock: a mutex that hands itself out in the order it was asked for, and
// whose wait can end at a deadline.
//
// A plain mutex lets the thread that has just released it take it straight
// back: a thread that loops on a long operation then starves every other
// thread that waits for the same lock, however short their calls. Here each
// waiter draws a turn; the lock goes to the oldest turn still waiting, and a
// waiter whose deadline passes leaves the line without holding up the ones
// behind it. It meets the standard's TimedLockable requirements, so
// std::lock_guard and std::unique_lock (with a time point) work with it.
//
// The thread that holds it may take it again (each take is matched by its
// own unlock): an operation made of steps that each take their turn, as
// calls of their own would, keeps its turn across them when it holds the
// lock around them, and no other thread's turn comes in between.
//
// It carries a level and a name (LockLevels.h) like every lock of the
// library; a take again by the holder is the one take above the levels it
// holds that the check lets pass.
#pragma once

#include "ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace ovra {

class CAPABILITY("turn lock") CTurnLock
{
public:
    CTurnLock(ELockLevel level, const char* name) : m_order(level, name) {}
    CTurnLock(const CTurnLock&) = delete;
    CTurnLock& operator=(const CTurnLock&) = delete;

    void lock() ACQUIRE();
    void unlock() RELEASE();
    bool try_lock() TRY_ACQUIRE(true);
    // False when the turn has not come by `until`; the caller then holds
    // nothing and has left the line.
    bool try_lock_until(std::chrono::steady_clock::time_point until) TRY_ACQUIRE(true);
    template <class TRep, class TPeriod>
    bool try_lock_for(const std::chrono::duration<TRep, TPeriod>& duration) TRY_ACQUIRE(true)
    {
        return try_lock_until(std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
    }

    // Threads in line for the lock now (diagnostics and tests).
    std::size_t GetWaitingCount() const;
    const CLockOrder& Order() const { return m_order; }

private:
    bool TryFast();
    // Waits for the turn; `until` null waits for ever.
    bool TakeTurn(const std::chrono::steady_clock::time_point* until);
    // The holder's own take again, which never waits; false on any other
    // thread. Hold records the thread that has just taken the lock.
    bool TakeAgain();
    void Hold();

    // The held bit (top) and the count of threads in line: 0 is free with
    // nobody waiting, the one state the lock is taken in without the mutex.
    std::atomic<std::uint32_t> m_state{0};
    // The thread that holds the lock (none while free): written by the
    // holder alone, so a thread that reads its own id there holds it.
    std::atomic<std::thread::id> m_holder{};
    std::uint32_t m_depth = 0; // the holder's takes not yet given back; the holder's only
    const CLockOrder m_order;
    mutable COvraMutex m_lock{ELockLevel::TurnLine, "CTurnLock::m_lock"}; // the line, and the sleep of its waiters
    std::condition_variable m_changed;
    std::uint64_t m_nextTurn GUARDED_BY(m_lock) = 0;
    std::deque<std::uint64_t> m_line GUARDED_BY(m_lock); // turns waiting, oldest first
};

} // namespace ovra
