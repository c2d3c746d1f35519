// The socket set: loopback only (no usable adapter) and over two veth peers
// from CTestNetwork, each peer a namespace of its own standing in for a
// camera. One interface socket per address, all on the broadcast socket's
// port; a limited broadcast leaves through every interface socket and reaches
// each peer; a reply to 255.255.255.255 lands on the broadcast socket.
#include "SocketTestPeer.h"

#include "NetnsFixture.h"
#include "control/CSocket.h"

#include "FaultRecorder.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace {

using test::CEmissionCounter;
using test::CPeerUdp;
using test::CTestNetwork;
using test::Pattern;
using test::PeerDatagram;

constexpr std::uint16_t kGvcpPort = 3956;
const asio::ip::address kLimitedBroadcast = asio::ip::address_v4::broadcast();

asio::ip::address Ip(const char* text)
{
    return asio::ip::make_address(text);
}

TEST(SocketSet, WithoutAdaptersHoldsFirstAndBroadcastSocketOnly)
{
    test::AssertOnlyOwnInterfaces();
    CSocket set;
    EXPECT_EQ(set.GetSocketCount(), 1u);
    EXPECT_FALSE(set.HasInterfaceSockets());
    EXPECT_NE(set.GetBroadcastPort(), 0);

    const auto data = Pattern(8);
    EXPECT_EQ(set.SendTo(data.data(), data.size(), kLimitedBroadcast, kGvcpPort), 0u);
    EXPECT_EQ(set.SendFirewallPacket(), 0u);

    set.UpdateInterfaces();
    EXPECT_EQ(set.GetSocketCount(), 1u);
}

// Directed traffic goes through the first socket; Send records the
// destination, SendTo does not; the reply comes back through Receive.
TEST(SocketSet, DirectedRoundTripOnLoopback)
{
    test::AssertOnlyOwnInterfaces();
    CPeerUdp camera("127.0.0.2", 0);
    // Connected before the set receives: a signal is not synchronised with
    // its emission. The counter outlives the set that calls it.
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();

    const auto command = Pattern(16, 1);
    EXPECT_EQ(set.Send(command.data(), command.size(), Ip("127.0.0.2"), camera.Port()), command.size());
    EXPECT_EQ(set.GetLastDestinationAddress(), 0x7F000002u);
    EXPECT_EQ(set.GetLastDestinationPort(), camera.Port());

    PeerDatagram got;
    ASSERT_TRUE(camera.Receive(got));
    EXPECT_EQ(got.data, command);
    const std::uint16_t firstPort = set.GetLocalPort(Ip("0.0.0.0"));
    EXPECT_EQ(got.senderPort, firstPort);

    EXPECT_EQ(set.SendTo(command.data(), command.size(), Ip("127.0.0.3"), 9), command.size());
    EXPECT_EQ(set.GetLastDestinationAddress(), 0x7F000002u) << "SendTo records nothing";

    const auto reply = Pattern(12, 2);
    ASSERT_TRUE(camera.SendTo(reply, "127.0.0.1", got.senderPort));
    ASSERT_TRUE(ready.WaitFor(1));
    ASSERT_EQ(set.GetPendingSize(), reply.size());

    std::uint8_t buffer[548];
    asio::ip::address sender;
    asio::ip::address local;
    std::uint16_t senderPort = 0;
    ASSERT_EQ(set.Receive(buffer, sizeof buffer, &sender, &local, &senderPort), reply.size());
    EXPECT_EQ(0, std::memcmp(buffer, reply.data(), reply.size()));
    EXPECT_EQ(sender, Ip("127.0.0.2"));
    EXPECT_EQ(senderPort, camera.Port());
    EXPECT_EQ(local, Ip("0.0.0.0"));
    EXPECT_EQ(set.Receive(buffer, sizeof buffer, nullptr, nullptr, nullptr), 0u) << "empty set";
}

