// One UDP socket on loopback inside the test's private namespace: reception
// into the queue and DataReady, the receive-buffer cut, Receive that never
// writes past the caller's buffer, Stop/Bind/Start, failures as results and
// teardown while datagrams arrive.
#include "SocketTestPeer.h"

#include "control/CUdpSocket.h"

#include "FaultRecorder.h"
#include "NetnsFixture.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace ovra {
namespace {

using test::CEmissionCounter;
using test::CPeerUdp;
using test::Pattern;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

// A started socket on a loopback port chosen by the system, with a counter on
// its DataReady, and a peer to send from.
class UdpSocketOnLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_socket.DataReady.connect([this] { m_ready.Count(); });
        ASSERT_TRUE(m_socket.Bind(0)) << m_socket.GetLastError().message();
        m_socket.Start();
        ASSERT_NE(m_socket.GetLocalPort(), 0);
    }

    // Sends from the peer to the port the socket had when `port` was last
    // read, and waits until the socket has announced the datagram.
    void Deliver(const std::vector<std::uint8_t>& data, std::uint16_t port)
    {
        const int before = m_ready.Value();
        ASSERT_TRUE(m_peer.SendTo(data, "127.0.0.1", port));
        ASSERT_TRUE(m_ready.WaitFor(before + 1));
    }
    void Deliver(const std::vector<std::uint8_t>& data) { Deliver(data, m_socket.GetLocalPort()); }

    CPeerUdp m_peer{"127.0.0.1", 0};
    CEmissionCounter m_ready;
    ovra_test::CFaultRecorder m_faults;
    CUdpSocket m_socket;
};

TEST_F(UdpSocketOnLoopback, QueuesAndAnnouncesEachDatagramWithItsSender)
{
    const auto first = Pattern(100, 1);
    const auto second = Pattern(3, 2);
    Deliver(first);
    Deliver(second);

    EXPECT_TRUE(m_socket.IsDataAvailable());
    EXPECT_EQ(m_socket.GetPendingSize(), first.size());

    std::vector<std::uint8_t> buffer(548);
    asio::ip::address sender;
    std::uint16_t senderPort = 0;
    ASSERT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin()));
    EXPECT_EQ(sender, kLoopback);
    EXPECT_EQ(senderPort, m_peer.Port());

    EXPECT_EQ(m_socket.GetPendingSize(), second.size());
    ASSERT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buffer.begin()));

    EXPECT_FALSE(m_socket.IsDataAvailable());
    EXPECT_EQ(m_socket.GetPendingSize(), 0u);
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), 0u);
}

TEST_F(UdpSocketOnLoopback, EmptyDatagramIsNeitherQueuedNorAnnounced)
{
    ASSERT_TRUE(m_peer.SendTo({}, "127.0.0.1", m_socket.GetLocalPort()));
    Deliver(Pattern(1)); // a later datagram proves the empty one has been handled
    EXPECT_EQ(m_ready.Value(), 1);
    EXPECT_EQ(m_socket.GetPendingSize(), 1u);
}

// The GVCP receive path reads into a 548-byte buffer; a datagram can be as long
// as the socket's 25,535-byte receive buffer. Run under ASan: the buffer is
// allocated to its exact size, so a single byte too many is reported.
TEST_F(UdpSocketOnLoopback, ReceiveWritesOnlyDatagramsThatFitTheBuffer)
{
    constexpr std::size_t kBuffer = 548;
    struct Case
    {
        std::size_t sent;
        std::size_t queued;
        std::size_t received;
    };
    const Case cases[] = {
        {1, 1, 1},       {547, 547, 547},
        {548, 548, 548}, {549, 549, 0},
        {2000, 2000, 0}, {30000, CUdpSocket::ReceiveBufferSize, 0}, // cut by the receive buffer, then too long
    };

    std::uint64_t dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        const auto data = Pattern(c.sent, 9);
        Deliver(data);
        ASSERT_EQ(m_socket.GetPendingSize(), c.queued);

        auto buffer = std::make_unique<std::uint8_t[]>(kBuffer);
        asio::ip::address sender;
        std::uint16_t senderPort = 0;
        EXPECT_EQ(m_socket.Receive(buffer.get(), kBuffer, sender, senderPort), c.received);
        EXPECT_EQ(senderPort, m_peer.Port()) << "the sender is named even for a dropped datagram";
        if (c.received != 0)
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.received, buffer.get()));
        else
            ++dropped;
        EXPECT_EQ(m_socket.GetPendingSize(), 0u) << "a datagram that does not fit is taken off the queue";
    }
    EXPECT_EQ(m_socket.GetDroppedCount(), dropped);
}

