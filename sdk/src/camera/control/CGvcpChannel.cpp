// CGvcpChannel: lifecycle, request ids, the command header, and the attempts
// of an operation with their one completion path.
#include "CGvcpChannel.h"
#include "CSocket.h"
#include "api/CEventDispatcher.h"
#include "IGvcpChannelOwner.h"
#include "OperationOutputs.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ovra {

using namespace gvcp;

namespace {

// Beyond its own budget an attempt always ends by its command timer; this
// extra time only bounds the wait if something still went wrong on the
// worker, so that a caller can never hang forever.
constexpr double kAttemptGraceSeconds = 5.0;

// A caller waits for its answer in slices of this length (the system rounds
// them up to its clock tick), so that an attempt ended elsewhere (its timer
// on the worker, the heartbeat's loss handling, the stop) is seen that soon.
constexpr int kAnswerSliceMs = 1;

// Beyond this a caller's time-out bounds nothing a caller could wait for.
constexpr double kLongestBoundedCall = 1.0e6;

// The shortest attempt, as a share of the retry period (or of a shorter
// time-out).
constexpr double kShortestAttemptShare = 0.25;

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

CGvcpChannel::CGvcpChannel(IGvcpChannelOwner& owner, CDeviceDirectory& directory)
    : m_owner(owner), m_directory(directory), m_commandTimers(std::make_unique<CCommandTimerPool>(3))
{
    // The pool's thread may emit as soon as a timer is armed, which happens
    // only once the worker runs; the slot is in place long before.
    m_commandTimers->Timeout.connect([this](unsigned short requestId) { OnTimerExpired(requestId); });
}

// The timer pool goes first: a late expiry must never reach a channel (or a
// task queue) that is already gone.
CGvcpChannel::~CGvcpChannel()
{
    m_commandTimers.reset();
}

void CGvcpChannel::SetTimerFaultHandler(CFaultHook::Handler handler)
{
    m_commandTimers->SetFaultHandler(std::move(handler));
}

void CGvcpChannel::OpenSockets(CFaultHook::Handler faultHandler)
{
    // The GVCP socket set receives only once its data-ready slot is in place.
    m_socket = std::make_unique<CSocket>(false);
    m_socket->DataReady.connect([this] { OnDataReady(); });
    m_socket->SetArrivalClaim([this](const SDatagramView& datagram, const SLocalInterface& heardOn) {
        return ClaimAnswer(datagram, heardOn);
    });
    m_socket->SetFaultHandler(std::move(faultHandler));
    m_socket->Start();
}

void CGvcpChannel::CloseCommands()
{
    CLock lock(m_lock);
    // From here no attempt sends and no socket claims an answer.
    m_commandsClosed = true;
    m_takingClosed = true;
    // A caller that takes its answer off the socket set leaves it before the
    // set goes away; its attempt ends with the open attempts.
    m_takingEnds.store(true);
    m_changed.wait(lock.Native(), [this]() REQUIRES(m_lock) { return m_takers == 0; });
}

void CGvcpChannel::CloseSockets()
{
    if (m_socket)
        m_socket->Stop();
    m_socket.reset();
}

void CGvcpChannel::StopTimers()
{
    CLock lock(m_lock);
    m_commandTimers->StopAll();
    m_pendingTimer = {};
    m_pending.kind = kPendingNone;
}

void CGvcpChannel::CompleteOpenAttempts(int result)
{
    {
        CLock lock(m_lock);
        // Through the members themselves, so that the analysis checks the
        // attempts behind them.
        if (m_currentAttempt && !m_currentAttempt->done) {
            m_currentAttempt->result = result;
            m_currentAttempt->done = true;
        }
        if (m_waitingAttempt && !m_waitingAttempt->done) {
            m_waitingAttempt->result = result;
            m_waitingAttempt->done = true;
        }
        m_currentAttempt.reset();
    }
    m_changed.notify_all();
}

// ---- timing ----

void CGvcpChannel::SetCommandTiming(double retryPeriodSeconds, double defaultTimeoutSeconds)
{
    if (retryPeriodSeconds > 0.0)
        m_retryPeriod.store(retryPeriodSeconds);
    if (defaultTimeoutSeconds > 0.0)
        m_defaultTimeout.store(defaultTimeoutSeconds);
}

int CGvcpChannel::AttemptCount(double timeoutSeconds, double retryPeriodSeconds)
{
    const double attempts = timeoutSeconds / retryPeriodSeconds + 0.5;
    if (std::isnan(attempts) || attempts < 1.0)
        return 1;
    if (attempts >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(attempts);
}

std::uint32_t CGvcpChannel::GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds)
{
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return WholeMilliseconds(budgetSeconds - static_cast<double>(elapsedNs / 1000000) / 1000.0);
}

std::uint32_t CGvcpChannel::WholeMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0))
        return 0;
    if (ms >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(ms);
}