TEST(SocketSet, OversizeDatagramIsDroppedWithoutTouchingTheBuffer)
{
    test::AssertOnlyOwnInterfaces();
    CPeerUdp camera("127.0.0.2", 0);
    // Connected before the set receives: a signal is not synchronised with
    // its emission. The counter outlives the set that calls it.
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();
    const std::uint16_t port = set.GetLocalPort(Ip("0.0.0.0"));

    ASSERT_TRUE(camera.SendTo(Pattern(2000), "127.0.0.1", port));
    ASSERT_TRUE(camera.SendTo(Pattern(3), "127.0.0.1", port));
    ASSERT_TRUE(ready.WaitFor(2));

    auto buffer = std::make_unique<std::uint8_t[]>(548); // exact size: ASan sees any overrun
    std::memset(buffer.get(), 0xAB, 548);
    asio::ip::address sender;
    std::uint16_t senderPort = 0;
    ASSERT_EQ(set.GetPendingSize(), 2000u);
    EXPECT_EQ(set.Receive(buffer.get(), 548, &sender, nullptr, &senderPort), 0u);
    EXPECT_EQ(sender, Ip("127.0.0.2"));
    EXPECT_EQ(buffer[0], 0xAB) << "nothing written for a dropped datagram";

    ASSERT_EQ(set.GetPendingSize(), 3u);
    EXPECT_EQ(set.Receive(buffer.get(), 548, nullptr, nullptr, nullptr), 3u);
}

// A slot of the set that throws is reported by the socket that received,
// named by its local endpoint.
TEST(SocketSet, ThrowingSlotIsReportedWithTheSocketThatReceived)
{
    test::AssertOnlyOwnInterfaces();
    CPeerUdp camera("127.0.0.2", 0);
    ovra_test::CFaultRecorder faults;
    CSocket set(false);
    set.DataReady.connect([] { throw std::runtime_error("set slot failure"); });
    set.SetFaultHandler(faults.Handler());
    set.Start();
    const std::uint16_t port = set.GetLocalPort(Ip("0.0.0.0"));

    ASSERT_TRUE(camera.SendTo(Pattern(4), "127.0.0.1", port));
    ASSERT_TRUE(faults.WaitForCount(1));
    set.Stop();
    EXPECT_EQ(faults.Texts(), std::vector<std::string>{"UDP socket 0.0.0.0:" + std::to_string(port) +
                                                       ": DataReady slot threw: set slot failure"});
    EXPECT_EQ(set.GetPendingSize(), 4u) << "the datagram stays queued";
}

// The heartbeat (worker) and a control-channel release (an exiting caller)
// send through one set at the same time, while a DataReady slot takes each
// reply at once on a socket thread. Run under TSan.
TEST(SocketSet, ConcurrentSendsAndReceiveFromTheSlot)
{
    test::AssertOnlyOwnInterfaces();
    CPeerUdp camera("127.0.0.2", 0);
    CEmissionCounter taken;
    CSocket set(false);
    set.DataReady.connect([&] {
        std::uint8_t buffer[548];
        while (set.GetPendingSize() > 0) {
            if (set.Receive(buffer, sizeof buffer, nullptr, nullptr, nullptr) == 16)
                taken.Count();
        }
    });
    set.Start();

    constexpr int kPerThread = 100; // all of them fit the peer's receive buffer: no UDP loss
    auto sendMany = [&](std::uint8_t seed) {
        const auto data = Pattern(16, seed);
        for (int i = 0; i < kPerThread; ++i)
            set.Send(data.data(), data.size(), Ip("127.0.0.2"), camera.Port());
    };
    std::thread heartbeat(sendMany, 1);
    std::thread release(sendMany, 2);

    // Echo every command back to the port it came from.
    int echoed = 0;
    PeerDatagram got;
    while (echoed < 2 * kPerThread && camera.Receive(got)) {
        ASSERT_TRUE(camera.SendTo(got.data, "127.0.0.1", got.senderPort));
        ++echoed;
    }
    heartbeat.join();
    release.join();
    EXPECT_EQ(echoed, 2 * kPerThread);
    EXPECT_TRUE(taken.WaitFor(2 * kPerThread));
    set.Stop(); // the slot uses locals of this test
}

