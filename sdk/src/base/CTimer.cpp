#include "CTimer.h"

#include <chrono>

namespace ovra {

namespace {

// A zero period would make a periodic timer emit in a tight loop and flood
// whatever its slots feed; periodic waits last at least this long.
constexpr std::uint32_t kMinimumPeriodMs = 1;

} // namespace

CTimer::~CTimer()
{
    // The run emits our signals: the thread must be gone before they are.
    ShutdownThread();
}

void CTimer::StartTimer(std::uint32_t milliseconds)
{
    m_interval = milliseconds;
    Start();
}

void CTimer::RestartTimer(std::uint32_t milliseconds)
{
    // The interval is stored in the critical section that asks for the new
    // run: the thread reads it under the same lock when its wait begins, so
    // no run can start with the old interval after this returns.
    CLock lock(Mutex());
    m_interval = milliseconds;
    RestartLocked();
}

void CTimer::WaitInterval()
{
    WaitForExpiry();
}

bool CTimer::WaitForExpiry()
{
    using Clock = std::chrono::steady_clock;

    // The monotonic clock: a wall-clock jump (NTP step, manual change) must
    // neither stall the heartbeat nor fire every command timer at once.
    CLock lock(Mutex());
    std::uint64_t intervalMs = m_interval.load();
    if (!m_singleShot && intervalMs < kMinimumPeriodMs)
        intervalMs = kMinimumPeriodMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(intervalMs);

    m_waiting = true;
    bool expired = false;
    while (!IsExitRequested() && !IsStopRequested()) {
        WakeUp().wait_until(lock.Native(), deadline);
        if (Clock::now() >= deadline) {
            expired = !IsExitRequested() && !IsStopRequested();
            break;
        }
    }
    m_waiting = false;
    return expired;
}

void CTimer::Run()
{
    do {
        if (!WaitForExpiry())
            return;
        m_timeoutSignal.emit();
    } while (!m_singleShot);
}

} // namespace ovra