// ---- request ids and the header ----

std::uint16_t CGvcpChannel::GetNextRequestId()
{
    std::uint16_t current = m_requestIdCounter.load();
    std::uint16_t next = 0;
    do {
        next = static_cast<std::uint16_t>(current + 1);
        if (next == 0)
            next = 1;
    } while (!m_requestIdCounter.compare_exchange_weak(current, next));
    return next;
}

bool CGvcpChannel::WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length, std::uint16_t requestId)
{
    buffer[0] = kKey;
    buffer[1] = flags;
    PutU16(buffer + 2, command);
    PutU16(buffer + 4, length);
    PutU16(buffer + 6, requestId);
    return true;
}

bool CGvcpChannel::CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                    std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    if (buffer == nullptr || size < kHeaderSize || !m_socket)
        return false;
    if (GetU16(buffer + 2) != answer || GetU16(buffer + 6) != ackId)
        return false;
    return m_pending.ComesFromDestination(senderAddress, senderPort);
}

bool CGvcpChannel::CheckAcknowledgeLocking(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                           std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    CLock lock(m_lock);
    return CheckAcknowledge(buffer, size, answer, ackId, senderAddress, senderPort);
}

std::int32_t CGvcpChannel::GetPendingKind() const
{
    CLock lock(m_lock);
    return m_pending.kind;
}

void CGvcpChannel::SetPendingKind(std::int32_t kind)
{
    CLock lock(m_lock);
    m_pending.kind = kind;
}

std::uint16_t CGvcpChannel::GetLocalPort() const
{
    return m_socket ? m_socket->GetLocalPort(asio::ip::address_v4::any()) : 0;
}

std::uint64_t CGvcpChannel::GetQueueOverflowCount() const
{
    return m_socket ? m_socket->GetQueueOverflowCount() : 0;
}

// ---- attempts ----

bool CGvcpChannel::RunQueued(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, const AttemptBody& body,
                             Clock::time_point callStart)
{
    return RunAttempts(CallBudget(timeout, callStart), outputs, body, &body);
}

bool CGvcpChannel::RunOnCaller(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body,
                               Clock::time_point callStart)
{
    return RunAttempts(CallBudget(timeout, callStart), outputs, body, nullptr);
}

bool CGvcpChannel::RunOnCaller(const SCallBudget& call, const std::shared_ptr<SOperationOutputs>& outputs,
                               AttemptRef body)
{
    return RunAttempts(call, outputs, body, nullptr);
}

std::shared_ptr<SOperationOutputs> CGvcpChannel::NewOutputs()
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

std::shared_ptr<CGvcpChannel::SAttempt> CGvcpChannel::NewAttempt(const std::shared_ptr<SOperationOutputs>& outputs)
{
    // A late task of an attempt its caller gave up on still holds that
    // attempt: then a new one is made.
    thread_local std::shared_ptr<SAttempt> spare;
    if (spare && spare.use_count() == 1) {
        spare->result = kAttemptFailure;
        spare->done = false;
        spare->settled.store(false, std::memory_order_relaxed);
        spare->requestId = 0;
    } else {
        spare = std::make_shared<SAttempt>();
    }
    spare->outputs = outputs;
    spare->events = CEventDispatcher::CallerBatch();
    return spare;
}