TEST(SocketSet, ClearSocketsKeepsOnlyTheBroadcastSocket)
{
    test::AssertOnlyOwnInterfaces();
    CSocket set;
    const std::uint16_t port = set.GetBroadcastPort();
    set.ClearSockets();
    EXPECT_EQ(set.GetSocketCount(), 0u);
    EXPECT_FALSE(set.HasInterfaceSockets());
    EXPECT_EQ(set.GetBroadcastPort(), port);

    const auto data = Pattern(4);
    EXPECT_EQ(set.SendTo(data.data(), data.size(), Ip("127.0.0.2"), 9), 0u) << "no first socket to send from";
    EXPECT_EQ(set.GetPendingSize(), 0u);
}

// Two test hosts behind veth pairs, each in a namespace of its own, with a
// default route so that they can answer to 255.255.255.255.
class SocketSetOverTwoPeers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_peers[0] = m_network.AddPeer("v0", "10.77.0.1/24", "10.77.0.2/24");
        m_peers[1] = m_network.AddPeer("v1", "10.78.0.1/24", "10.78.0.2/24");
        for (int peer : m_peers) {
            ASSERT_EQ(
                m_network.RunCommandInPeer(peer, {"ip", "route", "add", "default", "dev", m_network.PeerIfName(peer)}),
                0);
        }
        test::AssertOnlyOwnInterfaces();
        m_cameras[0] = OpenInPeer(0, kGvcpPort);
        m_cameras[1] = OpenInPeer(1, kGvcpPort);
    }

    std::unique_ptr<CPeerUdp> OpenInPeer(int index, std::uint16_t port)
    {
        std::unique_ptr<CPeerUdp> socket;
        m_network.CallInPeer(m_peers[index], [&] { socket = std::make_unique<CPeerUdp>("0.0.0.0", port); });
        return socket;
    }

    CTestNetwork m_network;
    int m_peers[2] = {};
    std::unique_ptr<CPeerUdp> m_cameras[2];
};

TEST_F(SocketSetOverTwoPeers, OneInterfaceSocketPerAddressOnTheBroadcastPort)
{
    CSocket set;
    const std::uint16_t port = set.GetBroadcastPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(set.GetSocketCount(), 3u);
    EXPECT_TRUE(set.HasInterfaceSockets());
    EXPECT_EQ(set.GetLocalPort(Ip("10.77.0.1")), port);
    EXPECT_EQ(set.GetLocalPort(Ip("10.78.0.1")), port);
    EXPECT_EQ(set.GetLocalPort(Ip("10.79.0.1")), 0);

    set.UpdateInterfaces();
    EXPECT_EQ(set.GetSocketCount(), 3u) << "unchanged adapters add nothing";

    m_network.AddAddress("v0", "10.77.0.5/24");
    set.UpdateInterfaces();
    EXPECT_EQ(set.GetSocketCount(), 4u);
    EXPECT_EQ(set.GetLocalPort(Ip("10.77.0.5")), port);
}

