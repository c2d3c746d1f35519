// COpticoreAPI: the public-operation pattern. An operation holds the operation
// lock and runs one attempt after the other, each either queued as a task of
// the worker or run on the caller's own thread, and waits for that attempt.
#include "COpticoreAPI.h"

#include <climits>
#include <cmath>

namespace ovra {

namespace {

// Beyond its own budget an attempt always ends by its command timer; this
// extra time only bounds the wait if something still went wrong on the
// worker, so that a caller can never hang forever.
constexpr double kAttemptGraceSeconds = 5.0;

} // namespace

bool COpticoreAPI::RefuseOnWorker(const char* operation)
{
    if (!IsWorkerThread())
        return false;
    // Waiting here would wait for a task that can only run after this one.
    LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, std::string(operation) + " called on the camera API's worker thread; refused.",
               kEventSource);
    return true;
}

int COpticoreAPI::AttemptCount(double timeoutSeconds, double retryPeriodSeconds)
{
    const double attempts = timeoutSeconds / retryPeriodSeconds + 0.5;
    if (std::isnan(attempts) || attempts < 1.0)
        return 1;
    if (attempts >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(attempts);
}

std::uint32_t COpticoreAPI::GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds)
{
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const double remaining = budgetSeconds * 1000.0 - static_cast<double>(elapsedNs / 1000000);
    if (!(remaining > 0.0))
        return 0;
    if (remaining >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(remaining);
}

bool COpticoreAPI::RunQueued(double timeout, const std::shared_ptr<SOperationOutputs>& outputs,
                             const AttemptBody& body)
{
    return RunAttempts(timeout, outputs, body, false);
}

bool COpticoreAPI::RunOnCaller(double timeout, const std::shared_ptr<SOperationOutputs>& outputs,
                               const AttemptBody& body)
{
    return RunAttempts(timeout, outputs, body, true);
}

bool COpticoreAPI::RunAttempts(double timeout, const std::shared_ptr<SOperationOutputs>& outputs,
                               const AttemptBody& body, bool onCaller)
{
    std::unique_lock<std::mutex> resultLock(m_resultLock);
    const double retryPeriod = m_retryPeriod.load();
    const double budget = timeout == 0.0 ? m_defaultTimeout.load() : timeout;
    int attempts = AttemptCount(budget, retryPeriod);
    const auto waitLimit = std::chrono::duration<double>(retryPeriod + kAttemptGraceSeconds);

    int result = gvcp::kAttemptFailure;
    do {
        auto attempt = std::make_shared<SAttempt>();
        attempt->outputs = outputs;
        m_waitingAttempt = attempt;
        if (!StartAttempt(attempt, body, retryPeriod, onCaller, resultLock)) {
            m_waitingAttempt.reset();
            return false;  // the worker has stopped
        }
        if (!m_resultCondition.wait_for(resultLock, waitLimit, [&attempt] { return attempt->done; })) {
            // Closed here, under the result lock: the worker will find it done
            // and write nothing more for it.
            attempt->done = true;
            attempt->result = gvcp::kAttemptFailure;
        }
        result = attempt->result;
        m_waitingAttempt.reset();
    } while (result != gvcp::kAttemptSuccess && --attempts > 0);
    return result == gvcp::kAttemptSuccess;
}

bool COpticoreAPI::StartAttempt(const std::shared_ptr<SAttempt>& attempt, const AttemptBody& body,
                                double retryPeriod, bool onCaller, std::unique_lock<std::mutex>& resultLock)
{
    if (!onCaller)
        return TryPush([this, attempt, body, retryPeriod] { RunAttempt(attempt, body, retryPeriod); });
    // The attempt's command goes out from this thread; its answer completes
    // it on the socket thread that receives it (ClaimAnswer), or on the
    // worker, so the wait below is all that is left.
    resultLock.unlock();
    const bool started = RunAttempt(attempt, body, retryPeriod);
    resultLock.lock();
    return started;
}

bool COpticoreAPI::RunAttempt(const std::shared_ptr<SAttempt>& attempt, const AttemptBody& body, double retryPeriod)
{
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        if (attempt->done)
            return true;  // its caller has given up on it
    }
    std::lock_guard<std::mutex> pendingLock(m_pendingLock);
    if (m_commandsClosed)
        return false;
    m_currentAttempt = attempt;
    try {
        const std::uint32_t remaining = GetRemainingMs(start, retryPeriod);
        if (remaining == 0) {
            m_pendingKind = gvcp::kPendingNone;
            CompleteOperation(gvcp::kAttemptTimeout);
            return true;
        }
        body(remaining);
    } catch (...) {
        // An attempt must end even when its body fails before anything could
        // complete it (a socket that cannot be created, ...).
        m_pendingKind = gvcp::kPendingNone;
        CompleteOperation(gvcp::kAttemptFailure);
    }
    return true;
}

void COpticoreAPI::CompleteOperation(int result, const StoreOutputs& store)
{
    // The answered command's timer is no longer needed.
    if (m_pendingTimer.IsValid()) {
        m_commandTimers->CancelTimer(m_pendingTimer);
        m_pendingTimer = {};
    }
    std::shared_ptr<SAttempt> attempt = std::move(m_currentAttempt);
    if (!attempt)
        return;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        if (attempt->done)
            return;
        if (store && attempt->outputs)
            store(*attempt->outputs);
        attempt->result = result;
        attempt->done = true;
    }
    m_resultCondition.notify_all();
}

void COpticoreAPI::CompleteOpenAttempts(int result)
{
    std::shared_ptr<SAttempt> current = std::move(m_currentAttempt);
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        for (const auto& attempt : {current, m_waitingAttempt}) {
            if (attempt && !attempt->done) {
                attempt->result = result;
                attempt->done = true;
            }
        }
    }
    m_resultCondition.notify_all();
}

void COpticoreAPI::CopyStatus(const SOperationOutputs& outputs, _GEV_STATUS* status)
{
    if (status != nullptr && outputs.statusWritten)
        *status = static_cast<_GEV_STATUS>(outputs.status);
}

} // namespace ovra
