// CGvcpChannel: the camera API's GVCP control channel. It owns the GVCP socket
// set, the command timers, the request ids, the pending command and the send
// buffer, the attempts of the operations and their outputs, the check and
// dispatch of acknowledges, and the heartbeat. The camera API (its owner,
// IGvcpChannelOwner) keeps the public operations and the worker thread.
//
// Attempts. A public operation holds the owner's operation lock and runs one
// attempt after the other, up to int(time-out / retry period + 0.5) attempts
// (at least one), each waited for until its own completion. No attempt runs
// past the call's time-out, counted from the call's start (its wait for the
// operation lock included): the last one is cut to what is left of it (a
// quarter of a period at least, so that a late wake-up costs no attempt). Connect,
// disconnect, discovery and IP configuration queue each attempt as a task of
// the worker; the register and memory operations of a connected device run
// theirs on the caller's thread (a register read is a round trip an
// application makes thousands of times; each thread it passes adds a wake-up
// to it). One GVCP command is pending at a time; an attempt builds it under
// the channel lock, and a caller's attempt sends it after releasing the lock.
// The caller then takes the datagrams of the socket that hears the answer
// itself (the socket's thread stands aside meanwhile, CUdpSocket::TakeHere),
// so the system wakes the caller directly, from the receive it waits in.
//
// Completion. Every answer to the pending command ends its attempt through
// one function, FinishCommand, keyed by the command's request id, on
// whichever thread took the datagram: the caller itself or a socket's thread
// (ClaimAnswer: a well-formed success of a register or memory command, which
// raises no event), or the worker (every other datagram, through the receive
// task). The command timer's expiry reaches FinishCommand the same way, as a
// task of the worker, and finds nothing to do once the answer came first.
// What an answer causes beyond ending its attempt (events, connection
// changes, logs) happens on the worker only; its events are delivered to the
// attempt's caller, on the caller's thread. Attempts that end without an
// answer to wait for (refused, unacknowledged, no command sent, a lost
// camera) end through EndAttempt. Results never land in a returned caller's
// frame: every operation owns its output record, written only while the
// attempt is open, under the channel lock.
//
// Lock order of the camera side, outer to inner (each lock's level is in
// base/LockLevels.h, the one table of the order, checked at every take in
// the debug and sanitizer builds); a thread that holds a lock takes only locks of inner levels (a
// try-lock, which never waits, aside), and nothing blocks under a lock of
// level 3 or 4 (no join, no wait for a task, an answer or the driver; at
// most the moment another thread holds it):
//   0. a node map's lock (the GenICam layer's recursive lock, which every
//      node operation holds for its whole length, its port accesses
//      included; one node map at a time): a feature access takes the turn
//      for each port access inside it. A connect takes its device's map
//      before its turn and keeps both across its steps, whose node reads
//      re-enter it; a map its description load makes anew is taken with a
//      try-lock before any other thread can reach it (devices/CNodeMapHold.h).
//      No other holder of the turn, and no thread of the library, takes a
//      node map's lock under the turn or the channel lock;
//   1. the camera API's operation lock, held by a public operation
//      throughout its attempts (a CTurnLock: handed out in the order it was
//      asked for, waited for no longer than the call's time-out; a connect
//      holds it across all its steps, which take it again inside); the USB3
//      Vision driver requests of enumeration, connect, disconnect and
//      memory access run under it alone, never under the channel lock;
//   2. the channel lock (m_lock, with its condition), over the pending
//      command, the attempts and their results, and the callers that take
//      their answers off a socket; beside it the API's init lock (the
//      lifecycle state, the exit's release and the heartbeat timer), which
//      is never taken together with the channel lock;
//   3. under the channel lock, locks that have locks of level 4 inside:
//      the GigE image engine's lock with its streams' receive and list
//      locks inside it (the claim's CImageEngines::OpenStream and a lost
//      camera's or a release's CloseStream; the engine holds them only
//      across one batch's copying);
//   4. the leaf locks, under which no other lock is taken but a timer's own
//      (the image wait list starts and stops the poll timer under its lock;
//      a start or stop only flags the timer's thread) and a device's image
//      waiter's (the wait list nudges the waiters under its lock; the
//      engines signal them with no lock held, stream/CImageWaiter.h): the
//      image wait list, which never asks an engine under its lock, the
//      worker's task queue (base/CTaskWorker.h), the command timer pool, the device
//      directory's list (devices/CDeviceDirectory.h: entries leave it under
//      the lock and are destroyed after it), the socket map, the description
//      path, the event queue and the calls' event batches
//      (api/CEventDispatcher.h), the socket sets' and the timers' own locks.
// The lock types carry clang's thread-safety annotations (ThreadSafety.h):
// ACQUIRED_AFTER orders two locks of one class, GUARDED_BY on a member
// names its lock, and the library builds with -Wthread-safety in CI.
// Request ids are an atomic counter. Nothing waits for a socket thread while
// it holds the channel lock: the socket set is stopped without it, once every
// caller has left its socket. No event handler runs under any of these
// locks: what is raised under them is only recorded (api/CEventDispatcher.h,
// a leaf lock), for the attempt's caller when the worker raises it for that
// attempt (SAttempt::events), and delivered once the locks are released. A
// handler runs inside a CEventHandlerScope (api/CEventHandlerScope.h): the
// camera calls and the exit of the API refuse there. The stop of the API wakes the
// callers in WaitForImage and waits, under no lock, until they have left.
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "TFunctionRef.h"
#include "control/CCommandTimerPool.h"
#include "control/GvcpTypes.h"
#include "control/IGvcpCommand.h"
#include "control/PacketInfo.h"
#include "control/PendingCommand.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ovra {

