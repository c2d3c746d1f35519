// CUdpSocket: one UDP socket with its own event loop and thread.
//
// Datagrams are received in the background into a queue, each with the
// interface that received it (IPv4), and each one is announced through
// DataReady (on the socket's thread, after it was queued, so a slot may take
// it at once). Sends are synchronous on the caller's thread. The socket's
// thread waits with poll() on the socket and on a wake event of its own, so
// that it can leave the socket to a thread that takes its answers itself
// (TakeHere) without being woken by each of them.
// A stream receiver opts into batch mode instead (SetBatchReceiver): no queue,
// no signal, every waiting datagram taken with one system call into the
// socket's own buffer and handed over in one call.
//
// Failures are results, never exceptions: an asio error on the socket's thread
// would end the process, and on a caller's thread it would leave a queued task
// without a result. Every operation that can fail reports it through its return
// value and keeps the asio error code (GetLastError / GetLastSendError). What a
// DataReady slot or the batch receiver throws is caught on the socket's thread
// and reported through the fault handler (CThread::SetFaultHandler).
//
// Threads: the receive completion and DataReady run on the socket's own thread,
// or on a thread that takes a datagram itself (TakeHere).
// Start, Stop, Bind and Open steer the socket from one controlling thread at a
// time. SendTo, the queue readers and the local-endpoint queries may be called
// from any thread while the socket receives.
#pragma once

#include "ThreadSafety.h"

#include "CThread.h"
#include "CWakeEvent.h"
#include "DatagramView.h"
#include "PacketInfo.h"
#include "Signal.h"

#include <asio/error_code.hpp>
#include <asio/ip/address.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra {

class CUdpSocket : public CThread
{
public:
    // A longer datagram arrives cut to this size.
    static constexpr std::size_t ReceiveBufferSize = 25535;
    // Datagrams one system call takes at most in batch mode.
    static constexpr std::size_t BatchCapacity = 64;
    // The queue's default bound: far more than a control channel ever holds
    // (one acknowledge per command, one per camera of a discovery), so only
    // a flood reaches it. A datagram that finds the queue full is dropped
    // and counted; the queued ones stay.
    static constexpr std::size_t DefaultQueueLimit = 8192;
    static constexpr std::size_t DefaultQueueByteLimit = 16u * 1024u * 1024u;

    // One datagram of a batch. The bytes belong to the socket's own batch
    // buffer and are valid only during the batch receiver's call.
    using SDatagramView = ovra::SDatagramView;
    // Receives each batch on the socket's thread.
    using BatchReceiver = std::function<void(const SDatagramView* datagrams, std::size_t count)>;
    // Offered each datagram on arrival, on the socket's thread (or the thread
    // in TakeHere), before it is queued; `heardOn` is the interface that received it. True takes the
    // datagram: it is neither queued nor announced. The bytes are valid only
    // during the call.
    using ArrivalClaim = std::function<bool(const SDatagramView& datagram, const SLocalInterface& heardOn)>;
    // SetIpVersion value for IPv4; any other value selects IPv6.
    static constexpr std::uint16_t IpVersion4 = 1;
    // The loopback network as the adapter list reports it (host order); its
    // addresses never reach a camera.
    static constexpr std::uint32_t LoopbackAddress = 0x7F000000u;

    CUdpSocket();
    ~CUdpSocket() override;

    // Posts the first receive and lets the thread run the event loop; reopens
    // a stopped socket on the address and port it was last bound to (the
    // port the system chose, when 0 was asked for). No effect while the socket
    // receives, and none from the socket's own thread (a DataReady slot).
    void Start() override;
    // Ends reception and closes the socket; returns once the event loop no
    // longer runs (at once when called from the socket's own thread, which
    // cannot wait for itself). Datagrams already queued stay. Called from a
    // DataReady slot it steers the socket from the socket's thread: no other
    // thread may send through or query the socket until it has seen that
    // stop happen.
    void Stop() override;
    // Thread body: runs the event loop until it is stopped or runs out of work.
    void Run() override;

    // Open on the wildcard address of the IP version and the port (0: the
    // system chooses).
    virtual bool Bind(std::uint16_t port);
    // Creates the socket if it is closed, switches on broadcast and
    // reuse-address, binds. A given port may be shared with other reusable
    // sockets; a port the system chooses (0) is one no other socket holds,
    // and others may join it afterwards. False when the socket cannot be
    // created or bound (no free port is left), or is already open (then the
    // last error is asio's "Already open"). A socket that failed to bind
    // stays open.
    virtual bool Open(const asio::ip::address& address, std::uint16_t port);
    // Kernel receive buffer for the next Open (0: the system default). Stream
    // sockets take whole frames in bursts; the default buffer holds only a few
    // dozen datagrams. A smaller buffer than asked is no failure.
    void SetReceiveBufferSize(int bytes) { m_receiveBufferBytes = bytes; }
    // Batch mode (opt-in, for streams): the socket's thread takes every
    // datagram that is waiting with one system call into a buffer of its own
    // and hands the batch to `receiver` in arrival order; nothing is queued
    // and DataReady is not emitted. Datagrams longer than ReceiveBufferSize
    // arrive cut to it, empty ones are left out. An empty function returns to
    // the queue. Only while the socket does not receive (before Start, or
    // after Stop); false otherwise.
    bool SetBatchReceiver(BatchReceiver receiver);
    bool IsBatchMode() const { return static_cast<bool>(m_batchReceiver); }
    // Queue mode: lets `claim` take datagrams on arrival (see ArrivalClaim),
    // so an answer somebody waits for can be handed over without a trip
    // through the queue and another thread. What the claim throws is caught
    // and reported; the datagram is then queued. Only while the socket does
    // not receive; false otherwise.
    bool SetArrivalClaim(ArrivalClaim claim);

