/*
 * Receives a camera's image stream over UDP and counts which blocks came whole and which were
 * lost. The receive thread pulls datagrams in batches and sorts them by header: a leader opens a
 * block, payloads are copied into its buffer, a trailer closes it. With a pool, buffer indexes
 * circle from the free list to the receive thread, to the ready queue, to the consumer and back.
 * The lock covers the lists, not the buffers, since whoever took an index owns its buffer. Start
 * works once the constructor has bound the socket.
 */
#include "CBareReceiver.h"
#include "ConsumerWait.h"

#include <arpa/inet.h>
#include <utility>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace ovra::bench {

namespace {

constexpr unsigned kBatch = 64;
constexpr size_t kSlot = 9216;

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p)
{
    // The casts come before the shifts: a byte promoted to int could overflow at << 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// A failed socket or bind leaves m_fd at -1 and the port at 0, and Start then returns false.
CBareReceiver::CBareReceiver(uint32_t ip, uint32_t frames, FrameCheck check, int receiveBufferBytes,
                             uint32_t frameBytes, uint32_t sender)
    : m_sender(htonl(sender)), m_check(std::move(check)), m_pool(frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        m_pool[i].bytes.resize(frameBytes);
        m_free.push_back(int(i));
    }
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Forcing needs the CAP_NET_ADMIN privilege; without it the plain option applies, which the
    // system caps at its own limit.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof(receiveBufferBytes)) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    const timeval timeout{0, 100000}; // the loop looks at its stop flag this often
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // The port stays 0 so that the system picks a free one, which getsockname reads back below.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    socklen_t len = sizeof(sa);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
}

CBareReceiver::~CBareReceiver()
{
    Stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CBareReceiver::Start()
{
    if (m_fd < 0 || m_thread.joinable())
        return false;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    if (!m_pool.empty())
        m_consumer = std::thread([this] { Consume(); });
    ::pthread_getcpuclockid(m_thread.native_handle(), &m_cpuClock);
    return true;
}

// Can be called again or without Start, as only joinable threads are joined. On a silent socket
// the receive thread sees the flag when its receive timeout ends.
void CBareReceiver::Stop()
{
    {
        // Set under the lock so that the flag cannot change between the consumer's check of it and
        // its sleep, where the notify would be missed.
        std::lock_guard<std::mutex> lock(m_poolLock);
        m_stop = true;
    }
    m_readyCondition.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_consumer.joinable())
        m_consumer.join();
}

SReceiveCounters CBareReceiver::Snapshot() const
{
    SReceiveCounters c;
    c.framesComplete = m_complete;
    c.framesLost = m_lost;
    c.bytes = m_bytes;
    c.refused = m_refused;
    // The clock belongs to the receive thread, so the CPU time has to be read before Stop joins
    // it; afterwards it is reported as 0.
    timespec ts{};
    if (m_thread.joinable() && ::clock_gettime(m_cpuClock, &ts) == 0)
        c.cpuSeconds = double(ts.tv_sec) + ts.tv_nsec * 1e-9;
    return c;
}

