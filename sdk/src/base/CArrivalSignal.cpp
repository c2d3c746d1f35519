/*
 * A mutex-guarded flag carries an arrival from Note to WaitFor; waiting leaves it set, so only
 * Clear makes a later wait sleep again.
 */
#include "CArrivalSignal.h"

namespace ovra {

namespace {

std::function<void()> g_beforeSleep;

} // namespace

void CArrivalSignal::SetBeforeSleepHookForTests(std::function<void()> hook)
{
    g_beforeSleep = std::move(hook);
}

void CArrivalSignal::Note()
{
    {
        CLock lock(m_lock);
        m_arrived = true;
    }
    m_arrival.notify_all();
}

void CArrivalSignal::Clear()
{
    CLock lock(m_lock);
    m_arrived = false;
}

CArrivalSignal::EWait CArrivalSignal::WaitFor(std::chrono::steady_clock::duration wait)
{
    // Fixed once, so spurious wake-ups cannot lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    CLock lock(m_lock);
    while (!m_arrived) {
        if (g_beforeSleep)
            g_beforeSleep();
        // The wait retakes the lock before returning, so a timeout can still find the flag set.
        if (m_arrival.wait_until(lock.Native(), deadline) == std::cv_status::timeout)
            return m_arrived ? EWait::SeenOnlyAtDeadline : EWait::None;
    }
    return EWait::Arrived;
}

} // namespace ovra