TEST_F(UdpSocketOnLoopback, StopKeepsTheQueueAndBindStartReceivesOnTheNewPort)
{
    Deliver(Pattern(10, 1));
    const std::uint16_t oldPort = m_socket.GetLocalPort();

    m_socket.Stop();
    EXPECT_EQ(m_socket.GetLocalPort(), 0) << "closed";
    EXPECT_EQ(m_socket.GetPendingSize(), 10u) << "datagrams already queued stay";

    ASSERT_TRUE(m_socket.Bind(0));
    const std::uint16_t newPort = m_socket.GetLocalPort();
    ASSERT_NE(newPort, 0);
    ASSERT_NE(newPort, oldPort);
    m_socket.Start();

    // The old port is closed; only the new one delivers.
    ASSERT_TRUE(m_peer.SendTo(Pattern(20, 2), "127.0.0.1", oldPort));
    Deliver(Pattern(30, 3));
    EXPECT_EQ(m_ready.Value(), 2);

    std::vector<std::uint8_t> buffer(548);
    asio::ip::address sender;
    std::uint16_t senderPort = 0;
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), 10u);
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), 30u);
    EXPECT_FALSE(m_socket.IsDataAvailable());
}

TEST_F(UdpSocketOnLoopback, StopRightAfterStartAndRepeatedCyclesKeepWorking)
{
    for (int cycle = 0; cycle < 20; ++cycle) {
        m_socket.Stop();
        ASSERT_TRUE(m_socket.Bind(0));
        m_socket.Start();
    }
    Deliver(Pattern(5));
    EXPECT_EQ(m_socket.GetPendingSize(), 5u);
}

TEST_F(UdpSocketOnLoopback, ThrowingSlotIsReportedAndDoesNotEndReception)
{
    // Slots are connected while the socket is stopped: a signal is not
    // synchronised with its emission.
    m_socket.Stop();
    m_socket.DataReady.connect([] { throw std::runtime_error("slot failure"); });
    m_socket.SetFaultHandler(m_faults.Handler());
    m_socket.Start();
    Deliver(Pattern(1));
    Deliver(Pattern(2));
    EXPECT_EQ(m_socket.GetPendingSize(), 1u);
    ASSERT_TRUE(m_faults.WaitForCount(2));
    EXPECT_EQ(m_faults.Texts(), std::vector<std::string>(2, "DataReady slot threw: slot failure"))
        << "one report per failed emission";
}

// The arrival claim sees every datagram first, with its sender: what it takes
// is neither queued nor announced, what it leaves (or throws on) is queued as
// usual, and it is set only while the socket does not receive.
TEST_F(UdpSocketOnLoopback, ArrivalClaimTakesWhatItAcceptsAndQueuesTheRest)
{
    EXPECT_FALSE(m_socket.SetArrivalClaim([](const CUdpSocket::SDatagramView&, const SLocalInterface&) {
        return true;
    })) << "refused while receiving";
    m_socket.Stop();
    CEmissionCounter offered;
    std::atomic<std::uint16_t> senderPort{0};
    ASSERT_TRUE(m_socket.SetArrivalClaim([&](const CUdpSocket::SDatagramView& datagram, const SLocalInterface&) {
        senderPort = datagram.ipv4 && datagram.senderIpv4 == 0x7F000001u ? datagram.senderPort : 0;
        offered.Count();
        if (datagram.data[0] == 3)
            throw std::runtime_error("claim failure");
        return datagram.data[0] == 1; // the seed of the pattern
    }));
    m_socket.SetFaultHandler(m_faults.Handler());
    ASSERT_TRUE(m_socket.Bind(0));
    m_socket.Start();

    ASSERT_TRUE(m_peer.SendTo(Pattern(4, 1), "127.0.0.1", m_socket.GetLocalPort()));
    ASSERT_TRUE(offered.WaitFor(1));
    EXPECT_EQ(senderPort.load(), m_peer.Port());
    Deliver(Pattern(5, 2));
    Deliver(Pattern(6, 3));
    EXPECT_EQ(offered.Value(), 3);
    EXPECT_EQ(m_ready.Value(), 2) << "the claimed datagram is not announced";
    EXPECT_EQ(m_socket.GetReceivedCount(), 3u);

    std::vector<std::uint8_t> buffer(64);
    asio::ip::address sender;
    std::uint16_t port = 0;
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, port), 5u);
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, port), 6u);
    EXPECT_FALSE(m_socket.IsDataAvailable());
    ASSERT_TRUE(m_faults.WaitForCount(1));
    EXPECT_EQ(m_faults.Texts().front(), "arrival claim threw; the datagram is queued: claim failure");
    // The claim refers to locals of this test: end reception before they go.
    m_socket.Stop();
}

