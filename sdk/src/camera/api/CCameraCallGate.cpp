// CCameraCallGate: the count of the camera calls in progress and the closed
// flag of the process-wide camera API's stop.
#include "CCameraCallGate.h"

#include "CCallCount.h"

#include <atomic>

namespace ovra {

namespace {

struct SGate
{
    CCallCount calls{ELockLevel::CameraCallGate, "CCameraCallGate"};
    std::atomic<bool> closed{false};
    std::atomic<bool> refused{false};
};

// Never destroyed: a call on another thread may still pass it while the
// process ends.
SGate& Gate()
{
    static SGate* const gate = new SGate();
    return *gate;
}

// Admitted calls this thread is inside (nested ones included).
thread_local int t_depth = 0;

} // namespace

CCameraCall::CCameraCall() noexcept
{
    if (t_depth > 0) {
        // Inside an admitted call of this thread: part of it.
        ++t_depth;
        m_admitted = true;
        return;
    }
    SGate& gate = Gate();
    // Looked at before the count is touched: once a stop has waited for the
    // calls, the ones it refuses never count, so the count stays at 0.
    if (!gate.closed.load()) {
        gate.calls.Enter();
        // Sequentially consistent with the stop's store and its look at the
        // count: either this call sees the gate closed now, or the stop sees
        // it counted and waits for it.
        if (!gate.closed.load()) {
            ++t_depth;
            m_admitted = true;
            m_counted = true;
            return;
        }
        gate.calls.Leave();
    }
    gate.refused.store(true);
}

CCameraCall::~CCameraCall()
{
    if (!m_admitted)
        return;
    --t_depth;
    if (m_counted)
        Gate().calls.Leave();
}

void CCameraCallGate::Close() noexcept
{
    SGate& gate = Gate();
    gate.refused.store(false);
    gate.closed.store(true);
}

void CCameraCallGate::WaitForCalls()
{
    Gate().calls.WaitUntilAtMost(t_depth > 0 ? 1 : 0);
}

bool CCameraCallGate::Open() noexcept
{
    SGate& gate = Gate();
    gate.closed.store(false);
    return gate.refused.exchange(false);
}

bool CCameraCallGate::IsClosed() noexcept
{
    return Gate().closed.load();
}

int CCameraCallGate::CallsInProgress() noexcept
{
    return Gate().calls.InFlight();
}

} // namespace ovra
