// The camera in a peer namespace across a veth pair: broadcast discovery
// from the test's side reaches it, and its answers land (unicast, and as a
// broadcast on the wildcard socket when the flags ask for one).

#include <sys/wait.h>

#include "NetnsFixture.h"
#include "SimCamFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CSimCamPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peer = network.AddPeer("vsim0", "10.77.0.1/24", "10.77.0.2/24");
    }

    CTestNetwork network;
    int peer = -1;
    const uint32_t hostIp = Ip("10.77.0.1");
    const uint32_t cameraIp = Ip("10.77.0.2");
};

TEST_F(CSimCamPeerTest, BroadcastDiscoveryIsAnsweredAcrossTheVeth)
{
    CSimCamera camera(SmallCameraConfig());
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera.Open("10.77.0.2"); });
    ASSERT_TRUE(opened) << camera.LastError();

    // As a host does it: a socket on the interface address and a wildcard
    // socket sharing its port for broadcast answers.
    CGvcpTestClient interfaceSocket(hostIp, 0, true);
    CGvcpTestClient broadcastSocket(0, interfaceSocket.Port(), true);
    AssertOnlyOwnInterfaces();

    interfaceSocket.Send(Command(0x01, 0x0002, 1), 0xFFFFFFFFu);
    auto reply = interfaceSocket.Receive(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fromIp, cameraIp);
    EXPECT_EQ(reply->fromPort, 3956);
    EXPECT_EQ(reply->Answer(), 0x0003);
    EXPECT_EQ(U32(reply->bytes, 44), cameraIp);

    interfaceSocket.Send(Command(0x11, 0x0002, 2), 0xFFFFFFFFu);
    reply = broadcastSocket.Receive(2s);
    ASSERT_TRUE(reply) << "the broadcast answer did not reach the wildcard socket";
    EXPECT_EQ(reply->AckId(), 2);
    EXPECT_EQ(reply->fromIp, cameraIp);

    ASSERT_TRUE(camera.Transcript().WaitForSent(0x0003, 2, 2s));
    const auto entries = camera.Transcript().Snapshot();
    EXPECT_EQ(entries[0].localIp, 0xFFFFFFFFu) << "arrived as a broadcast";
    EXPECT_EQ(entries[3].remoteIp, 0xFFFFFFFFu) << "answered as a broadcast";

    reply = interfaceSocket.Transact(ReadRegs(3, {0x0024}), cameraIp, 2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(U32(reply->bytes, 8), cameraIp);
}

TEST_F(CSimCamPeerTest, ProgramRunsInThePeerAndStopsOnTerm)
{
#ifndef OVRA_SIMCAM_PROGRAM
    GTEST_SKIP() << "ovra-simcam is not built in this configuration";
#else
    auto program = network.StartProcessInPeer(
        peer, {OVRA_SIMCAM_PROGRAM, "--address", "10.77.0.2", "--serial", "PEER0042", "--user-name", "peer cam"});
    CGvcpTestClient client(hostIp);
    std::optional<SReply> reply;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (uint16_t id = 1; !reply && std::chrono::steady_clock::now() < deadline; ++id) {
        ASSERT_TRUE(program->Running()) << "ovra-simcam refused to start or died";
        reply = client.Transact(Command(0x01, 0x0002, id), cameraIp, 100ms);
    }
    ASSERT_TRUE(reply) << "no answer from ovra-simcam";
    EXPECT_EQ(std::string(reply->bytes.begin() + 224, reply->bytes.begin() + 232), "PEER0042");
    EXPECT_EQ(std::string(reply->bytes.begin() + 240, reply->bytes.begin() + 248), "peer cam");
    const int status = program->Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

} // namespace
} // namespace ovra::test
