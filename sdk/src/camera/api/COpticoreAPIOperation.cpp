// COpticoreAPI: the public-operation pattern. An operation holds the operation
// lock and runs one attempt after the other, each either queued as a task of
// the worker or run on the caller's own thread, and waits for that attempt.
#include "COpticoreAPI.h"
#include "control/CSocket.h"

#include <climits>
#include <cmath>

namespace ovra {

namespace {

// Beyond its own budget an attempt always ends by its command timer; this
// extra time only bounds the wait if something still went wrong on the
// worker, so that a caller can never hang forever.
constexpr double kAttemptGraceSeconds = 5.0;

// A caller waits for its answer in slices of this length (the system rounds
// them up to its clock tick), so that an attempt ended elsewhere (its timer
// on the worker, the heartbeat's loss handling, the stop) is seen that soon.
constexpr int kAnswerSliceMs = 1;

// Holds the socket's thread off the socket that hears a caller's answer while
// the caller takes its answers there itself.
class CTakingHere
{
public:
    explicit CTakingHere(CUdpSocket* socket) : m_socket(socket)
    {
        if (m_socket != nullptr)
            m_socket->BeginTakingHere();
    }
    ~CTakingHere()
    {
        if (m_socket != nullptr)
            m_socket->EndTakingHere();
    }
    CTakingHere(const CTakingHere&) = delete;
    CTakingHere& operator=(const CTakingHere&) = delete;
    CUdpSocket* Socket() const { return m_socket; }

private:
    CUdpSocket* m_socket;
};

} // namespace

bool COpticoreAPI::RefuseOnWorker(const char* operation)
{
    if (!IsWorkerThread())
        return false;
    // Waiting here would wait for a task that can only run after this one.
    LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
               std::string(operation) + " called on the camera API's worker thread; refused.", kEventSource);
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

bool COpticoreAPI::RunQueued(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, const AttemptBody& body)
{
    return RunAttempts(timeout, outputs, body, &body);
}

bool COpticoreAPI::RunOnCaller(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body)
{
    return RunAttempts(timeout, outputs, body, nullptr);
}

std::shared_ptr<COpticoreAPI::SOperationOutputs> COpticoreAPI::NewOutputs()
{
    // Nothing else can take a new share of a record that this thread alone
    // holds: a count of 1 says it is free for good.
    thread_local std::shared_ptr<SOperationOutputs> spare;
    if (spare && spare.use_count() == 1)
        spare->Reset();
    else
        spare = std::make_shared<SOperationOutputs>();
    return spare;
}

std::shared_ptr<COpticoreAPI::SAttempt> COpticoreAPI::NewAttempt(const std::shared_ptr<SOperationOutputs>& outputs)
{
    // A late task of an attempt its caller gave up on still holds that
    // attempt: then a new one is made.
    thread_local std::shared_ptr<SAttempt> spare;
    if (spare && spare.use_count() == 1) {
        spare->result = gvcp::kAttemptFailure;
        spare->done = false;
        spare->settled.store(false, std::memory_order_relaxed);
    } else {
        spare = std::make_shared<SAttempt>();
    }
    spare->outputs = outputs;
    return spare;
}

bool COpticoreAPI::RunAttempts(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body,
                               const AttemptBody* queued)
{
    std::unique_lock<std::mutex> resultLock(m_resultLock);
    const double retryPeriod = m_retryPeriod.load();
    const double budget = timeout == 0.0 ? m_defaultTimeout.load() : timeout;
    int attempts = AttemptCount(budget, retryPeriod);
    const auto waitLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(retryPeriod + kAttemptGraceSeconds));

    int result = gvcp::kAttemptFailure;
    do {
        std::shared_ptr<SAttempt> attempt = NewAttempt(outputs);
        m_waitingAttempt = attempt;
        const auto until = std::chrono::steady_clock::now() + waitLimit;
        if (!StartAttempt(attempt, body, queued, retryPeriod, until, resultLock)) {
            m_waitingAttempt.reset();
            return false; // the worker has stopped
        }
        if (!m_resultCondition.wait_until(resultLock, until, [&attempt] { return attempt->done; })) {
            // Closed here, under the result lock: the worker will find it done
            // and write nothing more for it.
            attempt->done = true;
            attempt->result = gvcp::kAttemptFailure;
        }
        result = attempt->result;
        m_waitingAttempt.reset();
        attempt->outputs.reset();
    } while (result != gvcp::kAttemptSuccess && --attempts > 0);
    return result == gvcp::kAttemptSuccess;
}