void CGvcpChannel::CopyStatus(const SOperationOutputs& outputs, _GEV_STATUS* status)
{
    if (status != nullptr && outputs.statusWritten)
        *status = static_cast<_GEV_STATUS>(outputs.status);
}

CGvcpChannel::SCallBudget CGvcpChannel::CallBudget(double timeout, Clock::time_point callStart) const
{
    SCallBudget call;
    call.seconds = timeout == 0.0 ? m_defaultTimeout.load() : timeout;
    call.start = callStart == Clock::time_point{} ? Clock::now() : callStart;
    // A negative, endless or absurd time-out keeps the plain count of
    // attempts, each of a retry period.
    call.bounded = call.seconds > 0.0 && call.seconds < kLongestBoundedCall;
    if (call.bounded)
        call.deadline = call.start +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(call.seconds));
    return call;
}

double CGvcpChannel::SCallBudget::AttemptSeconds(double retryPeriod) const
{
    return AttemptSecondsAt(retryPeriod, Clock::now());
}

double CGvcpChannel::SCallBudget::AttemptSecondsAt(double retryPeriod, Clock::time_point now) const
{
    if (!bounded)
        return retryPeriod;
    const double left = std::chrono::duration<double>(deadline - now).count();
    // Every attempt of the count still runs, and gets a chance to be
    // answered, when a late wake-up has eaten into the rest.
    const double shortest = kShortestAttemptShare * std::min(retryPeriod, seconds);
    return std::max(shortest, std::min(retryPeriod, left));
}

bool CGvcpChannel::RunAttempts(const SCallBudget& call, const std::shared_ptr<SOperationOutputs>& outputs,
                               AttemptRef body, const AttemptBody* queued)
{
    CLock lock(m_lock);
    const double retryPeriod = m_retryPeriod.load();
    int attempts = AttemptCount(call.seconds, retryPeriod);

    int result = kAttemptFailure;
    // The first attempt starts as the call does: its clock was just read (a
    // register read is short enough that every read of the clock shows).
    Clock::time_point now = call.start;
    bool first = true;
    std::uint16_t requestId = 0; // the call's command, once a try has sent it
    do {
        if (!first)
            now = Clock::now();
        first = false;
        // No attempt outlasts what is left of the call's time-out: a call
        // returns within it.
        const double attemptSeconds = call.AttemptSecondsAt(retryPeriod, now);
        const auto waitLimit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(attemptSeconds + kAttemptGraceSeconds));
        std::shared_ptr<SAttempt> attempt = NewAttempt(outputs);
        attempt->requestId = requestId;
        m_waitingAttempt = attempt;
        const auto until = now + waitLimit;
        if (!StartAttempt(attempt, body, queued, attemptSeconds, until, lock)) {
            m_waitingAttempt.reset();
            return false; // the worker has stopped
        }
        if (!m_changed.wait_until(lock.Native(), until, [&attempt] { return attempt->done; })) {
            // Closed here, under the channel lock: nothing will write for it
            // any more.
            attempt->done = true;
            attempt->result = kAttemptFailure;
        }
        result = attempt->result;
        requestId = attempt->requestId;
        m_waitingAttempt.reset();
        attempt->outputs.reset();
        attempt->events.reset();
    } while (result != kAttemptSuccess && --attempts > 0);
    return result == kAttemptSuccess;
}

bool CGvcpChannel::StartAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, const AttemptBody* queued,
                                double attemptSeconds, std::chrono::steady_clock::time_point until, CLock& lock)
{
    if (queued != nullptr) {
        return m_owner.TryPush(
            [this, attempt, task = *queued, attemptSeconds] { RunAttempt(attempt, task, attemptSeconds, nullptr); });
    }
    // The attempt's command goes out from this thread, and this thread takes
    // its answer off the socket too (ClaimAnswer ends the attempt here): the
    // system wakes it directly, as it would wake an application that waits
    // on a socket of its own. Whatever else ends the attempt (its timer, on
    // the worker; the answer taken by the socket's thread after all) is seen
    // between the waits, and the result wait is then all that is left.
    // Counted as a taker, the caller keeps the socket set alive: the stop
    // waits for it to leave.
    const bool taking = !m_takingClosed;
    if (taking)
        ++m_takers;
    // Released and taken back unseen by the analysis: it sees the channel
    // lock held across (nothing below touches what it guards until it is
    // taken back).
    lock.UnlockUnseen();
    bool started = false;
    {
        CTakingHere taker(taking && m_socket ? m_socket->GetFirstSocket() : nullptr);
        SHeldCommand held;
        started = RunAttempt(attempt, body, attemptSeconds, &held);
        if (started && held.viaFirstSocket && taker.Socket() != nullptr)
            TakeOwnAnswer(attempt->settled, until, *taker.Socket());
    }
    lock.LockUnseen();
    if (taking && --m_takers == 0)
        m_changed.notify_all();
    return started;
}

