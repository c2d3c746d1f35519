#include "CTurnLock.h"

#include <algorithm>

namespace ovra {

void CTurnLock::lock()
{
    TakeTurn(nullptr);
}

bool CTurnLock::try_lock_until(std::chrono::steady_clock::time_point until)
{
    return TakeTurn(&until);
}

bool CTurnLock::try_lock()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_held || !m_line.empty())
        return false;
    m_held = true;
    return true;
}

void CTurnLock::unlock()
{
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = false;
        waiting = !m_line.empty();
    }
    // Every waiter looks whether it is the oldest: one that left the line at
    // its deadline may have been the one to wake.
    if (waiting)
        m_changed.notify_all();
}

std::size_t CTurnLock::GetWaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_line.size();
}

bool CTurnLock::TakeTurn(const std::chrono::steady_clock::time_point* until)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_held && m_line.empty()) {
        m_held = true;
        return true;
    }
    const std::uint64_t turn = m_nextTurn++;
    m_line.push_back(turn);
    const auto mine = [this, turn] { return !m_held && m_line.front() == turn; };
    const bool came = until == nullptr ? (m_changed.wait(lock, mine), true) : m_changed.wait_until(lock, *until, mine);
    if (!came) {
        m_line.erase(std::find(m_line.begin(), m_line.end(), turn));
        lock.unlock();
        // The next in line may be free to go now.
        m_changed.notify_all();
        return false;
    }
    m_line.pop_front();
    m_held = true;
    return true;
}

} // namespace ovra