// A thread that takes its own answers: what it takes is offered to the claim
// on that thread (and queued and announced when refused), and what it leaves
// behind when it stops taking is still handed on, though no new arrival
// wakes the socket's thread for it.
TEST_F(UdpSocketOnLoopback, DatagramsTakenHereOrLeftBehindAreHandedOnLikeAnyOther)
{
    m_socket.Stop();
    std::atomic<int> claimedHere{0};
    const std::thread::id taker = std::this_thread::get_id();
    ASSERT_TRUE(m_socket.SetArrivalClaim([&](const CUdpSocket::SDatagramView& datagram, const SLocalInterface&) {
        if (datagram.data[0] != 1)
            return false;
        if (std::this_thread::get_id() == taker)
            ++claimedHere;
        return true;
    }));
    ASSERT_TRUE(m_socket.Bind(0));
    m_socket.Start();
    EXPECT_EQ(m_socket.TakeHere(0), CUdpSocket::ETake::Idle);

    m_socket.BeginTakingHere();
    ASSERT_TRUE(m_peer.SendTo(Pattern(4, 1), "127.0.0.1", m_socket.GetLocalPort()));
    EXPECT_EQ(m_socket.TakeHere(5000), CUdpSocket::ETake::Taken);
    EXPECT_EQ(claimedHere.load(), 1) << "claimed on the taking thread";
    ASSERT_TRUE(m_peer.SendTo(Pattern(5, 2), "127.0.0.1", m_socket.GetLocalPort()));
    EXPECT_EQ(m_socket.TakeHere(5000), CUdpSocket::ETake::HandedOn) << "the taker learns it was not claimed";
    EXPECT_TRUE(m_ready.WaitFor(1)) << "refused by the claim: queued and announced";

    // Left to the taking thread, which stops taking instead.
    ASSERT_TRUE(m_peer.SendTo(Pattern(6, 2), "127.0.0.1", m_socket.GetLocalPort()));
    ASSERT_TRUE(m_peer.SendTo(Pattern(7, 2), "127.0.0.1", m_socket.GetLocalPort()));
    m_socket.EndTakingHere();
    EXPECT_TRUE(m_ready.WaitFor(3));
    std::vector<std::uint8_t> buffer(64);
    asio::ip::address sender;
    std::uint16_t port = 0;
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, port), 5u);
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, port), 6u);
    EXPECT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, port), 7u);
    EXPECT_EQ(m_socket.GetReceivedCount(), 4u);
    m_socket.Stop();
    EXPECT_EQ(m_socket.TakeHere(0), CUdpSocket::ETake::Unavailable) << "a stopped socket";
}

