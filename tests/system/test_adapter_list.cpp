// The host adapter listing and the network fixture, inside the private test
// namespace: only interfaces the fixture creates exist here.
#include "SystemHelpers.h"

#include "NetnsFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ovra::AddressRecord;
using ovra::GetAdapterList;
using ovra::test::CTestNetwork;

// Compares the adapter listing with interfaces that CTestNetwork creates, then tries out the
// fixture itself. The listing cases build a network, call the listing functions and pass the
// result to ExpectAddresses, which compares order as well as content. The interfaces live as long
// as the network object, so its scope decides what a later listing may find. The last cases use
// sockets, threads and programs in the peer's namespace and the guard that aborts the process on
// interfaces or namespaces it does not know.
struct ExpectedAddress
{
    std::string address;
    std::string netmask;
};

void ExpectAddresses(const std::vector<AddressRecord>& records, const std::vector<ExpectedAddress>& expected)
{
    // Ends this helper before records[i] could run past the end. The calling test itself goes on.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i].addressText, expected[i].address);
        EXPECT_EQ(records[i].netmaskText, expected[i].netmask);
        struct in_addr address = {};
        struct in_addr netmask = {};
        ASSERT_EQ(inet_pton(AF_INET, expected[i].address.c_str(), &address), 1);
        ASSERT_EQ(inet_pton(AF_INET, expected[i].netmask.c_str(), &netmask), 1);
        EXPECT_EQ(records[i].address, ntohl(address.s_addr));
        EXPECT_EQ(records[i].netmask, ntohl(netmask.s_addr));
        EXPECT_EQ(records[i].kind, ovra::kAddressKindIpv4);
    }
}

// The loopback interface does exist here, so this shows that it is filtered out. It also relies on
// earlier tests having removed their interfaces.
TEST(AdapterList, LoopbackAloneGivesNothing)
{
    EXPECT_TRUE(GetAdapterList().empty());
    EXPECT_TRUE(ovra::GetEthernetAdapters().empty());
}

TEST(AdapterList, ListsFixtureAdaptersLastAdapterFirst)
{
    CTestNetwork network;
    network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    // The prefix of 16 differs from the other addresses, so a netmask taken from the wrong address
    // would show up as 255.255.255.0.
    network.AddAddress("ovtA", "10.62.0.1/16");
    network.AddPeer("ovtB", "10.63.0.1/24", "10.63.0.2/24");

    // B was listed after A, so its address comes first; A's two addresses
    // keep the system's order.
    ExpectAddresses(GetAdapterList(),
                    {{"10.63.0.1", "255.255.255.0"}, {"10.61.0.1", "255.255.255.0"}, {"10.62.0.1", "255.255.0.0"}});
}

TEST(AdapterList, AdaptersCarryNamesAndMacs)
{
    CTestNetwork network;
    network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    network.AddPeer("ovtB", "10.63.0.1/24", "10.63.0.2/24");

    std::vector<ovra::AdapterRecord> adapters = ovra::GetEthernetAdapters();
    // Addresses are a second step that works on the adapters already listed.
    ovra::AddAdapterAddresses(adapters);
    ASSERT_EQ(adapters.size(), 2u);
    // Adapters come in the order they were created, the reverse of their order in GetAdapterList.
    EXPECT_EQ(adapters[0].name, "ovtA");
    EXPECT_EQ(adapters[0].macText, network.MacAddress("ovtA"));
    ASSERT_EQ(adapters[0].addresses.size(), 1u);
    EXPECT_EQ(adapters[0].addresses[0].addressText, "10.61.0.1");
    EXPECT_EQ(adapters[1].name, "ovtB");
    EXPECT_EQ(adapters[1].macText, network.MacAddress("ovtB"));
}

TEST(AdapterList, AdapterThatIsNotRunningHasNoRecord)
{
    CTestNetwork network;
    network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    network.AddPeer("ovtB", "10.63.0.1/24", "10.63.0.2/24");

    // Cable pulled on B: its own end stays up but loses its carrier.
    network.SetPeerLinkUp(1, false);
    // The carrier change reaches the host end with a delay, so listing without this wait could
    // still find B running. Peer 1 is ovtB, the second one added.
    ASSERT_TRUE(network.WaitForRunning("ovtB", false));
    ExpectAddresses(GetAdapterList(), {{"10.61.0.1", "255.255.255.0"}});

    // Still configured, hence still listed as an adapter, just without addresses.
    const std::vector<ovra::AdapterRecord> adapters = ovra::GetEthernetAdapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[1].name, "ovtB");

    network.SetPeerLinkUp(1, true);
    // Going back up takes time as well. After it B's address is listed again without being set
    // anew.
    ASSERT_TRUE(network.WaitForRunning("ovtB", true));
    EXPECT_EQ(GetAdapterList().size(), 2u);
}

TEST(AdapterList, AdapterWithoutAddressIsNotListed)
{
    CTestNetwork network;
    // The address given here belongs to the peer's end in the other namespace, so it must not make
    // ovtA count as configured.
    network.AddPeer("ovtA", "", "10.61.0.2/24");
    EXPECT_TRUE(ovra::GetEthernetAdapters().empty());
    EXPECT_TRUE(GetAdapterList().empty());
}