class CDevice;
class CDeviceDirectory;
class CEventBatch;
class CSocket;
class CUdpSocket;
class IGvcpChannelOwner;
struct SDatagramView;
struct SOperationOutputs;

class CGvcpChannel final : public IGvcpCommand
{
public:
    // A queued attempt's body, kept by its task; an attempt run on the
    // caller's thread only refers to its body (nothing to copy or allocate).
    using AttemptBody = std::function<void(std::uint32_t remainingMs)>;
    using AttemptRef = TFunctionRef<void(std::uint32_t remainingMs)>;
    using StoreOutputs = TFunctionRef<void(SOperationOutputs&)>;
    using Clock = std::chrono::steady_clock;

    CGvcpChannel(IGvcpChannelOwner& owner, CDeviceDirectory& directory);
    ~CGvcpChannel();
    CGvcpChannel(const CGvcpChannel&) = delete;
    CGvcpChannel& operator=(const CGvcpChannel&) = delete;

    // ---- lifecycle (the owner's worker) ----
    // Where the command timer pool reports a failure of its thread.
    void SetTimerFaultHandler(CFaultHook::Handler handler);
    // Creates and starts the GVCP socket set.
    void OpenSockets(CFaultHook::Handler faultHandler);
    // From here no attempt runs and no socket claims an answer; returns once
    // every caller that took its answer off a socket has left it.
    void CloseCommands();
    // Stops and destroys the socket set (after CloseCommands).
    void CloseSockets();
    // No expiry of any command arrives after this.
    void StopTimers();
    // Ends every open attempt with `result`: their callers wait no more.
    void CompleteOpenAttempts(int result);