bool CGvcpChannel::TakeOwnAnswer(const std::atomic<bool>& settled, std::chrono::steady_clock::time_point until,
                                 CUdpSocket& socket)
{
    while (!settled.load(std::memory_order_acquire) && !m_takingEnds.load()) {
        // Taken and dispatched here: the answer ends the attempt on this
        // thread (ClaimAnswer), anything else goes on to the worker. A
        // refusal goes there too, and the worker ends the attempt: its
        // caller then waits on the result, which wakes it at once, instead
        // of sleeping out a receive slice (the system rounds those up to its
        // clock tick, several milliseconds).
        switch (socket.TakeHere(kAnswerSliceMs)) {
        case CUdpSocket::ETake::Unavailable: return false;
        case CUdpSocket::ETake::HandedOn: return true;
        default: break;
        }
        // Looked at once a slice has passed, not before the first: the
        // answer usually ends the attempt within it.
        if (!settled.load(std::memory_order_acquire) && std::chrono::steady_clock::now() >= until)
            return true;
    }
    return true;
}

bool CGvcpChannel::RunAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, double attemptSeconds,
                              SHeldCommand* held)
{
    {
        CLock lock(m_lock);
        if (attempt->done)
            return true; // its caller has given up on it
        if (m_commandsClosed)
            return false;
        m_currentAttempt = attempt;
        m_heldCommand = held;
        const CEventRoute route(attempt->events);
        try {
            // The whole attempt is left as it starts: its clock is the
            // command timer's, read once as the command is sent.
            const std::uint32_t remaining = WholeMilliseconds(attemptSeconds);
            if (remaining == 0)
                EndAttempt(kAttemptTimeout);
            else
                body(remaining);
        } catch (...) {
            // An attempt must end even when its body fails before anything
            // could end it (a socket that cannot be created, ...).
            EndAttempt(kAttemptFailure);
        }
        m_heldCommand = nullptr;
    }
    // The answer may come back while the send is still returning; the socket
    // thread that takes it then finds the channel lock free instead of
    // sleeping on it until this thread wakes it.
    if (held != nullptr && held->size != 0)
        SendToDevice(held->destination, held->bytes.data(), held->size, &held->viaFirstSocket);
    return true;
}

bool CGvcpChannel::FinishCommand(std::uint16_t requestId, int result, StoreOutputs store)
{
    if (!m_pending.Awaits(requestId))
        return false; // answered already, or a newer command is pending
    m_pending.kind = kPendingNone;
    CompleteAttempt(result, store);
    return true;
}

void CGvcpChannel::EndAttempt(int result, StoreOutputs store)
{
    m_pending.kind = kPendingNone;
    CompleteAttempt(result, store);
}

void CGvcpChannel::CompleteAttempt(int result, StoreOutputs store)
{
    // The command's timer is no longer needed.
    if (m_pendingTimer.IsValid()) {
        m_commandTimers->CancelTimer(m_pendingTimer);
        m_pendingTimer = {};
    }
    if (!m_currentAttempt || m_currentAttempt->done) {
        m_currentAttempt.reset();
        return;
    }
    if (store && m_currentAttempt->outputs)
        store(*m_currentAttempt->outputs);
    m_currentAttempt->result = result;
    m_currentAttempt->done = true;
    m_currentAttempt->settled.store(true, std::memory_order_release);
    m_currentAttempt.reset();
    m_changed.notify_all();
}

} // namespace ovra