TEST(AdapterList, FixtureRemovesItsInterfaces)
{
    {
        // The inner scope destroys the network before the listing below, also when the ASSERT
        // leaves the test early.
        CTestNetwork network;
        network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
        ASSERT_EQ(GetAdapterList().size(), 1u);
    }
    EXPECT_TRUE(GetAdapterList().empty());
    ovra::test::AssertOnlyOwnInterfaces(); // nothing left behind
}

TEST(AdapterList, FixtureRemovesItsInterfacesWhenTheTestThrows)
{
    try {
        CTestNetwork network;
        network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
        // Unwinding destroys the network before the handler is entered, so the listing after it
        // already sees the result of the clean-up.
        throw std::runtime_error("test body failed");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(GetAdapterList().empty());
}

// A datagram from the test's namespace reaches a socket opened in the peer,
// and the peer's socket can be served from this thread afterwards.
TEST(TestNetwork, PeerSocketsLiveInThePeerNamespace)
{
    CTestNetwork network;
    const int peer = network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");

    int peerSocket = -1;
    network.CallInPeer(peer, [&] {
        // A socket stays in the namespace it was created in, so this one can be used from the
        // test's own thread after CallInPeer returns.
        peerSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peerSocket, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(3956);
        inet_pton(AF_INET, "10.61.0.2", &local.sin_addr);
        ASSERT_EQ(bind(peerSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    });
    // A failed ASSERT inside the lambda leaves only the lambda, so the test has to look at the
    // descriptor again.
    ASSERT_GE(peerSocket, 0);

    const int hostSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(hostSocket, 0);
    sockaddr_in camera = {};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(3956);
    inet_pton(AF_INET, "10.61.0.2", &camera.sin_addr);
    // The datagram waits in the peer socket's receive buffer, so one thread can send first and
    // receive afterwards.
    ASSERT_EQ(sendto(hostSocket, "ping", 4, 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera)), 4);

    // A lost datagram makes the test fail after five seconds and not hang.
    timeval timeout = {5, 0};
    setsockopt(peerSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char buffer[8] = {};
    sockaddr_in from = {};
    socklen_t fromSize = sizeof(from);
    EXPECT_EQ(recvfrom(peerSocket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromSize), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    char fromText[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof(fromText));
    // The sender's address is that of ovtA, which shows that the datagram crossed the link between
    // the namespaces.
    EXPECT_STREQ(fromText, "10.61.0.1");
    close(hostSocket);
    close(peerSocket);
}

TEST(TestNetwork, ThreadsAndProgramsRunInThePeer)
{
    CTestNetwork network;
    const int peer = network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    network.AddPeerAddress(peer, "10.61.0.3/24");

    std::vector<AddressRecord> seenInPeer;
    std::thread thread = network.RunInPeer(peer, [&] { seenInPeer = GetAdapterList(); });
    // seenInPeer is written by the other thread, so it may be read only after the join.
    thread.join();
    ExpectAddresses(seenInPeer, {{"10.61.0.2", "255.255.255.0"}, {"10.61.0.3", "255.255.255.0"}});

    // The exit status comes back as the result, so 0 means that sysfs in the peer shows a loopback
    // interface.
    EXPECT_EQ(network.RunCommandInPeer(peer, {"sh", "-c", "test -d /sys/class/net/lo"}), 0);
    EXPECT_NE(network.PeerMacAddress(peer), network.MacAddress("ovtA"));
    // Only peer 0 exists, so index 7 is out of range.
    EXPECT_THROW(network.CallInPeer(7, [] {}), std::out_of_range);
    // 300 does not fit in an address byte, so the text is refused.
    EXPECT_THROW(network.AddPeer("ovtB", "10.61.0.300/24", ""), std::invalid_argument);
}

TEST(NetworkGuardDeathTest, AcceptsLoopbackAndOwnInterfaces)
{
    CTestNetwork network;
    network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    // A failure would abort the whole process, so simply returning is the pass.
    ovra::test::AssertOnlyOwnInterfaces();
    ovra::test::CheckedStartGuard guard;
    EXPECT_EQ(ovra::test::CheckedStart([] { return 42; }), 42);
}

// If the ip command fails, the child exits with 3 and without the expected message, so the failed
// setup cannot pass for the abort. The pattern takes either name because both ends of the new pair
// are foreign and either may be found first.
TEST(NetworkGuardDeathTest, AbortsOnAForeignInterface)
{
    CTestNetwork network;
    network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    // The interface appears behind the fixture's back inside the death test's
    // child; nothing is ever sent.
    EXPECT_DEATH(
        {
            if (std::system("ip link add ovtX type veth peer name ovtY") != 0)
                std::_Exit(3);
            ovra::test::AssertOnlyOwnInterfaces();
        },
        "interface 'ovt[XY]' was not created by the test fixture");
}

TEST(NetworkGuardDeathTest, AbortsOutsideThePrivateNamespace)
{
    CTestNetwork network;
    const int peer = network.AddPeer("ovtA", "10.61.0.1/24", "10.61.0.2/24");
    const int peerNamespace = network.PeerNamespaceFd(peer);
    // setns runs in the death test's child, so the test process stays in its own namespace.
    EXPECT_DEATH(
        {
            if (setns(peerNamespace, CLONE_NEWNET) != 0)
                std::_Exit(3);
            ovra::test::AssertOnlyOwnInterfaces();
        },
        "not in the private test network namespace");
}

} // namespace
