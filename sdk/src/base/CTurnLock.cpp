#include "CTurnLock.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr std::uint32_t kHeld = 0x80000000u;

} // namespace

void CTurnLock::lock()
{
    m_order.BeforeTake(this, true);
    if (!TakeAgain()) {
        if (!TryFast())
            TakeTurn(nullptr);
        Hold();
    }
    m_order.Taken(this);
}

// A wait until a deadline is checked as a wait: taken in the wrong order it
// would end in a time-out instead of a deadlock, a fault all the same.
bool CTurnLock::try_lock_until(std::chrono::steady_clock::time_point until)
{
    m_order.BeforeTake(this, true);
    if (!TakeAgain()) {
        if (!TryFast() && !TakeTurn(&until))
            return false;
        Hold();
    }
    m_order.Taken(this);
    return true;
}

bool CTurnLock::try_lock()
{
    if (!TakeAgain()) {
        if (!TryFast())
            return false;
        Hold();
    }
    m_order.Taken(this);
    return true;
}

bool CTurnLock::TakeAgain()
{
    if (m_holder.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    ++m_depth;
    return true;
}

void CTurnLock::Hold()
{
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_depth = 1;
}

// Free and nobody in line: taken without the mutex. A register read takes
// and gives back the turn of an idle camera API every time; the mutex cost
// it two more lock pairs per read.
bool CTurnLock::TryFast()
{
    std::uint32_t idle = 0;
    return m_state.compare_exchange_strong(idle, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
}

void CTurnLock::unlock()
{
    m_order.Released(this);
    if (--m_depth > 0)
        return; // the holder keeps its turn
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    std::uint32_t held = kHeld;
    if (m_state.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed))
        return; // nobody waits
    m_state.fetch_and(~kHeld, std::memory_order_release);
    // Under the mutex: a waiter looks at the state under it before it
    // sleeps, so it either saw the lock free or is asleep for this wake-up.
    // Every waiter looks whether it is the oldest: one that left the line at
    // its deadline may have been the one to wake.
    CLock lock(m_lock);
    m_changed.notify_all();
}

std::size_t CTurnLock::GetWaitingCount() const
{
    CLock lock(m_lock);
    return m_line.size();
}

bool CTurnLock::TakeTurn(const std::chrono::steady_clock::time_point* until)
{
    CLock lock(m_lock);
    const std::uint64_t turn = m_nextTurn++;
    m_line.push_back(turn);
    // Counted as waiting from here: the holder's release then wakes the line.
    m_state.fetch_add(1, std::memory_order_relaxed);
    const auto mine = [this, turn]() REQUIRES(m_lock) {
        if (m_line.front() != turn)
            return false;
        // Free: held from here, and no longer waiting.
        std::uint32_t state = m_state.load(std::memory_order_relaxed);
        while ((state & kHeld) == 0) {
            if (m_state.compare_exchange_weak(state, (state - 1) | kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return true;
        }
        return false;
    };
    const bool came = until == nullptr ? (m_changed.wait(lock.Native(), mine), true)
                                       : m_changed.wait_until(lock.Native(), *until, mine);
    if (!came) {
        m_line.erase(std::find(m_line.begin(), m_line.end(), turn));
        m_state.fetch_sub(1, std::memory_order_relaxed);
        // The next in line may be free to go now.
        m_changed.notify_all();
        return false;
    }
    m_line.pop_front();
    // The next in line is now the oldest; it goes once this turn ends.
    return true;
}

} // namespace ovra
