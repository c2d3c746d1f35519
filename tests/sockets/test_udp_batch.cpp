// Batch mode of the UDP sockets (the stream engine's road): every waiting
// datagram is handed to the batch receiver on the socket's thread, in order,
// with its sender, cut to the receive-buffer size, nothing queued and no
// DataReady; Stop wakes the idle loop; the system's drops are reported; the
// set puts every socket, later ones too, into the mode.
#include "SocketTestPeer.h"

#include "control/CSocket.h"
#include "control/CUdpSocket.h"

#include "FaultRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {
namespace {

using test::CEmissionCounter;
using test::CPeerUdp;
using test::Pattern;

constexpr std::uint32_t kLoopback = 0x7F000001;

struct SSeen
{
    std::vector<std::uint8_t> data;
    bool ipv4 = false;
    std::uint32_t sender = 0;
    std::uint16_t port = 0;
};

// Records what the batch receiver is handed; tests wait for a count.
class CBatchLog
{
public:
    CUdpSocket::BatchReceiver Receiver()
    {
        return [this](const CUdpSocket::SDatagramView* datagrams, std::size_t count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_batches;
            for (std::size_t i = 0; i < count; ++i) {
                const auto& d = datagrams[i];
                m_seen.push_back(
                    {std::vector<std::uint8_t>(d.data, d.data + d.size), d.ipv4, d.senderIpv4, d.senderPort});
            }
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_seen.size() >= count; });
    }
    std::vector<SSeen> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SSeen> m_seen;
    int m_batches = 0;
};

class UdpBatchOnLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_socket.DataReady.connect([this] { m_announced.Count(); });
        ASSERT_TRUE(m_socket.SetBatchReceiver(m_log.Receiver()));
        ASSERT_TRUE(m_socket.Bind(0)) << m_socket.GetLastError().message();
        m_socket.Start();
        ASSERT_NE(m_socket.GetLocalPort(), 0);
    }

    CPeerUdp m_peer{"127.0.0.1", 0};
    CBatchLog m_log;
    CEmissionCounter m_announced;
    CUdpSocket m_socket;
};

TEST_F(UdpBatchOnLoopback, HandsOverEveryDatagramInOrderWithItsSender)
{
    struct Case
    {
        std::size_t sent;
        std::size_t handedOver; // 0: left out
    };
    const Case cases[] = {
        {1, 1},
        {0, 0}, // empty: left out
        {100, 100},
        {1472, 1472},
        {9000, 9000},
        {CUdpSocket::ReceiveBufferSize, CUdpSocket::ReceiveBufferSize},
        {30000, CUdpSocket::ReceiveBufferSize}, // cut
        {8, 8},
    };
    std::vector<std::vector<std::uint8_t>> expected;
    std::uint8_t seed = 1;
    for (const Case& c : cases) {
        const auto data = Pattern(c.sent, seed++);
        ASSERT_TRUE(m_peer.SendTo(data, "127.0.0.1", m_socket.GetLocalPort()));
        if (c.handedOver != 0)
            expected.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.handedOver));
    }
    ASSERT_TRUE(m_log.WaitFor(expected.size()));

    const auto seen = m_log.Seen();
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].data, expected[i]) << "datagram " << i;
        EXPECT_TRUE(seen[i].ipv4);
        EXPECT_EQ(seen[i].sender, kLoopback);
        EXPECT_EQ(seen[i].port, m_peer.Port());
    }
    EXPECT_EQ(m_socket.GetReceivedCount(), expected.size());
    EXPECT_FALSE(m_socket.IsDataAvailable());
    EXPECT_EQ(m_announced.Value(), 0);
    EXPECT_EQ(m_socket.GetSystemDropCount(), 0u);
}

// The loop sleeps in the system call: Stop must wake it, and the socket must
// receive again after each Start (on a new port after a Bind in between).
TEST_F(UdpBatchOnLoopback, StopWakesTheIdleLoopAndStartResumes)
{
    std::size_t delivered = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        m_socket.Stop();
        if (cycle == 2) {
            ASSERT_TRUE(m_socket.Bind(0));
        }
        m_socket.Start();
        ASSERT_TRUE(m_peer.SendTo(Pattern(64, static_cast<std::uint8_t>(cycle)), "127.0.0.1", m_socket.GetLocalPort()));
        ASSERT_TRUE(m_log.WaitFor(++delivered)) << "cycle " << cycle;
    }
    EXPECT_EQ(m_log.Seen().back().data, Pattern(64, 2));
}

TEST_F(UdpBatchOnLoopback, ModeChangesOnlyWhileStoppedAndAnEmptyReceiverRestoresTheQueue)
{
    EXPECT_FALSE(m_socket.SetBatchReceiver({}));
    m_socket.Stop();
    ASSERT_TRUE(m_socket.SetBatchReceiver({}));
    EXPECT_FALSE(m_socket.IsBatchMode());
    m_socket.Start();

    const auto data = Pattern(300, 7);
    ASSERT_TRUE(m_peer.SendTo(data, "127.0.0.1", m_socket.GetLocalPort()));
    ASSERT_TRUE(m_announced.WaitFor(1));
    EXPECT_EQ(m_socket.GetPendingSize(), data.size());
    EXPECT_TRUE(m_log.Seen().empty());
}

