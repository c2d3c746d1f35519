/*
 * Runs a loop that sleeps one period, emits timeout() and blocks until Continue or StopTimer. The
 * mutex guards the flags that both sides change.
 */
#include "CUpdateTimer.h"

namespace ovra {

CUpdateTimer::CUpdateTimer(QObject* parent) : QThread(parent)
{}

CUpdateTimer::~CUpdateTimer()
{
    StopTimer();
    wait();
}

void CUpdateTimer::StartTimer(unsigned long period)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_waiting = false;
        m_period = period == 0 ? 1 : period;
    }
    start(QThread::InheritPriority);
}

void CUpdateTimer::StopTimer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_waiting = false;
    }
    m_wake.notify_all();
}

void CUpdateTimer::Continue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = false;
    }
    m_wake.notify_all();
}

void CUpdateTimer::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The period's sleep also ends at a stop.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_period), [this] { return m_stop; }))
                return;
            // Set before the signal goes out; set afterwards, it could overwrite an early Continue
            // and block the loop.
            m_waiting = true;
        }
        // Emitted without the lock, so a directly connected receiver can call Continue or
        // StopTimer without a deadlock.
        emit timeout();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_waiting || m_stop; });
        if (m_stop)
            return;
    }
}

} // namespace ovra
