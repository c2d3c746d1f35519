// CCommandTimerPool: the single-shot time-outs that guard GVCP commands.
//
// Every command that waits for an acknowledge arms one timer with the time the
// command may still take. When the timer runs out the pool emits the command's
// request id on its Timeout signal; the camera API turns that into a time-out
// of the pending command. When the command is answered first, its timer is
// cancelled, so a burst of fast acknowledged commands reuses the same few
// timers instead of piling up armed ones.
//
// All timers share ONE deadline thread: the pool keeps the armed timers ordered
// by deadline and the thread sleeps until the earliest one. The thread count is
// therefore fixed (one per pool) however many commands are in flight, and the
// number of timer records only grows to the largest number armed at once
// (capped at MaxTimers).
//
// Identity: a timer is identified by its index and the generation of its
// current arming (TimerHandle), never by request id. Request ids are 16 bits
// and wrap, so two records can carry the same id; releasing "the timer with
// id N" could free a timer that is still armed.
//
// Threads: StartTimer, CancelTimer and StopAll may be called from any thread.
// Timeout is emitted on the pool's own thread, without the pool lock held; a
// slot must only hand the id on (queue a task) and must not throw. An
// exception that a slot throws anyway is caught there, so it can never end
// the process, and reported through the fault handler; the thread goes on
// serving the other timers.
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "Signal.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ovra {

class CCommandTimerPool
{
public:
    // The index is 8 bits wide on the wire of this design: at most 256 timers.
    static constexpr unsigned MaxTimers = 256;

    // Names one arming of one timer. A handle of an earlier arming of the same
    // timer is stale: cancelling with it does nothing.
    struct TimerHandle
    {
        static constexpr unsigned InvalidIndex = 0xFFFFFFFFu;
        unsigned index = InvalidIndex;
        std::uint64_t generation = 0;

        bool IsValid() const { return index != InvalidIndex; }
    };

    // Creates `count` idle timers (indices 0 ... count-1, handed out in that
    // order) and the deadline thread.
    explicit CCommandTimerPool(std::uint8_t count = 3);
    ~CCommandTimerPool();

    CCommandTimerPool(const CCommandTimerPool&) = delete;
    CCommandTimerPool& operator=(const CCommandTimerPool&) = delete;

    // Arms the timer that has been free longest (creating one when none is
    // free) to expire `ms` milliseconds from now with `requestId`. When all
    // MaxTimers timers are armed the request is refused with an invalid
    // handle: the caller must then fail its command at once instead of
    // waiting for a time-out that will never come.
    TimerHandle StartTimer(unsigned short requestId, std::uint32_t ms);

    // Disarms and frees the timer of that arming. True when the arming was
    // still pending, so its expiry will never be emitted. False when the
    // handle is invalid or stale, or the expiry has already been taken by the
    // deadline thread (its Timeout emission may be under way or done).
    bool CancelTimer(const TimerHandle& handle);

    // Disarms every timer and waits until an expiry that is being emitted has
    // returned: after StopAll returns no Timeout is emitted for any arming made
    // before it. Called from a Timeout slot it cannot wait for itself; it then
    // only disarms. Later StartTimer calls arm timers again as usual.
    void StopAll();

    // Timer records created so far (grows only when none is free).
    std::size_t GetTimerCount() const;
    // Timers armed right now.
    std::size_t GetArmedCount() const;

    // Where a Timeout slot's exception is reported, on the deadline thread
    // (see CFaultHook). Any thread, any time.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faultHook.Set(std::move(handler)); }

    // Emitted with the request id of every arming that runs out, once.
    Signal<unsigned short> Timeout;

private:
    using Clock = std::chrono::steady_clock;

    // One timer of the pool: where it stands in the pool and what its current
    // arming guards.
    class CCommandTimer
    {
    public:
        explicit CCommandTimer(std::uint8_t index) : m_index(index) {}

        std::uint8_t Index() const { return m_index; }

        void Arm(unsigned short requestId, Clock::time_point deadline)
        {
            ++m_generation;
            m_requestId = requestId;
            m_deadline = deadline;
            m_armed = true;
        }
        // Ends the current arming; its handle becomes stale.
        void Disarm()
        {
            m_armed = false;
            ++m_generation;
        }

        bool IsArmed() const { return m_armed; }
        bool Holds(std::uint64_t generation) const { return m_armed && m_generation == generation; }
        std::uint64_t Generation() const { return m_generation; }
        unsigned short RequestId() const { return m_requestId; }
        Clock::time_point Deadline() const { return m_deadline; }

    private:
        std::uint8_t m_index;
        unsigned short m_requestId = 0;
        std::uint64_t m_generation = 0;
        Clock::time_point m_deadline{};
        bool m_armed = false;
    };

    // The free timers, first in, first out, in room for every timer the pool
    // may ever hold (each is listed at most once): taking and giving back a
    // timer never allocates.
    class CFreeList
    {
    public:
        bool Empty() const { return m_count == 0; }
        void Push(unsigned index) { m_slots[(m_first + m_count++) % MaxTimers] = index; }
        unsigned Pop()
        {
            const unsigned index = m_slots[m_first];
            m_first = (m_first + 1) % MaxTimers;
            --m_count;
            return index;
        }

    private:
        std::array<unsigned, MaxTimers> m_slots{};
        unsigned m_first = 0;
        unsigned m_count = 0;
    };

    // Deadline order; the index breaks ties (each timer is queued at most once).
    using QueueEntry = std::pair<Clock::time_point, unsigned>;

    unsigned CreateTimer();
    void ReleaseTimer(unsigned index);
    void DeadlineThread();
    void OnTimerExpired(unsigned short requestId);

    mutable COvraMutex m_lock{ELockLevel::CommandTimerPool, "CCommandTimerPool::m_lock"};
    std::condition_variable m_wakeUp;
    std::deque<CCommandTimer> m_timers; // the timer with index i is at position i
    CFreeList m_freeIndices;
    std::vector<QueueEntry> m_deadlines; // armed timers, earliest first (sorted)
    bool m_emitting = false;             // the deadline thread is inside Timeout
    // When the deadline thread wakes by itself: max while it waits for an
    // arming, min while it is awake (it reads the queue before it sleeps).
    Clock::time_point m_threadWakesAt = Clock::time_point::min();
    bool m_exit = false;
    CFaultHook m_faultHook;
    std::thread m_thread; // last: starts after everything above exists
};

} // namespace ovra