    // One synchronous datagram. Returns the bytes sent; 0 on failure (the
    // error is kept in GetLastSendError).
    std::size_t SendTo(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port);
    // Sends the datagram once from every usable local IPv4 address through a
    // temporary socket bound to it; returns the sum of the bytes sent.
    std::size_t SendFromAllAdapters(const void* data, std::size_t size, const asio::ip::address& address,
                                    std::uint16_t port);
    // One datagram to an IPv4 destination out of the interface `through`,
    // from its address and this socket's port, whatever the routing table
    // would choose. Returns the bytes sent; 0 on failure (the interface is
    // gone, or the socket is not open).
    std::size_t SendThrough(const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                            const SLocalInterface& through);

    // Size of the oldest queued datagram; 0 when the queue is empty.
    std::uint64_t GetPendingSize() const;
    bool IsDataAvailable() const;
    // For a thread that waits for an answer of its own. Between
    // BeginTakingHere and EndTakingHere the socket's thread leaves the
    // datagrams to that thread, which takes them with TakeHere: the system
    // wakes it directly instead of the socket's thread first. TakeHere waits
    // in the receive itself (one system call, as a plain blocking socket
    // would) up to `timeoutMs` (0: not at all; the system rounds the wait up
    // to its clock tick) and hands a datagram on exactly as the socket's
    // thread would (offered to the arrival claim, else queued and
    // announced).
    // The socket's thread, once it has seen a datagram arrive for a taking
    // thread, stops waiting on the socket (it is lent) and so is not woken by
    // the next answers either: back-to-back commands cost one wake-up, of the
    // thread that waits, per answer. It takes the socket back when a thread
    // that takes nothing here sends through it (an answer for the worker is
    // due), when a taking thread ends after such a send, and otherwise at
    // the latest a few milliseconds after the last taking thread has ended,
    // so that a datagram left behind is handed on all the same.
    // One such thread at a time; not in batch mode.
    void BeginTakingHere();
    void EndTakingHere();
    // A datagram the arrival claim refuses is queued for the socket's
    // readers (HandedOn), and the socket's thread takes the socket back when
    // this thread ends taking: the datagram's reader may complete the wait of
    // the taking thread, which then has no reason to go on taking here.
    enum class ETake {
        Taken,       // a datagram was taken and claimed here
        HandedOn,    // a datagram was taken and queued for the socket's readers
        Idle,        // none came within the time (or a signal ended the wait)
        Unavailable, // the socket does not receive, or cannot be waited on
    };
    ETake TakeHere(int timeoutMs);
    // Takes every datagram already waiting on the socket, on the calling
    // thread and without waiting, and hands each on as the socket's thread
    // would (offered to the arrival claim, else queued and announced): for
    // a thread that must not judge by answers whose socket's thread the
    // system has not run yet. Nothing while a thread takes its answers here
    // (TakeHere) or in batch mode. Returns how many it took.
    std::size_t TakeWaiting();
    // How often the socket's thread found a datagram arriving for a taking
    // thread and stepped aside (each time it was woken for nothing).
    std::uint64_t GetStandAsideCount() const { return m_standAsides.load(std::memory_order_relaxed); }
    // Takes the oldest datagram. It is copied only when it fits the buffer:
    // the result is its size, and sender and port are filled. A datagram longer
    // than bufferSize is taken off the queue and dropped without writing a
    // byte; the result is then 0 while GetPendingSize had reported its size
    // (sender and port are still filled, so the caller can log who sent it).
    // 0 and nothing changed when the queue is empty. `heardOn`, when given,
    // is filled like the sender: the interface that received the datagram
    // (unknown for an IPv6 socket).
    std::size_t Receive(void* buffer, std::size_t bufferSize, asio::ip::address& sender, std::uint16_t& senderPort,
                        SLocalInterface* heardOn = nullptr);
    // Datagrams dropped by Receive because they did not fit.
    std::uint64_t GetDroppedCount() const;
    // Bounds of the queue in datagrams and in bytes (both at least 1); they
    // apply to datagrams that arrive from now on.
    void SetQueueLimit(std::size_t datagrams, std::size_t bytes);
    // Datagrams dropped on arrival because the queue was full.
    std::uint64_t GetQueueOverflowCount() const;
    // Datagrams this socket received (queued, or handed over in batches).
    std::uint64_t GetReceivedCount() const { return m_receivedCount.load(std::memory_order_relaxed); }
    // Datagrams the system dropped on their way into the socket (its receive
    // buffer full): asked of the system while the socket is open, the last
    // count read once it has closed.
    std::uint64_t GetSystemDropCount() const;

