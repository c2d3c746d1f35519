#include "CCommandTimerPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace ovra {

CCommandTimerPool::CCommandTimerPool(std::uint8_t count)
{
    // Room for every timer the pool may ever hold: arming and cancelling
    // never allocate.
    m_deadlines.reserve(MaxTimers);
    for (unsigned i = 0; i < count; ++i)
        m_freeIndices.Push(CreateTimer());
    m_thread = std::thread([this] { DeadlineThread(); });
}

CCommandTimerPool::~CCommandTimerPool()
{
    {
        CLock lock(m_lock);
        m_exit = true;
        m_deadlines.clear();
        m_wakeUp.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

unsigned CCommandTimerPool::CreateTimer()
{
    const auto index = static_cast<unsigned>(m_timers.size());
    m_timers.emplace_back(static_cast<std::uint8_t>(index));
    return index;
}

CCommandTimerPool::TimerHandle CCommandTimerPool::StartTimer(unsigned short requestId, std::uint32_t ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);

    CLock lock(m_lock);
    if (m_freeIndices.Empty()) {
        if (m_timers.size() >= MaxTimers)
            return TimerHandle{};
        m_freeIndices.Push(CreateTimer());
    }
    const unsigned index = m_freeIndices.Pop();

    CCommandTimer& timer = m_timers[index];
    timer.Arm(requestId, deadline);
    const QueueEntry entry{deadline, index};
    m_deadlines.insert(std::lower_bound(m_deadlines.begin(), m_deadlines.end(), entry), entry);
    // Only a deadline before the thread's own wake-up changes what it waits
    // for. A cancelled timer leaves the thread waiting for its deadline, so
    // back-to-back commands, each answered long before its time-out, wake the
    // thread about once per time-out rather than twice per command.
    if (deadline < m_threadWakesAt)
        m_wakeUp.notify_all();
    return TimerHandle{index, timer.Generation()};
}

bool CCommandTimerPool::CancelTimer(const TimerHandle& handle)
{
    CLock lock(m_lock);
    if (!handle.IsValid() || handle.index >= m_timers.size())
        return false;
    if (!m_timers[handle.index].Holds(handle.generation))
        return false;
    // Leaving the thread waiting for a deadline that is gone is harmless: it
    // wakes, finds nothing due and waits for the next one.
    ReleaseTimer(handle.index);
    return true;
}

// Caller holds m_lock. The one place a timer goes back to the free list, and it
// is always named by its own index.
void CCommandTimerPool::ReleaseTimer(unsigned index)
{
    CCommandTimer& timer = m_timers[index];
    const QueueEntry entry{timer.Deadline(), index};
    const auto at = std::lower_bound(m_deadlines.begin(), m_deadlines.end(), entry);
    if (at != m_deadlines.end() && *at == entry)
        m_deadlines.erase(at);
    timer.Disarm();
    m_freeIndices.Push(index);
}

void CCommandTimerPool::StopAll()
{
    CLock lock(m_lock);
    while (!m_deadlines.empty())
        ReleaseTimer(m_deadlines.begin()->second);
    m_wakeUp.notify_all();
    // A slot of Timeout that calls StopAll runs on the deadline thread: waiting
    // for that emission to end would wait for itself.
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    m_wakeUp.wait(lock.Native(), [this] { return !m_emitting; });
}

std::size_t CCommandTimerPool::GetTimerCount() const
{
    CLock lock(m_lock);
    return m_timers.size();
}

std::size_t CCommandTimerPool::GetArmedCount() const
{
    CLock lock(m_lock);
    return m_deadlines.size();
}

void CCommandTimerPool::DeadlineThread()
{
    CLock lock(m_lock);
    while (!m_exit) {
        if (m_deadlines.empty()) {
            m_threadWakesAt = Clock::time_point::max();
            m_wakeUp.wait(lock.Native());
            continue;
        }
        const QueueEntry first = *m_deadlines.begin();
        if (Clock::now() < first.first) {
            // Woken early by a new earlier deadline or the exit, or at the
            // deadline of a timer cancelled meanwhile; the loop re-reads the
            // queue in every case.
            m_threadWakesAt = first.first;
            m_wakeUp.wait_until(lock.Native(), first.first);
            m_threadWakesAt = Clock::time_point::min();
            continue;
        }
        m_threadWakesAt = Clock::time_point::min();

        // Free the timer before emitting: the arming is over, and a slot may
        // well arm the next command right away.
        const unsigned short requestId = m_timers[first.second].RequestId();
        ReleaseTimer(first.second);
        m_emitting = true;
        lock.Unlock();
        OnTimerExpired(requestId);
        lock.Lock();
        m_emitting = false;
        m_wakeUp.notify_all();
    }
}

void CCommandTimerPool::OnTimerExpired(unsigned short requestId)
{
    // The slots only queue work and are meant not to throw; one that does
    // anyway must not take the process down through std::terminate, and the
    // deadline thread must keep serving the other timers.
    try {
        Timeout.emit(requestId);
    } catch (...) {
        // Formatted without allocating: nothing in a catch block may throw.
        char where[64];
        std::snprintf(where, sizeof where, "Timeout slot of request %u threw", static_cast<unsigned>(requestId));
        m_faultHook.ReportCurrentException(where);
    }
}

} // namespace ovra