TEST_F(SocketSetOverTwoPeers, LimitedBroadcastLeavesThroughEveryInterfaceSocket)
{
    CSocket set;
    const std::uint16_t port = set.GetBroadcastPort();
    const auto discovery = Pattern(8, 3);

    EXPECT_EQ(set.Send(discovery.data(), discovery.size(), kLimitedBroadcast, kGvcpPort), 2 * discovery.size());
    EXPECT_EQ(set.GetLastDestinationAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(set.GetLastDestinationPort(), kGvcpPort);

    const char* hostAddresses[] = {"10.77.0.1", "10.78.0.1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PeerDatagram got;
        ASSERT_TRUE(m_cameras[i]->Receive(got));
        EXPECT_EQ(got.data, discovery);
        EXPECT_EQ(got.senderAddress, hostAddresses[i]) << "sent by the interface socket of this link";
        EXPECT_EQ(got.senderPort, port);
        EXPECT_FALSE(m_cameras[i]->Receive(got, std::chrono::milliseconds(0))) << "one copy per link";
    }
}

TEST_F(SocketSetOverTwoPeers, SubnetBroadcastLeavesThroughTheFirstSocketOnly)
{
    CSocket set;
    const auto data = Pattern(8, 4);
    EXPECT_EQ(set.SendTo(data.data(), data.size(), Ip("10.77.0.255"), kGvcpPort), data.size());

    PeerDatagram got;
    ASSERT_TRUE(m_cameras[0]->Receive(got));
    EXPECT_EQ(got.senderPort, set.GetLocalPort(Ip("0.0.0.0")));
    EXPECT_NE(got.senderPort, set.GetBroadcastPort());
}

TEST_F(SocketSetOverTwoPeers, FirewallPacketReachesEveryLink)
{
    auto firewall0 = OpenInPeer(0, CSocket::FirewallPacketPort);
    auto firewall1 = OpenInPeer(1, CSocket::FirewallPacketPort);
    CSocket set;
    EXPECT_EQ(set.SendFirewallPacket(), 2 * CSocket::FirewallPacketSize);

    const std::string text = "Dummy packet to add rule in firewall so UDP packets from camera are received";
    for (CPeerUdp* peer : {firewall0.get(), firewall1.get()}) {
        PeerDatagram got;
        ASSERT_TRUE(peer->Receive(got));
        ASSERT_EQ(got.data.size(), 77u);
        EXPECT_EQ(std::string(got.data.begin(), got.data.end() - 1), text);
        EXPECT_EQ(got.data.back(), 0);
    }
}

// A camera in a foreign subnet answers to 255.255.255.255 on the port it was
// asked from: only the wildcard broadcast socket hears that. A unicast reply
// lands on the interface socket, which is asked first.
TEST_F(SocketSetOverTwoPeers, RepliesLandOnInterfaceSocketThenBroadcastSocket)
{
    // Connected before the set receives: a signal is not synchronised with
    // its emission. The counter outlives the set that calls it.
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();
    const std::uint16_t port = set.GetBroadcastPort();

    const auto broadcastReply = Pattern(20, 5);
    const auto unicastReply = Pattern(30, 6);
    ASSERT_TRUE(m_cameras[0]->SendTo(broadcastReply, "255.255.255.255", port));
    ASSERT_TRUE(ready.WaitFor(1));
    ASSERT_TRUE(m_cameras[1]->SendTo(unicastReply, "10.78.0.1", port));
    ASSERT_TRUE(ready.WaitFor(2));

    std::uint8_t buffer[548];
    asio::ip::address sender;
    asio::ip::address local;
    std::uint16_t senderPort = 0;

    ASSERT_EQ(set.GetPendingSize(), unicastReply.size()) << "listed sockets before the broadcast socket";
    ASSERT_EQ(set.Receive(buffer, sizeof buffer, &sender, &local, &senderPort), unicastReply.size());
    EXPECT_EQ(sender, Ip("10.78.0.2"));
    EXPECT_EQ(local, Ip("10.78.0.1"));
    EXPECT_EQ(senderPort, kGvcpPort);

    ASSERT_EQ(set.GetPendingSize(), broadcastReply.size());
    ASSERT_EQ(set.Receive(buffer, sizeof buffer, &sender, &local, &senderPort), broadcastReply.size());
    EXPECT_EQ(sender, Ip("10.77.0.2"));
    EXPECT_EQ(local, Ip("0.0.0.0")) << "taken from the broadcast socket";
    EXPECT_EQ(0, std::memcmp(buffer, broadcastReply.data(), broadcastReply.size()));

    EXPECT_FALSE(set.IsDataAvailable());
    EXPECT_EQ(ready.Value(), 2) << "the broadcast reached no interface socket";
}

// Whichever socket takes a datagram, it names the interface and the address
// that heard it (the broadcast and the first socket are bound to no address).
TEST_F(SocketSetOverTwoPeers, EveryDatagramNamesTheInterfaceThatHeardIt)
{
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();
    const std::uint16_t port = set.GetBroadcastPort();
    const std::uint16_t firstPort = set.GetLocalPort(Ip("0.0.0.0"));

    struct Case
    {
        const char* what;
        int camera;
        const char* destination;
        std::uint16_t port;
        std::uint32_t heardBy;
        const char* interfaceName;
    };
    const Case cases[] = {
        {"broadcast socket", 0, "255.255.255.255", port, 0x0A4D0001u, "v0"},
        {"interface socket", 1, "10.78.0.1", port, 0x0A4E0001u, "v1"},
        {"first socket", 1, "10.78.0.1", firstPort, 0x0A4E0001u, "v1"},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_cameras[c.camera]->SendTo(Pattern(12), c.destination, c.port));
        ASSERT_TRUE(ready.WaitFor(++expected));
        std::uint8_t buffer[548];
        SLocalInterface heardOn;
        ASSERT_EQ(set.Receive(buffer, sizeof buffer, nullptr, nullptr, nullptr, &heardOn), 12u);
        EXPECT_EQ(heardOn.address, c.heardBy);
        EXPECT_EQ(heardOn.index, ::if_nametoindex(c.interfaceName));
    }
}