TEST_F(UdpBatchOnLoopback, ThrowingReceiverIsReportedAndDoesNotEndReception)
{
    m_socket.Stop();
    std::atomic<int> calls{0};
    ASSERT_TRUE(m_socket.SetBatchReceiver([&](const CUdpSocket::SDatagramView*, std::size_t) {
        ++calls;
        throw std::runtime_error("receiver failure");
    }));
    ovra_test::CFaultRecorder faults;
    m_socket.SetFaultHandler(faults.Handler());
    m_socket.Start();
    for (std::uint8_t i = 1; i <= 2; ++i) {
        ASSERT_TRUE(m_peer.SendTo(Pattern(10, i), "127.0.0.1", m_socket.GetLocalPort()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_socket.GetReceivedCount() < i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    EXPECT_EQ(m_socket.GetReceivedCount(), 2u);
    EXPECT_GE(calls.load(), 1);
    // Stopped: every call of the receiver has returned, and each failed batch
    // was reported once.
    m_socket.Stop();
    const std::vector<std::string> texts = faults.Texts();
    EXPECT_EQ(texts, std::vector<std::string>(static_cast<std::size_t>(calls.load()),
                                              "batch receiver threw: receiver failure"));
}

// A receiver that is held up while a burst arrives on a tiny kernel buffer:
// the system drops most of it, and every datagram is either handed over or
// counted as dropped.
TEST(UdpBatch, SystemDropsAreCountedAgainstWhatWasSent)
{
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    CBatchLog log;
    const auto record = log.Receiver();

    CUdpSocket socket;
    socket.SetReceiveBufferSize(1); // the kernel's minimum
    ASSERT_TRUE(socket.SetBatchReceiver([&](const CUdpSocket::SDatagramView* d, std::size_t n) {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateChanged.wait(lock, [&] { return open; });
        }
        record(d, n);
    }));
    ASSERT_TRUE(socket.Bind(0));
    socket.Start();

    CPeerUdp peer("127.0.0.1", 0);
    constexpr std::size_t kBurst = 300;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < kBurst; ++i, ++sent)
        ASSERT_TRUE(peer.SendTo(Pattern(1000, static_cast<std::uint8_t>(i)), "127.0.0.1", socket.GetLocalPort()));
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    // A closing datagram, taken after the backlog, says every datagram sent
    // has been received or dropped. It is sent again should the kernel drop
    // it too while the backlog drains.
    const std::vector<std::uint8_t> last(1000, 0xEE);
    bool closed = false;
    for (int attempt = 0; attempt < 20 && !closed; ++attempt) {
        ASSERT_TRUE(peer.SendTo(last, "127.0.0.1", socket.GetLocalPort()));
        ++sent;
        const std::size_t before = log.Seen().size();
        log.WaitFor(before + 1, std::chrono::milliseconds(250));
        const auto seen = log.Seen();
        closed = !seen.empty() && seen.back().data == last;
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(log.Seen().back().data, last);
    EXPECT_GT(socket.GetSystemDropCount(), 0u);
    EXPECT_LT(socket.GetReceivedCount(), sent);
    EXPECT_EQ(socket.GetReceivedCount() + socket.GetSystemDropCount(), sent);
    socket.Stop();
}

TEST(UdpBatchSet, EverySocketOfTheSetLaterOnesIncludedDeliversInBatches)
{
    CSocket set(false);
    CBatchLog log;
    CEmissionCounter announced;
    set.DataReady.connect([&] { announced.Count(); });
    ASSERT_TRUE(set.SetBatchReceiver(log.Receiver()));
    set.Start();
    EXPECT_FALSE(set.SetBatchReceiver({}));

    CPeerUdp peer("127.0.0.1", 0);
    const std::uint16_t first = set.GetLocalPort(asio::ip::address_v4::any());
    ASSERT_NE(first, 0);
    ASSERT_TRUE(peer.SendTo(Pattern(20, 1), "127.0.0.1", first));
    ASSERT_TRUE(log.WaitFor(1));

    // Added while the set receives: batch mode as well.
    ASSERT_TRUE(set.AddNewSocket(asio::ip::make_address_v4("127.0.0.1")));
    const std::uint16_t added = set.GetLocalPort(asio::ip::make_address("127.0.0.1"));
    ASSERT_EQ(added, set.GetBroadcastPort());
    ASSERT_TRUE(peer.SendTo(Pattern(30, 2), "127.0.0.1", added));
    ASSERT_TRUE(log.WaitFor(2));

    const auto seen = log.Seen();
    EXPECT_EQ(seen[0].data, Pattern(20, 1));
    EXPECT_EQ(seen[1].data, Pattern(30, 2));
    EXPECT_EQ(set.GetReceivedCount(), 2u);
    EXPECT_FALSE(set.IsDataAvailable());
    EXPECT_EQ(announced.Value(), 0);
    set.Stop();
}

} // namespace
} // namespace ovra
