#include "CUdpSocket.h"

#include "SystemHelpers.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_service.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>

namespace ovra {

namespace {

// How long the socket's thread stays lent to threads that take their
// answers here before it looks whether any still does.
constexpr int kLentCheckMs = 2;

} // namespace

// The slots, headers and sender addresses that one recvmmsg call fills. Each
// socket has its own, used only by its thread.
struct CUdpSocket::SBatchBuffer
{
    // Left uninitialised: only the bytes the kernel wrote are ever read, and
    // untouched pages cost no memory (a set holds several idle sockets).
    std::unique_ptr<std::uint8_t[]> slots{new std::uint8_t[BatchCapacity * ReceiveBufferSize]};
    std::array<mmsghdr, BatchCapacity> headers{};
    std::array<iovec, BatchCapacity> vectors{};
    // Room for an IPv4 or IPv6 address, all this socket's family can give:
    // a sockaddr_storage each would take two cache lines for 16 bytes.
    union SSender
    {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    };
    std::array<SSender, BatchCapacity> senders{};
    std::array<SDatagramView, BatchCapacity> views{};

    SBatchBuffer()
    {
        for (std::size_t i = 0; i < BatchCapacity; ++i) {
            vectors[i].iov_base = slots.get() + i * ReceiveBufferSize;
            vectors[i].iov_len = ReceiveBufferSize;
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // The kernel shortens the lengths it filled; give every slot its room back.
    void Rearm(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            msghdr& h = headers[i].msg_hdr;
            h.msg_name = &senders[i];
            h.msg_namelen = sizeof(SSender);
            h.msg_flags = 0;
            headers[i].msg_len = 0;
        }
    }
};

struct CUdpSocket::SIo
{
    asio::io_service service;
    asio::ip::udp::socket socket{service};
    // Where the socket was last bound: a Stop and Start reopen it there.
    asio::ip::udp::endpoint boundTo{asio::ip::address_v4::any(), 0};
};

struct CUdpSocket::SReceived
{
    std::array<std::uint8_t, ReceiveBufferSize> bytes;
    asio::ip::udp::endpoint sender{asio::ip::address_v4::any(), 0};
    SLocalInterface heardOn;
};

CUdpSocket::CUdpSocket() : m_io(std::make_unique<SIo>()), m_received(std::make_unique<SReceived>())
{}

CUdpSocket::~CUdpSocket()
{
    // The thread runs the event loop, which uses the socket, the buffer and
    // the queue: end the loop and join the thread before any of them goes.
    HaltLoop();
    ShutdownThread();
    CloseSocket();
}

bool CUdpSocket::Bind(std::uint16_t port)
{
    const asio::ip::address wildcard = m_ipVersion == IpVersion4 ? asio::ip::address(asio::ip::address_v4::any())
                                                                 : asio::ip::address(asio::ip::address_v6::any());
    return Open(wildcard, port);
}

void CUdpSocket::ApplyReceiveBufferSize()
{
    // Beyond the system's limit only a privileged process may go (FORCE); else
    // the kernel grants what the limit allows.
    const int bytes = m_receiveBufferBytes;
    if (::setsockopt(m_io->socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return;
    asio::error_code ignored;
    m_io->socket.set_option(asio::socket_base::receive_buffer_size(bytes), ignored);
}

bool CUdpSocket::Open(const asio::ip::address& address, std::uint16_t port)
{
    if (m_io->socket.is_open()) {
        m_lastError = asio::error::already_open;
        return false;
    }

    asio::error_code error;
    m_io->socket.open(address.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
    if (!error)
        m_io->socket.set_option(asio::socket_base::broadcast(true), error);
    // A port given here is one the caller means to share (the interface
    // sockets of a set join the port of its broadcast socket): reuse goes on
    // before that bind. A port the system chooses is taken without it, since
    // with reuse on both sides Linux hands out a port that another reusable
    // socket of the namespace already holds, and whichever of the two binds
    // the more specific address, or binds later, then takes every datagram
    // sent there. Reuse goes on once the port is this socket's own.
    const bool joinsPort = port != 0;
    if (!error && joinsPort)
        m_io->socket.set_option(asio::socket_base::reuse_address(true), error);
    if (!error && m_receiveBufferBytes > 0)
        ApplyReceiveBufferSize();
    if (error) {
        // Out of descriptors, or a family the host lacks: a failure to report,
        // not to throw through the caller's task.
        m_lastError = error;
        asio::error_code ignored;
        m_io->socket.close(ignored);
        return false;
    }

    m_io->socket.bind(asio::ip::udp::endpoint(address, port), error);
    if (!error && !joinsPort)
        m_io->socket.set_option(asio::socket_base::reuse_address(true), error);
    m_lastError = error;
    if (error)
        return false; // stays open: a further Open reports "Already open"
    // Remember the port the system actually gave, not a requested 0: a Stop
    // and Start must reopen the socket where its peers reach it (the set's
    // broadcast socket shares its port with every interface socket).
    const asio::ip::udp::endpoint bound = m_io->socket.local_endpoint(error);
    m_io->boundTo = error ? asio::ip::udp::endpoint(address, port) : bound;
    return true;
}

bool CUdpSocket::SetBatchReceiver(BatchReceiver receiver)
{
    if (m_receiving && !m_haltRequested)
        return false;
    if (IsOwnThread())
        return false;
    // Make sure no loop of the previous mode still runs.
    HaltLoop();
    m_batchReceiver = std::move(receiver);
    return true;
}

bool CUdpSocket::SetArrivalClaim(ArrivalClaim claim)
{
    if ((m_receiving && !m_haltRequested) || IsOwnThread())
        return false;
    HaltLoop();
    m_arrivalClaim = std::move(claim);
    return true;
}

void CUdpSocket::Start()
{
    // Already receiving. (Judged by our own flags, not the thread's busy flag:
    // a run that is just ending after a Stop would otherwise swallow this
    // start and leave the socket deaf.)
    if (m_receiving && !m_haltRequested)
        return;
    // Inside the loop the event loop cannot be restarted; the controlling
    // thread starts the socket again.
    if (IsOwnThread())
        return;

    // Make sure the loop has ended and is not entered while the socket and the
    // event loop are prepared here (no-op when it is not running).
    HaltLoop();
    if (!m_io->socket.is_open() && !Open(m_io->boundTo.address(), m_io->boundTo.port()))
        return;

    // This thread alone drives the event loop now: flush completions left over
    // from before a Stop (they belong to the closed socket and are dropped),
    // then make the loop runnable again.
    m_io->service.restart();
    m_io->service.poll();
    m_io->service.restart();
    if (m_batchReceiver) {
        if (!m_batch)
            m_batch = std::make_unique<SBatchBuffer>();
        // The batch loop blocks in the system call itself; asio may have left
        // the descriptor non-blocking from an earlier receive.
        asio::error_code ignored;
        m_io->socket.native_non_blocking(false, ignored);
        // The datagrams carry no control data: the system's drop count is
        // asked for when wanted (GetSystemDropCount), not attached to each.
        SetPacketInfo(m_io->socket.native_handle(), false);
        m_receiving = true;
        asio::post(m_io->service, [this] { ReceiveBatches(); });
    } else {
        // An IPv6 socket refuses; its datagrams then carry no interface.
        SetPacketInfo(m_io->socket.native_handle(), true);
        // TakeHere waits in the receive: the descriptor must block (the
        // socket's thread receives with MSG_DONTWAIT).
        asio::error_code ignored;
        m_io->socket.native_non_blocking(false, ignored);
        m_takeTimeoutMs = 0;
        m_lent.store(false);
        m_loopWake.Clear();
        m_receiving = true;
        asio::post(m_io->service, [this] { ReceiveQueued(); });
    }
    {
        CLock lock(Mutex());
        m_haltRequested = false;
    }
    CThread::Start();
}

void CUdpSocket::Stop()
{
    HaltLoop();
    CloseSocket();
    if (IsOwnThread())
        return; // inside the loop: it ends when the slot returns
    // The loop cannot be entered now: a receive loop that was posted but
    // never entered runs here and ends at once, so nothing of the closed
    // socket is left for a later Start.
    m_io->service.restart();
    m_io->service.poll();
    m_receiving = false;
    WaitUntilIdle();
}

void CUdpSocket::HaltLoop()
{
    {
        CLock lock(Mutex());
        m_haltRequested = true;
    }
    CThread::Stop();
    m_io->service.stop();
    if (IsOwnThread())
        return;
    CLock lock(Mutex());
    if (m_inLoop)
        WakeLoop();
    WakeUp().wait(lock.Native(), [this]() REQUIRES(Mutex()) { return !m_inLoop; });
}

// Both loops sleep in a system call, which the event loop's stop does not
// reach. The batch loop sleeps in recvmmsg: shutting the receive side wakes
// it (the call then returns at once, also if it is entered only later). The
// queue loop sleeps in poll, beside its wake event, which stays signalled
// until the loop clears it. The halt flag, already set, ends either loop.
// Only while the loop runs: the socket is closed before it is used again.
void CUdpSocket::WakeLoop()
{
    if (!m_batchReceiver) {
        m_loopWake.Signal();
        return;
    }
    if (m_io->socket.is_open())
        ::shutdown(m_io->socket.native_handle(), SHUT_RD);
}

void CUdpSocket::CloseSocket()
{
    if (!m_io->socket.is_open())
        return;
    asio::error_code error;
    m_io->socket.shutdown(asio::socket_base::shutdown_both, error);
    m_lastError = error;
    // A failed close still leaves the descriptor released by the system; the
    // socket counts as closed either way.
    m_io->socket.close(error);
}

void CUdpSocket::Run()
{
    {
        CLock lock(Mutex());
        if (m_haltRequested || IsExitRequested())
            return;
        m_inLoop = true;
    }
    try {
        m_io->service.run();
    } catch (...) {
        // The completion handlers catch their own failures; should anything
        // still escape, the loop ends here and the socket waits for a new
        // Start instead of taking the process down.
        m_receiving = false;
        ReportCurrentFault("event loop ended by an exception; the socket receives again after a new Start");
    }
    CLock lock(Mutex());
    m_inLoop = false;
    WakeUp().notify_all();
}

void CUdpSocket::ReceiveQueued()
{
    const int fd = m_io->socket.native_handle();
    while (!m_haltRequested && !IsExitRequested()) {
        const bool listening = !m_lent.load();
        pollfd waits[2] = {{m_loopWake.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(waits, listening ? 2 : 1, listening ? -1 : kLentCheckMs);
        if (ready < 0 && errno != EINTR)
            break; // an error leaves the socket deaf until Stop and Start
        if ((waits[0].revents & POLLIN) != 0)
            m_loopWake.Clear();
        if (m_haltRequested || IsExitRequested())
            break;
        if (!listening) {
            // Nobody takes here any more: whatever came meanwhile is this
            // thread's again.
            if (ready == 0 && !m_takenHere.load())
                m_lent.store(false);
            continue;
        }
        if ((waits[1].revents & POLLNVAL) != 0)
            break;
        if ((waits[1].revents & (POLLIN | POLLERR)) == 0)
            continue;
        asio::error_code error;
        std::size_t bytes = 0;
        {
            // Looked at and taken under the lock that BeginTakingHere takes:
            // whatever this thread takes arrived before a taking thread sent
            // anything, so it never takes an answer that thread waits for in
            // its receive (which would then sleep on until its wait ends).
            CLock lock(m_takeLock);
            if (m_takenHere.load()) {
                // The thread in TakeHere takes it, and the answers after it.
                m_lent.store(true);
                m_standAsides.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            bytes = TakeDatagram(*m_received, error, MSG_DONTWAIT);
        }
        if (error)
            break;
        if (bytes > 0)
            Deliver(*m_received, bytes);
    }
    m_receiving = false;
}

void CUdpSocket::Recall() noexcept
{
    if (m_lent.exchange(false))
        m_loopWake.Signal();
}

namespace {
// The socket the current thread takes its answers on, between
// BeginTakingHere and EndTakingHere.
thread_local const CUdpSocket* t_takingOn = nullptr;
} // namespace

void CUdpSocket::BeforeSend() noexcept
{
    if (t_takingOn == this)
        return; // the sender takes its answer itself
    if (m_takenHere.load())
        m_recallAtEnd.store(true);
    Recall();
}

// Takes the waiting datagram into the receive buffer, with its sender and the
// interface that received it. 0 bytes and no error when none was waiting after
// all (or it was empty): the next wait follows.
std::size_t CUdpSocket::TakeDatagram(SReceived& into, asio::error_code& error, int flags)
{
    CPacketInfoReceive header(into.bytes.data(), into.bytes.size(), into.sender.data(),
                              static_cast<socklen_t>(into.sender.capacity()));
    const ssize_t received = header.Receive(m_io->socket.native_handle(), flags);
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            error = asio::error_code(errno, asio::system_category());
        return 0;
    }
    into.sender.resize(std::min<std::size_t>(header.GetSenderSize(), into.sender.capacity()));
    into.heardOn = header.GetInterface();
    return static_cast<std::size_t>(received);
}

void CUdpSocket::BeginTakingHere()
{
    t_takingOn = this;
    CLock lock(m_takeLock);
    m_takenHere.store(true);
}

void CUdpSocket::EndTakingHere()
{
    m_takenHere.store(false);
    t_takingOn = nullptr;
    // Another thread's answer may still be on its way: the socket's thread
    // hears it. Otherwise it stays lent for the next taking thread, and what
    // is left behind waits for its look (see kLentCheckMs).
    if (m_recallAtEnd.exchange(false))
        Recall();
}

bool CUdpSocket::SetTakeTimeout(int timeoutMs)
{
    if (timeoutMs == m_takeTimeoutMs)
        return true;
    timeval wait{};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    if (::setsockopt(m_io->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    m_takeTimeoutMs = timeoutMs;
    return true;
}

CUdpSocket::ETake CUdpSocket::TakeHere(int timeoutMs)
{
    if (m_batchReceiver || !m_receiving.load())
        return ETake::Unavailable;
    // Waiting in the receive instead of in poll and then receiving saves a
    // system call per answer. The socket's own thread never waits there (it
    // receives with MSG_DONTWAIT), so the time-out is this wait's alone.
    const bool wait = timeoutMs > 0;
    if (wait && !SetTakeTimeout(timeoutMs))
        return ETake::Unavailable;
    // A buffer of this thread's own: the socket's thread may be taking the
    // next datagram into its buffer meanwhile.
    SReceived received;
    asio::error_code error;
    const std::size_t bytes = TakeDatagram(received, error, wait ? 0 : MSG_DONTWAIT);
    if (error)
        return ETake::Unavailable; // the socket's thread meets the same error
    if (bytes == 0)
        return ETake::Idle;
    if (Deliver(received, bytes))
        return ETake::Taken;
    m_recallAtEnd.store(true);
    return ETake::HandedOn;
}

std::size_t CUdpSocket::TakeWaiting()
{
    if (m_batchReceiver || !m_receiving.load())
        return 0;
    // A buffer of this thread's own, as in TakeHere.
    auto received = std::make_unique<SReceived>();
    std::size_t taken = 0;
    for (;;) {
        asio::error_code error;
        std::size_t bytes = 0;
        {
            // Under the lock the socket's thread takes under: one datagram
            // goes to one of them, and a thread that takes its answers here
            // keeps them.
            CLock lock(m_takeLock);
            if (m_takenHere.load())
                break;
            bytes = TakeDatagram(*received, error, MSG_DONTWAIT);
        }
        if (error || bytes == 0)
            break;
        Deliver(*received, bytes);
        ++taken;
    }
    return taken;
}

void CUdpSocket::ReceiveBatches()
{
    SBatchBuffer& batch = *m_batch;
    const int fd = m_io->socket.native_handle();
    std::size_t used = BatchCapacity;
    while (!m_haltRequested && !IsExitRequested()) {
        batch.Rearm(used);
        used = BatchCapacity;
        // Blocks for the first datagram only, then takes what else is waiting.
        const int received = ::recvmmsg(fd, batch.headers.data(), BatchCapacity, MSG_WAITFORONE, nullptr);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0 || m_haltRequested || IsExitRequested())
            break; // an error leaves the socket deaf until Stop and Start, as in queue mode
        used = static_cast<std::size_t>(received);
        const std::size_t count = CollectBatch(static_cast<std::size_t>(received));
        if (count == 0)
            continue;
        m_receivedCount.fetch_add(count, std::memory_order_relaxed);
        try {
            m_batchReceiver(batch.views.data(), count);
        } catch (...) {
            // A receiver that throws loses this batch; reception goes on.
            ReportCurrentFault("batch receiver threw");
        }
    }
    m_receiving = false;
}

// Fills the views of the datagrams that carry bytes; returns their number.
std::size_t CUdpSocket::CollectBatch(std::size_t received)
{
    SBatchBuffer& batch = *m_batch;
    std::size_t count = 0;
    for (std::size_t i = 0; i < received; ++i) {
        const mmsghdr& header = batch.headers[i];
        if (header.msg_len == 0)
            continue;
        SDatagramView& view = batch.views[count++];
        view.data = static_cast<const std::uint8_t*>(header.msg_hdr.msg_iov->iov_base);
        view.size = header.msg_len;
        view.ipv4 = false;
        view.senderIpv4 = 0;
        view.senderPort = 0;
        const SBatchBuffer::SSender& from = batch.senders[i];
        if (from.any.sa_family == AF_INET) {
            const sockaddr_in& v4 = from.v4;
            view.ipv4 = true;
            view.senderIpv4 = ntohl(v4.sin_addr.s_addr);
            view.senderPort = ntohs(v4.sin_port);
        } else if (from.any.sa_family == AF_INET6) {
            const sockaddr_in6& v6 = from.v6;
            view.senderPort = ntohs(v6.sin6_port);
            // An IPv4 sender as a dual-stack socket reports it.
            if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
                std::uint32_t v4 = 0;
                std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
                view.ipv4 = true;
                view.senderIpv4 = ntohl(v4);
            }
        }
    }
    return count;
}

// On whichever thread took the datagram.
bool CUdpSocket::Deliver(const SReceived& received, std::size_t bytes) noexcept
{
    if (OfferOnArrival(received, bytes)) {
        m_receivedCount.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    try {
        Datagram datagram{received.sender.port(), received.sender.address(), received.heardOn,
                          std::vector<std::uint8_t>(received.bytes.begin(),
                                                    received.bytes.begin() + static_cast<std::ptrdiff_t>(bytes))};
        m_receivedCount.fetch_add(1, std::memory_order_relaxed);
        if (Enqueue(std::move(datagram)))
            EmitDataReady();
    } catch (const std::bad_alloc&) {
        // This one datagram is lost; reception goes on.
        ReportCurrentFault("datagram dropped");
    }
    return false;
}

bool CUdpSocket::Enqueue(Datagram&& datagram)
{
    CLock lock(m_queueMutex);
    const std::size_t size = datagram.data.size();
    if (m_queue.size() >= m_queueLimit || size > m_queueByteLimit - std::min(m_queuedBytes, m_queueByteLimit)) {
        // A peer that sends faster than the datagrams are taken must not
        // grow the process without end.
        ++m_overflowed;
        return false;
    }
    m_queue.push_back(std::move(datagram));
    m_queuedBytes += size;
    return true;
}

bool CUdpSocket::OfferOnArrival(const SReceived& received, std::size_t bytes) noexcept
{
    if (!m_arrivalClaim)
        return false;
    SDatagramView view;
    view.data = received.bytes.data();
    view.size = bytes;
    view.senderPort = received.sender.port();
    const asio::ip::address sender = received.sender.address();
    if (sender.is_v4()) {
        view.ipv4 = true;
        view.senderIpv4 = sender.to_v4().to_uint();
    }
    try {
        return m_arrivalClaim(view, received.heardOn);
    } catch (...) {
        ReportCurrentFault("arrival claim threw; the datagram is queued");
        return false;
    }
}

void CUdpSocket::EmitDataReady() noexcept
{
    // Slots only queue work; one that throws anyway must not end the socket's
    // thread (and with it the process).
    try {
        DataReady.emit();
    } catch (...) {
        ReportCurrentFault("DataReady slot threw");
    }
}

std::size_t CUdpSocket::SendTo(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port)
{
    BeforeSend();
    asio::error_code error;
    // MSG_NOSIGNAL: a send error must come back as a result, not as SIGPIPE.
    // asio waits for writability itself when the send would block.
    const std::size_t sent = m_io->socket.send_to(asio::buffer(data, size), asio::ip::udp::endpoint(address, port),
                                                  MSG_NOSIGNAL, error);
    NoteSendResult(error);
    return error ? 0 : sent;
}

void CUdpSocket::NoteSendResult(const asio::error_code& error)
{
    // A success after a success changes nothing. Two sends that race leave
    // the result of one of their orders, as they did under the lock.
    if (!error && !m_sendFailed.load(std::memory_order_acquire))
        return;
    CLock lock(m_sendErrorMutex);
    m_lastSendError = error;
    m_sendFailed.store(static_cast<bool>(error), std::memory_order_release);
}

std::size_t CUdpSocket::SendThrough(const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                                    const SLocalInterface& through)
{
    BeforeSend();
    const ssize_t sent = SendThroughInterface(m_io->socket.native_handle(), data, size, destination, port, through);
    const asio::error_code error = sent < 0 ? asio::error_code(errno, asio::system_category()) : asio::error_code();
    NoteSendResult(error);
    return sent < 0 ? 0 : static_cast<std::size_t>(sent);
}

std::size_t CUdpSocket::SendFromAllAdapters(const void* data, std::size_t size, const asio::ip::address& address,
                                            std::uint16_t port)
{
    std::size_t total = 0;
    for (const AddressRecord& record : GetAdapterList()) {
        if (record.kind != kAddressKindIpv4 || record.address == LoopbackAddress)
            continue;
        asio::error_code error;
        asio::ip::udp::socket socket(m_io->service);
        socket.open(asio::ip::udp::v4(), error);
        if (!error)
            socket.set_option(asio::socket_base::broadcast(true), error);
        // No reuse: a port the system chooses must be this socket's alone
        // (see Open).
        if (!error)
            socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4(record.address), 0), error);
        std::size_t sent = 0;
        if (!error)
            sent = socket.send_to(asio::buffer(data, size), asio::ip::udp::endpoint(address, port), MSG_NOSIGNAL,
                                  error);
        if (error) {
            NoteSendResult(error);
        } else {
            total += sent;
        }
    }
    return total;
}

std::uint64_t CUdpSocket::GetPendingSize() const
{
    CLock lock(m_queueMutex);
    return m_queue.empty() ? 0 : m_queue.front().data.size();
}

bool CUdpSocket::IsDataAvailable() const
{
    CLock lock(m_queueMutex);
    return !m_queue.empty();
}

std::size_t CUdpSocket::Receive(void* buffer, std::size_t bufferSize, asio::ip::address& sender,
                                std::uint16_t& senderPort, SLocalInterface* heardOn)
{
    Datagram datagram;
    const bool fits = [&] {
        CLock lock(m_queueMutex);
        if (m_queue.empty())
            return false;
        datagram = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= datagram.data.size();
        // Never write past the caller's buffer: a datagram that does not fit
        // is dropped whole rather than handed over cut.
        const bool accepted = buffer != nullptr && datagram.data.size() <= bufferSize;
        if (!accepted)
            ++m_dropped;
        return accepted;
    }();
    if (datagram.data.empty())
        return 0; // the queue was empty (empty datagrams are never queued)
    sender = datagram.sender;
    senderPort = datagram.senderPort;
    if (heardOn != nullptr)
        *heardOn = datagram.heardOn;
    if (!fits)
        return 0;
    std::memcpy(buffer, datagram.data.data(), datagram.data.size());
    return datagram.data.size();
}

std::uint64_t CUdpSocket::GetDroppedCount() const
{
    CLock lock(m_queueMutex);
    return m_dropped;
}

void CUdpSocket::SetQueueLimit(std::size_t datagrams, std::size_t bytes)
{
    CLock lock(m_queueMutex);
    m_queueLimit = std::max<std::size_t>(datagrams, 1);
    m_queueByteLimit = std::max<std::size_t>(bytes, 1);
}

std::uint64_t CUdpSocket::GetQueueOverflowCount() const
{
    CLock lock(m_queueMutex);
    return m_overflowed;
}

std::uint64_t CUdpSocket::GetSystemDropCount() const
{
    // Asked of the system, as GetLocalPort asks for the port: a count the
    // system attached to every datagram (SO_RXQ_OVFL) would cost each
    // datagram's receive a little. The last count read stays once the socket
    // has closed.
    std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
    socklen_t length = sizeof info;
    if (m_io->socket.is_open() &&
        ::getsockopt(m_io->socket.native_handle(), SOL_SOCKET, SO_MEMINFO, info.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        m_systemDrops.store(info[SK_MEMINFO_DROPS], std::memory_order_relaxed);
    return m_systemDrops.load(std::memory_order_relaxed);
}

std::uint16_t CUdpSocket::GetLocalPort() const
{
    asio::error_code error;
    const asio::ip::udp::endpoint local = m_io->socket.local_endpoint(error);
    return error ? 0 : local.port();
}

asio::ip::address CUdpSocket::GetLocalAddress() const
{
    asio::error_code error;
    const asio::ip::udp::endpoint local = m_io->socket.local_endpoint(error);
    return error ? asio::ip::address() : local.address();
}

asio::error_code CUdpSocket::GetLastError() const
{
    return m_lastError;
}

asio::error_code CUdpSocket::GetLastSendError() const
{
    CLock lock(m_sendErrorMutex);
    return m_lastSendError;
}

} // namespace ovra