// A send through a chosen interface leaves from its address and the port the
// interface sockets share, so the answer reaches that interface's socket; an
// interface that is gone sends nothing.
TEST_F(SocketSetOverTwoPeers, SendThroughLeavesFromTheInterfaceAddressAndSharedPort)
{
    CSocket set;
    const auto data = Pattern(16, 7);
    const SLocalInterface link1{0x0A4E0001u, ::if_nametoindex("v1")};
    ASSERT_NE(link1.index, 0u);
    EXPECT_EQ(set.SendThrough(data.data(), data.size(), 0x0A4E0002u, kGvcpPort, link1), data.size());
    PeerDatagram got;
    ASSERT_TRUE(m_cameras[1]->Receive(got));
    EXPECT_EQ(got.data, data);
    EXPECT_EQ(got.senderAddress, "10.78.0.1");
    EXPECT_EQ(got.senderPort, set.GetBroadcastPort());

    const SLocalInterface gone{0x0A4E0001u, 0x7FFF};
    EXPECT_EQ(set.SendThrough(data.data(), data.size(), 0x0A4E0002u, kGvcpPort, gone), 0u);
}

// GetPendingSize fixes the socket; a datagram that arrives meanwhile on an
// earlier socket waits for the next pair of calls.
TEST_F(SocketSetOverTwoPeers, PendingSizeFixesTheSourceUntilReceive)
{
    // Connected before the set receives: a signal is not synchronised with
    // its emission. The counter outlives the set that calls it.
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();
    const std::uint16_t port = set.GetBroadcastPort();

    ASSERT_TRUE(m_cameras[1]->SendTo(Pattern(40), "10.78.0.1", port));
    ASSERT_TRUE(ready.WaitFor(1));
    ASSERT_EQ(set.GetPendingSize(), 40u);

    ASSERT_TRUE(m_cameras[0]->SendTo(Pattern(10), "10.77.0.1", port));
    ASSERT_TRUE(ready.WaitFor(2));
    EXPECT_EQ(set.GetPendingSize(), 40u);

    std::uint8_t buffer[548];
    asio::ip::address local;
    EXPECT_EQ(set.Receive(buffer, sizeof buffer, nullptr, &local, nullptr), 40u);
    EXPECT_EQ(local, Ip("10.78.0.1"));
    EXPECT_EQ(set.Receive(buffer, sizeof buffer, nullptr, &local, nullptr), 10u);
    EXPECT_EQ(local, Ip("10.77.0.1"));
}

TEST_F(SocketSetOverTwoPeers, StopAndStartKeepTheSharedPort)
{
    CEmissionCounter ready;
    CSocket set(false);
    set.DataReady.connect([&] { ready.Count(); });
    set.Start();
    const std::uint16_t port = set.GetBroadcastPort();

    ASSERT_TRUE(m_cameras[0]->SendTo(Pattern(5), "10.77.0.1", port));
    ASSERT_TRUE(ready.WaitFor(1));

    set.Stop();
    set.Start(); // every socket reopens where it was: the port stays shared
    EXPECT_EQ(set.GetBroadcastPort(), port);
    EXPECT_EQ(set.GetLocalPort(Ip("10.77.0.1")), port);
    ASSERT_TRUE(m_cameras[0]->SendTo(Pattern(6), "10.77.0.1", port));
    ASSERT_TRUE(ready.WaitFor(2));
    EXPECT_EQ(set.GetPendingSize(), 5u);
}

} // namespace
} // namespace ovra