    // Bound port and address, as the system reports them; 0 and the
    // unspecified address when the socket is not open.
    std::uint16_t GetLocalPort() const;
    asio::ip::address GetLocalAddress() const;

    void SetIpVersion(std::uint16_t version) { m_ipVersion = version; }
    asio::error_code GetLastError() const;
    asio::error_code GetLastSendError() const;

    Signal<> DataReady;

private:
    void ApplyReceiveBufferSize();
    struct Datagram
    {
        std::uint16_t senderPort = 0;
        asio::ip::address sender;
        SLocalInterface heardOn;
        std::vector<std::uint8_t> data;
    };

    // The queue mode's loop on the socket's thread.
    void ReceiveQueued();
    // Lets the socket's thread wait on the socket again.
    void Recall() noexcept;
    // Before every send: a thread that does not take its answers here needs
    // the socket's thread to hear them.
    void BeforeSend() noexcept;
    // Keeps a send's result for LastSendError.
    void NoteSendResult(const asio::error_code& error);
    // One datagram as taken off the socket, with its sender and the interface
    // that received it; a longer one is cut to the buffer.
    struct SReceived;
    // `flags` of the receive: MSG_DONTWAIT, or 0 to wait the receive time-out.
    std::size_t TakeDatagram(SReceived& into, asio::error_code& error, int flags);
    // The receive time-out of TakeHere's wait; false when the system refuses it.
    bool SetTakeTimeout(int timeoutMs);
    // Offers a datagram to the arrival claim, else queues and announces it;
    // true when the claim took it.
    bool Deliver(const SReceived& received, std::size_t bytes) noexcept;
    bool Enqueue(Datagram&& datagram);
    void ReceiveBatches();
    std::size_t CollectBatch(std::size_t received);
    void WakeLoop();
    void EmitDataReady() noexcept;
    bool OfferOnArrival(const SReceived& received, std::size_t bytes) noexcept;
    void CloseSocket();
    void HaltLoop();

    // asio's event loop and socket live in the source: the users of this
    // header need asio's addresses only.
    struct SIo;
    std::unique_ptr<SIo> m_io;
    std::unique_ptr<SReceived> m_received; // the socket's thread's datagram
    mutable COvraMutex m_queueMutex{ELockLevel::UdpSocketQueue, "CUdpSocket::m_queueMutex"};
    std::deque<Datagram> m_queue GUARDED_BY(m_queueMutex);
    std::uint64_t m_dropped GUARDED_BY(m_queueMutex) = 0;
    std::size_t m_queuedBytes GUARDED_BY(m_queueMutex) = 0;
    std::size_t m_queueLimit GUARDED_BY(m_queueMutex) = DefaultQueueLimit;
    std::size_t m_queueByteLimit GUARDED_BY(m_queueMutex) = DefaultQueueByteLimit;
    std::uint64_t m_overflowed GUARDED_BY(m_queueMutex) = 0;
    asio::error_code m_lastError;
    mutable COvraMutex m_sendErrorMutex{ELockLevel::UdpSocketSendError, "CUdpSocket::m_sendErrorMutex"};
    asio::error_code m_lastSendError GUARDED_BY(m_sendErrorMutex);
    // Whether m_lastSendError holds a failure: a success after a success
    // takes no lock.
    std::atomic<bool> m_sendFailed{false};
    std::uint16_t m_ipVersion = IpVersion4;
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_takenHere{false}; // a thread takes the datagrams itself
    // The socket's thread's look at m_takenHere and its take; BeginTakingHere.
    COvraMutex m_takeLock{ELockLevel::UdpSocketTake, "CUdpSocket::m_takeLock"};
    std::atomic<bool> m_lent{false};        // the socket's thread does not wait on the socket
    std::atomic<bool> m_recallAtEnd{false}; // another thread sent while one took here
    std::atomic<std::uint64_t> m_standAsides{0};
    CWakeEvent m_loopWake; // wakes the socket's thread: a halt, or the socket recalled
    // The receive time-out set on the socket (ms; 0: none), by the one
    // thread that takes here at a time.
    std::atomic<int> m_takeTimeoutMs{0};
    // Set by Stop and destruction, cleared by Start, under Mutex(): the loop
    // is not entered while it is set, so a stopped socket belongs to its
    // controlling thread alone.
    std::atomic<bool> m_haltRequested{false};
    bool m_inLoop GUARDED_BY(Mutex()) = false; // the thread is inside the event loop
    int m_receiveBufferBytes = 0;

    // Batch mode: the receiver, and the buffer its thread alone receives
    // into (slots of ReceiveBufferSize bytes, with their headers).
    struct SBatchBuffer;
    BatchReceiver m_batchReceiver;
    ArrivalClaim m_arrivalClaim; // set only while the socket does not receive
    std::unique_ptr<SBatchBuffer> m_batch;
    std::atomic<std::uint64_t> m_receivedCount{0};
    mutable std::atomic<std::uint64_t> m_systemDrops{0};
};

} // namespace ovra