// Back-to-back answers to a thread that takes them itself: the socket's
// thread steps aside for the first one and then stays off the socket, instead
// of being woken by every answer for nothing. A send from a thread that takes
// nothing here calls it back, and it hears that thread's answer.
TEST_F(UdpSocketOnLoopback, TakingThreadAloneIsWokenByItsAnswers)
{
    constexpr int kAnswers = 20;
    m_socket.BeginTakingHere();
    EXPECT_EQ(m_socket.TakeHere(1), CUdpSocket::ETake::Idle) << "nothing came within the wait";
    for (int i = 0; i < kAnswers; ++i) {
        ASSERT_TRUE(m_peer.SendTo(Pattern(4, std::uint8_t(i)), "127.0.0.1", m_socket.GetLocalPort()));
        ASSERT_EQ(m_socket.TakeHere(5000), CUdpSocket::ETake::HandedOn) << "answer " << i;
    }
    m_socket.EndTakingHere();
    EXPECT_TRUE(m_ready.WaitFor(kAnswers)) << "no claim: each one queued and announced";
    EXPECT_LE(m_socket.GetStandAsideCount(), 1u);

    // Another thread sends (as the worker does) and expects its answer to be
    // heard by the socket's thread.
    std::thread other([this] {
        const std::uint8_t ping[4] = {9, 9, 9, 9};
        m_socket.SendTo(ping, sizeof ping, kLoopback, m_peer.Port());
    });
    other.join();
    Deliver(Pattern(8));
    EXPECT_EQ(m_socket.GetReceivedCount(), std::uint64_t(kAnswers + 1));
}

TEST_F(UdpSocketOnLoopback, SlotMayStopTheSocketFromItsOwnThread)
{
    CEmissionCounter stopped;
    std::atomic<bool> stopNext{true};
    m_socket.Stop();
    m_socket.DataReady.connect([&] {
        if (stopNext.exchange(false)) {
            m_socket.Stop();
            stopped.Count();
        }
    });
    m_socket.Start();

    // The slot's Stop closes the socket on the socket's thread: from then on
    // this thread must not touch the socket until it has seen the stop.
    const std::uint16_t port = m_socket.GetLocalPort();
    Deliver(Pattern(4), port);
    ASSERT_TRUE(stopped.WaitFor(1));
    EXPECT_EQ(m_socket.GetPendingSize(), 4u);

    // A Bind and Start on the controlling thread bring it back, even while the
    // stopped loop may still be unwinding.
    ASSERT_TRUE(m_socket.Bind(0));
    m_socket.Start();
    Deliver(Pattern(6));
    // The slot refers to locals of this test: end reception before they go.
    m_socket.Stop();
}

TEST(UdpSocket, FailuresAreResultsNotExceptions)
{
    CUdpSocket socket;
    // Not a local address: the bind fails, the socket stays open and unbound.
    EXPECT_FALSE(socket.Open(asio::ip::make_address("10.99.99.99"), 0));
    EXPECT_TRUE(socket.GetLastError());
    EXPECT_FALSE(socket.Bind(0));
    EXPECT_EQ(socket.GetLastError(), asio::error::already_open);

    CUdpSocket closed;
    EXPECT_EQ(closed.GetLocalPort(), 0);
    EXPECT_TRUE(closed.GetLocalAddress().is_unspecified());
    const auto data = Pattern(8);
    EXPECT_EQ(closed.SendTo(data.data(), data.size(), kLoopback, 9), 0u);
    EXPECT_TRUE(closed.GetLastSendError());

    CUdpSocket ipv4;
    ASSERT_TRUE(ipv4.Bind(0));
    EXPECT_EQ(ipv4.SendTo(data.data(), data.size(), asio::ip::make_address("::1"), 9), 0u);
    EXPECT_TRUE(ipv4.GetLastSendError());
    EXPECT_EQ(ipv4.SendTo(data.data(), data.size(), kLoopback, 9), data.size()) << "a good send after a bad one";
    EXPECT_FALSE(ipv4.GetLastSendError());

    closed.Stop();  // never opened, never started: nothing to do
    closed.Start(); // opens on the wildcard address, port chosen by the system
    const std::uint16_t chosen = closed.GetLocalPort();
    EXPECT_NE(chosen, 0);
    closed.Stop();
    closed.Start();
    EXPECT_EQ(closed.GetLocalPort(), chosen) << "reopened on the port it had";
}