void CBareReceiver::Run()
{
    ::pthread_setname_np(::pthread_self(), "bench-bare");
    // The iovecs point into this storage, so it must not be resized once they are set.
    std::vector<uint8_t> slots(size_t(kBatch) * kSlot);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    std::vector<sockaddr_in> senders(m_sender != 0 ? kBatch : 0);
    for (unsigned i = 0; i < kBatch; ++i) {
        iov[i] = iovec{slots.data() + size_t(i) * kSlot, kSlot};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int used = kBatch;
    while (!m_stop) {
        // The system shortens the lengths of the senders it wrote.
        for (int i = 0; i < used && !senders.empty(); ++i) {
            msgs[i].msg_hdr.msg_name = &senders[size_t(i)];
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
        // MSG_WAITFORONE blocks for the first datagram, then takes just those already waiting. A
        // timeout gives n <= 0 and leads back to the stop flag.
        const int n = ::recvmmsg(m_fd, msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
        if (n <= 0)
            continue;
        used = n;
        uint64_t bytes = 0;
        for (int i = 0; i < n; ++i) {
            bytes += msgs[i].msg_len;
            if (!senders.empty() && senders[size_t(i)].sin_addr.s_addr != m_sender) {
                m_refused.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            Handle(slots.data() + size_t(i) * kSlot, msgs[i].msg_len);
        }
        m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
}

// The consumer takes complete frames as an application takes images, under
// the wait rule every side's consumer follows.
void CBareReceiver::Consume()
{
    ConsumeUntilStopped(
        m_stop, [this] { return TakeOne(); },
        [this] {
            std::unique_lock<std::mutex> lock(m_poolLock);
            m_readyCondition.wait_for(lock, kConsumerWaitBound, [this] { return !m_ready.empty() || m_stop; });
        });
}

bool CBareReceiver::TakeOne()
{
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        if (m_ready.empty())
            return false;
        index = m_ready.front();
        m_ready.pop_front();
    }
    // Checked without the lock, so a slow check does not hold up the receive thread. The index is
    // in neither list here, which keeps the buffer this thread's own.
    const bool exact = !m_check || m_check(m_pool[size_t(index)]);
    (exact ? m_complete : m_lost).fetch_add(1, std::memory_order_relaxed);
    GiveBack(index);
    return true;
}

int CBareReceiver::TakeFree()
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    if (m_free.empty())
        return -1;
    const int index = m_free.back();
    m_free.pop_back();
    return index;
}

void CBareReceiver::GiveBack(int index)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    m_free.push_back(index);
}

// A complete pool frame is handed over uncounted, because TakeOne counts it after its check. Other
// blocks are counted here, and an incomplete one gives its pool buffer back first.
void CBareReceiver::CloseBlock()
{
    if (!m_filling)
        return;
    m_filling = false;
    m_lastClosed = m_block;
    const bool complete = m_received >= m_expected;
    if (m_current >= 0) {
        const int index = m_current;
        m_current = -1;
        if (complete) {
            {
                std::lock_guard<std::mutex> lock(m_poolLock);
                m_ready.push_back(index);
            }
            m_readyCondition.notify_one();
            return;
        }
        GiveBack(index);
    }
    (complete ? m_complete : m_lost).fetch_add(1, std::memory_order_relaxed);
}

// The buffer the leader's block is received into; false when the pool has
// none free (the block is then refused).
bool CBareReceiver::TakeFrame(const uint8_t* d, uint64_t expected)
{
    if (m_pool.empty()) {
        if (m_ownFrame.size() < expected)
            m_ownFrame.resize(expected);
        m_frame = &m_ownFrame;
        return true;
    }
    m_current = TakeFree();
    if (m_current < 0)
        return false;
    SBareFrame& frame = m_pool[size_t(m_current)];
    if (frame.bytes.size() < expected)
        frame.bytes.resize(expected);
    // The buffer may be larger than the image, so readers must go by size, not by bytes.size().
    frame.size = static_cast<uint32_t>(expected);
    frame.block = Be16(d + 2);
    frame.pixelFormat = Be32(d + 20);
    frame.width = Be32(d + 24);
    frame.height = Be32(d + 28);
    frame.offsetX = Be32(d + 32);
    frame.offsetY = Be32(d + 36);
    m_frame = &frame.bytes;
    return true;
}

void CBareReceiver::Handle(const uint8_t* d, size_t size)
{
    if (size < 8 || Be16(d) != 0)
        return;
    const uint16_t block = Be16(d + 2);
    const uint8_t format = d[4];
    const uint32_t packetId = uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    if (format == 1 && size >= 44 && Be16(d + 10) == 1) {
        CloseBlock(); // a block without its trailer is lost
        // Blocks that never showed their leader are lost too.
        if (m_lastClosed != 0) {
            // Block 8 after 5 gives a gap of 2, for 6 and 7. A number that does not rise, as after
            // wrapping round, adds nothing.
            const uint16_t gap = static_cast<uint16_t>(block - m_lastClosed - 1);
            if (gap < 0x8000 && block > m_lastClosed)
                m_lost.fetch_add(gap, std::memory_order_relaxed);
        }
        const uint64_t bits = d[21];
        // Adding 7 rounds up to whole bytes: 5 x 3 pixels of 12 bits are 180 bits, and 187 / 8
        // gives 23.
        const uint64_t expected = (uint64_t(Be32(d + 24)) * Be32(d + 28) * bits + 7) / 8;
        if (expected == 0 || expected > (256u << 20))
            return;
        if (!TakeFrame(d, expected)) {
            m_refused.fetch_add(1, std::memory_order_relaxed);
            m_lost.fetch_add(1, std::memory_order_relaxed);
            // This block is already counted as lost, so the next leader's gap must start after it.
            m_lastClosed = block;
            return;
        }
        m_expected = static_cast<uint32_t>(expected);
        m_received = 0;
        m_block = block;
        m_filling = true;
        return;
    }
    // Counted the way the engine counts what it drops: a datagram of a
    // block that is not being filled (refused, or its leader was lost).
    if (!m_filling || block != m_block) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (format == 3 && packetId != 0) {
        const uint32_t length = static_cast<uint32_t>(size - 8);
        if (packetId == 1)
            m_firstSize = length;
        // With a first payload of 1400 bytes, packet 3 starts at 2800; in a block of 3000 bytes,
        // the count below cuts it to 200.
        const uint64_t at = uint64_t(packetId - 1) * m_firstSize;
        if (at >= m_expected)
            return;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, m_expected - at));
        std::memcpy(m_frame->data() + at, d + 8, count);
        m_received += count;
    } else if (format == 2) {
        CloseBlock();
    }
}

} // namespace ovra::bench