    // ---- timing ----
    void SetCommandTiming(double retryPeriodSeconds, double defaultTimeoutSeconds);
    double GetRetryPeriod() const { return m_retryPeriod.load(); }
    double GetDefaultTimeout() const { return m_defaultTimeout.load(); }
    static int AttemptCount(double timeoutSeconds, double retryPeriodSeconds);
    // A call's time-out: 0 stands for the default time-out, and the deadline
    // counts from the call's start (the epoch: now). A negative, endless or
    // absurd time-out bounds nothing: each attempt is then a retry period.
    struct SCallBudget
    {
        double seconds = 0.0;
        Clock::time_point start;
        Clock::time_point deadline;
        bool bounded = false;
        // The next attempt's length: a retry period, or what is left of the
        // time-out, but never less than a quarter of either.
        double AttemptSeconds(double retryPeriod) const;
        double AttemptSecondsAt(double retryPeriod, Clock::time_point now) const;
    };
    SCallBudget CallBudget(double timeout, Clock::time_point callStart = {}) const;
    static std::uint32_t GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds);
    // Whole milliseconds of a span (0 for none, clamped to 32 bits).
    static std::uint32_t WholeMilliseconds(double seconds);

    // ---- attempts ----
    // An operation's output record: each calling thread reuses its own once
    // nothing else holds it, so that a register read or write allocates none.
    static std::shared_ptr<SOperationOutputs> NewOutputs();
    static void CopyStatus(const SOperationOutputs& outputs, _GEV_STATUS* status);
    // The attempts of an operation, each queued on the worker (RunQueued) or
    // run on the caller's thread (RunOnCaller). False when none succeeded or
    // the worker has stopped. The owner's operation lock is held.
    // `callStart`: when the caller's call began, so that its wait for its
    // turn counts against its time-out (the default: now). No attempt runs
    // past the call's time-out: the last one is cut to what is left of it.
    bool RunQueued(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, const AttemptBody& body,
                   Clock::time_point callStart = {});
    bool RunOnCaller(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body,
                     Clock::time_point callStart = {});
    // The same within a budget the caller has worked out already (for its
    // turn): a register read works it out once.
    bool RunOnCaller(const SCallBudget& call, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body);

    // ---- commands: one attempt each, called from an attempt's body ----
    // A body runs under the channel lock (RunAttempt holds it), which the
    // analysis cannot follow through the body's reference: each body says
    // so once where it starts, and everything it calls is checked from there.
    void BodyHoldsLock() const ASSERT_CAPABILITY(m_lock) {}
    // Ends the attempt being run without an answer to wait for.
    void EndAttempt(int result, StoreOutputs store = {}) REQUIRES(m_lock);
    void ClaimControl(CDevice* device, std::uint32_t ms) REQUIRES(m_lock);
    void ReleaseControl(CDevice* device, std::uint32_t ms) REQUIRES(m_lock);
    void WriteRegister(const CDevice* device, std::uint32_t address, std::uint32_t value, GVCP_FLAGS flags,
                       std::uint32_t ms) REQUIRES(m_lock);
    void ReadRegister(const CDevice* device, std::uint32_t address, GVCP_FLAGS flags, std::uint32_t ms)
        REQUIRES(m_lock);
    // The caller's arrays and bytes are read by its own attempts, on its own
    // thread, before the operation returns: never copied. A count or size
    // beyond one message is refused before anything is read.
    void WriteRegisters(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                        const std::uint32_t* values, GVCP_FLAGS flags, std::uint32_t ms) REQUIRES(m_lock);
    void ReadRegisters(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses, GVCP_FLAGS flags,
                       std::uint32_t ms) REQUIRES(m_lock);
    void ReadMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, GVCP_FLAGS flags,
                    std::uint32_t ms) REQUIRES(m_lock);
    void WriteMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                     GVCP_FLAGS flags, std::uint32_t ms) REQUIRES(m_lock);
    void DiscoverAt(std::uint32_t ipAddress, std::uint32_t ms) REQUIRES(m_lock);
    // The broadcast discovery; false (nothing sent) without an interface.
    bool SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds) REQUIRES(m_lock);
    void ForceIpAddress(const CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                        GVCP_FLAGS flags, std::uint32_t ms) REQUIRES(m_lock);
    // SendDiscovery for a caller outside an attempt: takes the lock.
    bool SendDiscoveryLocking(GVCP_FLAGS flags, std::uint32_t milliseconds) EXCLUDES(m_lock);

    // ---- datagrams that wait for no answer (any thread) ----
    // The release of a device's control channel (WRITEREG 0x0A00 = 0, flags
    // 1), built in a local buffer: sets nothing pending.
    void SendReleaseControl(const CDevice* device, std::uint16_t requestId);
    // See COpticoreAPI::SendToDevice.
    std::size_t SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket = nullptr);

    // ---- IGvcpCommand ----
    std::uint16_t GetNextRequestId() override;
    bool WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command, std::uint16_t length,
                            std::uint16_t requestId) override;
    // Called with the channel lock held (the pending command is read).
    bool CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer, std::uint16_t ackId,
                          std::uint32_t senderAddress, std::uint16_t senderPort) override REQUIRES(m_lock);
    // The same for a caller outside the channel: takes the lock.
    bool CheckAcknowledgeLocking(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                 std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
        EXCLUDES(m_lock);

    // ---- producers (only queue) ----
    void OnDataReady();
    void OnTimerExpired(std::uint16_t requestId);

    // ---- dispatch ----
    // Acts on one acknowledge as the worker does with a received one.
    void Acknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                     std::uint16_t senderPort);
    // One heartbeat pass over the connected cameras, on the heartbeat
    // timer's thread: the reads go out from there, behind no task of the
    // worker and no call's turn (only the list's, the socket map's and the
    // socket set's leaf locks, held for moments); a loss is queued for the
    // worker. `periodMs` is the heartbeat period.
    void HeartbeatPass(std::uint32_t periodMs);
    // Test seam: called on the heartbeat's thread after each heartbeat read
    // went out, with the camera's address and the read's request id. Set
    // before the heartbeat runs at a period it can reach.
    using HeartbeatSentHook = std::function<void(std::uint32_t ipAddress, std::uint16_t requestId)>;
    void SetHeartbeatSentHook(HeartbeatSentHook hook) { m_heartbeatSent = std::move(hook); }
    // Test seam: called on a socket's own thread as each datagram arrives,
    // before it is offered for claiming: a hook that blocks parks that
    // thread, as a system that does not run it would. Not called while the
    // heartbeat takes in the waiting answers itself. Any thread, any time.
    using SocketArrivalHook = std::function<void()>;
    void SetSocketArrivalHook(SocketArrivalHook hook)
    {
        std::atomic_store(&m_socketArrival, std::make_shared<const SocketArrivalHook>(std::move(hook)));
        m_socketArrivalSet.store(true, std::memory_order_release);
    }

    // ---- the pending command's kind and diagnostics ----
    std::int32_t GetPendingKind() const;
    void SetPendingKind(std::int32_t kind);
    std::uint16_t GetLocalPort() const;
    std::uint64_t GetQueueOverflowCount() const;
    std::size_t GetTimerCount() const { return m_commandTimers->GetTimerCount(); }
    std::size_t GetArmedTimerCount() const { return m_commandTimers->GetArmedCount(); }