bool COpticoreAPI::StartAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, const AttemptBody* queued,
                                double retryPeriod, std::chrono::steady_clock::time_point until,
                                std::unique_lock<std::mutex>& resultLock)
{
    if (queued != nullptr) {
        return TryPush(
            [this, attempt, task = *queued, retryPeriod] { RunAttempt(attempt, task, retryPeriod, nullptr); });
    }
    // The attempt's command goes out from this thread, and this thread takes
    // its answer off the socket too (ClaimAnswer completes the attempt here):
    // the system wakes it directly, as it would wake an application that
    // waits on a socket of its own. Whatever else ends the attempt (its
    // timer, on the worker; the answer taken by the socket's thread after
    // all) is seen between the waits, and the result wait below is then all
    // that is left.
    resultLock.unlock();
    bool started = false;
    {
        std::lock_guard<std::mutex> takerLock(m_takerLock);
        CTakingHere taking(!m_takingClosed && m_socket ? m_socket->GetFirstSocket() : nullptr);
        SHeldCommand held;
        started = RunAttempt(attempt, body, retryPeriod, &held);
        if (started && held.viaFirstSocket && taking.Socket() != nullptr)
            TakeOwnAnswer(*attempt, until, *taking.Socket());
    }
    resultLock.lock();
    return started;
}

bool COpticoreAPI::TakeOwnAnswer(const SAttempt& attempt, std::chrono::steady_clock::time_point until,
                                 CUdpSocket& socket)
{
    while (!attempt.settled.load(std::memory_order_acquire) && !m_takingEnds.load()) {
        if (std::chrono::steady_clock::now() >= until)
            return true;
        // Taken and dispatched here: the answer completes the attempt on
        // this thread (ClaimAnswer), anything else goes on to the worker.
        // A refusal goes there too, and the worker completes the attempt:
        // its caller then waits on the result, which wakes it at once,
        // instead of sleeping out a receive slice (the system rounds those
        // up to its clock tick, several milliseconds).
        switch (socket.TakeHere(kAnswerSliceMs)) {
        case CUdpSocket::ETake::Unavailable: return false;
        case CUdpSocket::ETake::HandedOn: return true;
        default: break;
        }
    }
    return true;
}

bool COpticoreAPI::RunAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, double retryPeriod,
                              SHeldCommand* held)
{
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        if (attempt->done)
            return true; // its caller has given up on it
    }
    {
        std::lock_guard<std::mutex> pendingLock(m_pendingLock);
        if (m_commandsClosed)
            return false;
        m_currentAttempt = attempt;
        m_heldCommand = held;
        try {
            const std::uint32_t remaining = GetRemainingMs(start, retryPeriod);
            if (remaining == 0) {
                m_pending.kind = gvcp::kPendingNone;
                CompleteOperation(gvcp::kAttemptTimeout);
            } else {
                body(remaining);
            }
        } catch (...) {
            // An attempt must end even when its body fails before anything
            // could complete it (a socket that cannot be created, ...).
            m_pending.kind = gvcp::kPendingNone;
            CompleteOperation(gvcp::kAttemptFailure);
        }
        m_heldCommand = nullptr;
    }
    // The answer may come back while the send is still returning; the socket
    // thread that takes it then finds the pending lock free instead of
    // sleeping on it until this thread wakes it.
    if (held != nullptr && held->size != 0)
        SendToDevice(held->destination, held->bytes.data(), held->size, &held->viaFirstSocket);
    return true;
}

void COpticoreAPI::CompleteOperation(int result, StoreOutputs store)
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
        attempt->settled.store(true, std::memory_order_release);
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