// A port the system chooses is the socket's own: with a second socket on it,
// the one bound later or to the more specific address would take every
// datagram sent there. A port given on purpose may still be joined (a socket
// set's interface sockets share the port of its broadcast socket).
TEST(UdpSocket, PortsTheSystemChoosesAreNeverShared)
{
    constexpr int kPorts = 16;
    constexpr int kFirstPort = 42000;
    const test::CPortRange range(kFirstPort, kFirstPort + kPorts - 1);
    std::vector<std::unique_ptr<CUdpSocket>> sockets;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < kPorts; ++i) {
        sockets.push_back(std::make_unique<CUdpSocket>());
        // Both ways of asking for a chosen port: on the wildcard address and
        // on an address of the host.
        const bool opened = i % 2 == 0 ? sockets.back()->Bind(0) : sockets.back()->Open(kLoopback, 0);
        ASSERT_TRUE(opened) << "socket " << i << ": " << sockets.back()->GetLastError().message();
        ports.insert(sockets.back()->GetLocalPort());
    }
    EXPECT_EQ(ports.size(), std::size_t{kPorts}) << "a chosen port was handed out twice";

    CUdpSocket beyond;
    EXPECT_FALSE(beyond.Bind(0)) << "every port of the range is held: none is left to choose";

    CUdpSocket joining;
    EXPECT_TRUE(joining.Open(kLoopback, sockets.front()->GetLocalPort()))
        << "a chosen port can be joined on purpose: " << joining.GetLastError().message();
}

// Destruction must end the loop and join the thread before the queue, the
// buffer and the signal go (TSan and ASan report it otherwise), also while
// datagrams keep arriving and a slot is running.
TEST(UdpSocket, DestroyedWhileDatagramsArrive)
{
    CPeerUdp peer("127.0.0.1", 0);
    for (int round = 0; round < 10; ++round) {
        auto socket = std::make_unique<CUdpSocket>();
        CEmissionCounter ready;
        socket->DataReady.connect([&] { ready.Count(); });
        ASSERT_TRUE(socket->Bind(0));
        socket->Start();
        const std::uint16_t port = socket->GetLocalPort();

        std::atomic<bool> sending{true};
        std::thread sender([&] {
            const auto data = Pattern(64);
            while (sending)
                peer.SendTo(data, "127.0.0.1", port);
        });
        ASSERT_TRUE(ready.WaitFor(5));
        socket.reset();
        sending = false;
        sender.join();
    }
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// A flood that nobody takes off the queue: the queue stops at its bound, the
// oldest datagrams stay in order and every one beyond is counted as dropped.
TEST_F(UdpSocketOnLoopback, AFullQueueDropsAndCountsWhatArrivesAfter)
{
    struct Case
    {
        const char* bound;
        std::size_t datagrams;
        std::size_t bytes;
        std::size_t queued;
    };
    const Case cases[] = {
        {"by datagrams", 8, 1u << 20, 8},
        {"by bytes", 1000, 5 * 100, 5},
    };
    constexpr std::size_t kSent = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        m_socket.SetQueueLimit(c.datagrams, c.bytes);
        const std::uint64_t receivedBefore = m_socket.GetReceivedCount();
        const std::uint64_t overflowBefore = m_socket.GetQueueOverflowCount();
        for (std::size_t i = 0; i < kSent; ++i)
            ASSERT_TRUE(
                m_peer.SendTo(Pattern(100, static_cast<std::uint8_t>(i)), "127.0.0.1", m_socket.GetLocalPort()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_socket.GetReceivedCount() < receivedBefore + kSent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(m_socket.GetReceivedCount(), receivedBefore + kSent);
        EXPECT_EQ(m_socket.GetQueueOverflowCount(), overflowBefore + kSent - c.queued);

        std::vector<std::uint8_t> buffer(548);
        asio::ip::address sender;
        std::uint16_t senderPort = 0;
        for (std::size_t i = 0; i < c.queued; ++i) {
            ASSERT_EQ(m_socket.Receive(buffer.data(), buffer.size(), sender, senderPort), 100u);
            const auto expected = Pattern(100, static_cast<std::uint8_t>(i));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << "datagram " << i;
        }
        EXPECT_FALSE(m_socket.IsDataAvailable());
        EXPECT_EQ(m_socket.GetDroppedCount(), 0u) << "overflow is counted apart from datagrams too long to take";
    }
}

} // namespace
} // namespace ovra