private:
    // One attempt; guarded by the channel lock.
    struct SAttempt
    {
        std::shared_ptr<SOperationOutputs> outputs;
        int result = gvcp::kAttemptFailure;
        bool done = false;
        // Set with `done`, for a caller that watches for it without the lock.
        std::atomic<bool> settled{false};
        // The events of the call that runs it: what the worker raises for
        // this attempt (its body, its answer) is delivered to that caller.
        std::shared_ptr<CEventBatch> events;
        // The request id of the call's command: 0 until a try has sent it;
        // a search's later tries send it again under this id (BeginCommand).
        std::uint16_t requestId = 0;
    };
    // A command built under the channel lock and sent by the caller's own
    // thread after releasing it.
    struct SHeldCommand
    {
        std::array<std::uint8_t, gvcp::kMaxMessageSize> bytes;
        std::size_t size = 0;
        std::uint32_t destination = 0;
        bool viaFirstSocket = false; // sent, through the socket that hears the answer
    };

    // Attempts (CGvcpChannel.cpp).
    static std::shared_ptr<SAttempt> NewAttempt(const std::shared_ptr<SOperationOutputs>& outputs);
    // `queued`: the body to queue as the worker's task; null runs `body` on
    // the caller's thread.
    bool RunAttempts(const SCallBudget& call, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body,
                     const AttemptBody* queued);
    // Queues the attempt, or runs it here (with the channel lock released
    // meanwhile). False when the worker has stopped.
    bool StartAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, const AttemptBody* queued,
                      double attemptSeconds, std::chrono::steady_clock::time_point until, CLock& lock) REQUIRES(m_lock);
    // Runs the body under the channel lock; false (and nothing run) once the
    // commands are closed by the stop.
    // `held` (a caller's attempt; null on the worker): the command is kept
    // there and sent after the channel lock is released.
    bool RunAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, double attemptSeconds,
                    SHeldCommand* held);
    // The caller's wait for the answer to its own command: it takes the
    // datagrams of the socket that hears the answer itself until the attempt
    // has ended (`settled`, the attempt's one field read without the channel
    // lock) or `until` has come. False when it could not wait there.
    bool TakeOwnAnswer(const std::atomic<bool>& settled, std::chrono::steady_clock::time_point until,
                       CUdpSocket& socket);
    // The one end of a pending command: its answer or its time-out. Nothing
    // happens unless `requestId` is the pending command's.
    bool FinishCommand(std::uint16_t requestId, int result, StoreOutputs store = {}) REQUIRES(m_lock);
    void CompleteAttempt(int result, StoreOutputs store) REQUIRES(m_lock);

    // Commands (CGvcpChannelCommands.cpp).
    // Records a new pending command of `sender` (null: no entry sends it)
    // under a fresh request id and arms its timer. The search at an address
    // keeps the id of its first try in its retries: an answer to an earlier
    // try that comes while a later one waits answers the same question and
    // finds the camera; under a new id it was dropped, and a camera whose
    // answers came later than a try lasts was never found although it
    // answered every try.
    std::uint16_t BeginCommand(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds) REQUIRES(m_lock);
    // Where a command writes its payload, behind the header.
    std::uint8_t* CommandPayload() REQUIRES(m_lock);
    // One attempt of the command whose payload (`length` bytes) sits in the
    // send buffer: arms the command timer and records the pending request,
    // writes the header and sends to `destination`, whose acknowledge alone
    // is accepted; the answer belongs to `sender`. False when no timer could
    // be armed: the attempt has then already completed as a failure and
    // nothing was sent.
    bool SendCommandAttempt(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds,
                            std::uint32_t destination, GVCP_FLAGS flags, std::uint16_t command, std::uint16_t length)
        REQUIRES(m_lock);
    void CompleteUnacknowledged(GVCP_FLAGS flags, bool storeStatus) REQUIRES(m_lock);
    void RefuseOversize(bool storeStatus) REQUIRES(m_lock);

    // Receive and dispatch (CGvcpChannelAcknowledge.cpp).
    void ReceiveTask();
    // On a socket's thread, before the datagram is queued: takes and
    // dispatches it when it is the answer that ends the pending register or
    // memory command without an event (see the class comment), or a
    // heartbeat answer that shows control held (KeepsControlQuietly).
    bool ClaimAnswer(const SDatagramView& datagram, const SLocalInterface& heardOn);
    bool AnswersPendingQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender, std::uint16_t port)
        REQUIRES(m_lock);
    void TimeoutTask(std::uint16_t requestId);
    // Whether the command of this request id still waits for its answer.
    bool IsPending(std::uint16_t requestId);
    void OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                       std::uint16_t senderPort, const SLocalInterface& heardOn) REQUIRES(m_lock);
    // Acts on the acknowledge of the pending command; what it reports and
    // changes belongs to the device that sent the command.
    void DispatchPending(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender, std::uint16_t port,
                         const SLocalInterface& heardOn) REQUIRES(m_lock);
    void OnClaimAck(const std::uint8_t* buffer, CDevice* device) REQUIRES(m_lock);
    void OnReleaseAck(CDevice* device) REQUIRES(m_lock);
    void OnStatusAck(const std::uint8_t* buffer, CDevice* reported, const char* failureText) REQUIRES(m_lock);
    void OnReadRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported) REQUIRES(m_lock);
    void OnWriteRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported) REQUIRES(m_lock);
    void OnReadMemoryAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported) REQUIRES(m_lock);
    void Report(CDevice* device, const char* text, const std::uint8_t* acknowledge);
    // Whether a READMEM acknowledge answers the address asked; one that
    // answers another is logged.
    bool AnswersAddressAsked(const std::uint8_t* buffer, std::size_t size, CDevice* reported) REQUIRES(m_lock);
    // Whether a FORCEIP acknowledge comes from the camera's old or new
    // address; one from elsewhere is logged.
    bool ComesFromForcedCamera(std::uint32_t sender) REQUIRES(m_lock);
    void ReportMalformed(CDevice* device, const char* acknowledge, const std::string& reason);

    // Heartbeat (CGvcpChannelHeartbeat.cpp).
    bool IsHeartbeatDue(std::uint32_t periodMs);
    // A connected GigE Vision camera: the heartbeat keeps its channel open.
    static bool IsBeating(const CDevice& device);
    // Takes the datagrams waiting on the sockets on this thread, as their
    // own threads would (claimed, or queued for the worker).
    void TakeWaitingAnswers();
    // Set on the thread inside TakeWaitingAnswers (the heartbeat's, or the
    // worker's before a command counts as unanswered).
    static thread_local bool s_takingWaitingAnswers;
    void SendHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId);
    // True when the datagram answers the heartbeat read of a connected entry
    // at the sender's address, found by the read's request id (then handled
    // here: control held, or lost); false for any other datagram.
    bool OnHeartbeatAnswer(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender, std::uint16_t senderPort)
        REQUIRES(m_lock);
    // Under the channel lock, on a socket's thread: whether the datagram is
    // the answer to a connected entry's heartbeat read that shows our
    // control still held. Its handling raises nothing, so the socket's thread
    // takes it on arrival (ClaimAnswer) and the heartbeat's count of
    // answers never waits for the worker; every other answer goes there.
    bool KeepsControlQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                             std::uint16_t senderPort) const REQUIRES(m_lock);
    // The entry at the address whose heartbeat read went out with this id.
    CDevice* DeviceAwaitingHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId) const;
    void OnHeartbeatLost(CDevice* device, const char* reason) REQUIRES(m_lock);

    IGvcpChannelOwner& m_owner;
    CDeviceDirectory& m_directory;
    std::unique_ptr<CCommandTimerPool> m_commandTimers;
    // Created on the worker at the start, destroyed there at the stop; used
    // meanwhile by the sends of any thread (see CloseCommands).
    std::unique_ptr<CSocket> m_socket;
    std::atomic<std::uint16_t> m_requestIdCounter{0};
    std::atomic<double> m_defaultTimeout{3.0};
    std::atomic<double> m_retryPeriod{1.0};

    // The channel lock and what it guards (see the class comment).
    mutable COvraMutex m_lock{ELockLevel::Channel, "CGvcpChannel::m_lock"};
    std::condition_variable m_changed;                // an attempt ended, or a caller left its socket
    bool m_commandsClosed GUARDED_BY(m_lock) = false; // set by the stop: no attempt runs any more
    std::array<std::uint8_t, gvcp::kMaxMessageSize> m_sendBuffer GUARDED_BY(m_lock){};
    // Which device's command is in flight, and what its answer must hold.
    SPendingCommand m_pending GUARDED_BY(m_lock);
    CCommandTimerPool::TimerHandle m_pendingTimer GUARDED_BY(m_lock);
    // The attempt being run, and the attempt a caller waits for: both the
    // pointers and the attempts behind them are the channel lock's.
    TSharedPtr<SAttempt> m_currentAttempt GUARDED_BY(m_lock) PT_GUARDED_BY(m_lock);
    TSharedPtr<SAttempt> m_waitingAttempt GUARDED_BY(m_lock) PT_GUARDED_BY(m_lock);
    // Where a caller's attempt keeps its command (written under the lock).
    SHeldCommand* m_heldCommand GUARDED_BY(m_lock) PT_GUARDED_BY(m_lock) = nullptr;
    // Callers that take their answers off a socket right now: the stop waits
    // until they have left (m_takingEnds tells them to, seen within one wait
    // slice) before the socket set goes.
    std::size_t m_takers GUARDED_BY(m_lock) = 0;
    bool m_takingClosed GUARDED_BY(m_lock) = false;
    std::atomic<bool> m_takingEnds{false};

    // Worker only.
    std::array<std::uint8_t, gvcp::kMaxMessageSize> m_receiveBuffer{};
    std::atomic<bool> m_receiveQueued{false};
    // The heartbeat timer's thread only.
    std::chrono::steady_clock::time_point m_lastHeartbeatPass{};
    bool m_firstHeartbeatPass = true;
    HeartbeatSentHook m_heartbeatSent;
    std::shared_ptr<const SocketArrivalHook> m_socketArrival; // atomic_load/atomic_store only
    // Set once a hook was ever given: without one, an answer is not slowed by
    // the shared pointer's atomic load (a lock of the standard library's).
    std::atomic<bool> m_socketArrivalSet{false};
};

} // namespace ovra
