// The camera in a peer namespace across a veth pair: broadcast discovery
// from the test's side reaches it, and its answers land (unicast, and as a
// broadcast on the wildcard socket when the flags ask for one).

#include <sys/wait.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NetnsFixture.h"
#include "SimCamFixture.h"
#include "TestPaths.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CSimCamPeerTest : public ::testing::Test
{
protected:
    void SetUp() override { peer = network.AddPeer("vsim0", "10.77.0.1/24", "10.77.0.2/24"); }

#ifdef OVRA_HAVE_SIMCAM_PROGRAM
    // Starts ovra-simcam on the camera's address with further options.
    std::unique_ptr<CPeerProcess> StartProgram(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {test::BinaryPath("tools/simcam/ovra-simcam"), "--address", "10.77.0.2"};
        argv.insert(argv.end(), options.begin(), options.end());
        return network.StartProcessInPeer(peer, argv);
    }
#endif

    // The program's first answer to `command` (sent again under fresh ids
    // until it answers); empty when it died or stayed silent.
    std::optional<SReply> FirstAnswer(const CPeerProcess& program, CGvcpTestClient& client,
                                      const std::function<TBytes(uint16_t)>& command)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Each try waits up to 100 ms, so a silent program gets roughly a hundred attempts before
        // the 10 s are over.
        for (uint16_t id = 1; std::chrono::steady_clock::now() < deadline; ++id) {
            // Checked before every try, so a program that has exited ends the wait at once instead
            // of using up the deadline.
            if (!program.Running())
                return std::nullopt;
            if (auto reply = client.Transact(command(id), cameraIp, 100ms))
                return reply;
        }
        return std::nullopt;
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
    // A socket stays in the namespace it was created in, so only Open has to run inside the peer.
    // Later calls on the camera can come from the test's own side.
    network.CallInPeer(peer, [&] { opened = camera.Open("10.77.0.2"); });
    ASSERT_TRUE(opened) << camera.LastError();

    // As a host does it: a socket on the interface address and a wildcard
    // socket sharing its port for broadcast answers.
    CGvcpTestClient interfaceSocket(hostIp, 0, true);
    // Created second because it needs the port the first socket was given. Address 0 binds it to
    // every local address.
    CGvcpTestClient broadcastSocket(0, interfaceSocket.Port(), true);
    AssertOnlyOwnInterfaces();

    // Flag 0x01 asks for an acknowledge. The answer comes back unicast, to the socket bound to the
    // interface address.
    interfaceSocket.Send(Command(0x01, 0x0002, 1), 0xFFFFFFFFu);
    auto reply = interfaceSocket.Receive(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fromIp, cameraIp);
    EXPECT_EQ(reply->fromPort, 3956);
    EXPECT_EQ(reply->Answer(), 0x0003);
    // The current IP address sits at offset 36 of the discovery payload, after the 8-byte header.
    // It is the same value as register 0x0024, read at the end.
    EXPECT_EQ(U32(reply->bytes, 44), cameraIp);

    // Flag 0x10 on top of 0x01 allows a broadcast answer. On Linux a socket bound to one unicast
    // address does not receive such a datagram, so the wildcard socket has to pick it up.
    interfaceSocket.Send(Command(0x11, 0x0002, 2), 0xFFFFFFFFu);
    reply = broadcastSocket.Receive(2s);
    ASSERT_TRUE(reply) << "the broadcast answer did not reach the wildcard socket";
    EXPECT_EQ(reply->AckId(), 2);
    EXPECT_EQ(reply->fromIp, cameraIp);

    // Both answers must be in the transcript before the snapshot, because the indices below rely
    // on the order command, answer, command, answer: entry 0 is the first command, entry 3 the
    // second answer.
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
#ifndef OVRA_HAVE_SIMCAM_PROGRAM
    GTEST_SKIP() << "ovra-simcam is not built in this configuration";
#else
    auto program = StartProgram({"--serial", "PEER0042", "--user-name", "peer cam"});
    CGvcpTestClient client(hostIp);
    const auto reply = FirstAnswer(*program, client, [](uint16_t id) { return Command(0x01, 0x0002, id); });
    ASSERT_TRUE(reply) << "no answer from ovra-simcam (refused to start or died?)";
    // Offsets into the discovery payload plus the 8-byte header: the serial number at 216 + 8 and
    // the user name at 232 + 8, each read for the 8 characters passed in.
    EXPECT_EQ(std::string(reply->bytes.begin() + 224, reply->bytes.begin() + 232), "PEER0042");
    EXPECT_EQ(std::string(reply->bytes.begin() + 240, reply->bytes.begin() + 248), "peer cam");
    const int status = program->Stop();
    // The status is in wait() form. A program killed by the signal instead of ending on its own
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST_F(CSimCamPeerTest, ProgramStreamsTheSensorSizeItIsGiven)
{
#ifndef OVRA_HAVE_SIMCAM_PROGRAM
    GTEST_SKIP() << "ovra-simcam is not built in this configuration";
#else
    // Width and Height of the program's description start at the sensor size.
    auto program = StartProgram({"--sensor", "640x480", "--link-mbps", "1000"});
    CGvcpTestClient client(hostIp);
    const auto reply = FirstAnswer(*program, client, [](uint16_t id) { return ReadRegs(id, {0xA008, 0xA00C}); });
    ASSERT_TRUE(reply) << "no answer from ovra-simcam (refused to start or died?)";
    EXPECT_EQ(U32(reply->bytes, 8), 640u);
    EXPECT_EQ(U32(reply->bytes, 12), 480u);
#endif
}

TEST_F(CSimCamPeerTest, ProgramRefusesBadSensorSizesAndLinkRates)
{
#ifndef OVRA_HAVE_SIMCAM_PROGRAM
    GTEST_SKIP() << "ovra-simcam is not built in this configuration";
#else
    // Covers missing, zero, negative, oversized and surplus parts. "0x480" must not pass as a
    // hexadecimal number, and the twenty-digit rate does not fit into 64 bits.
    const std::vector<std::vector<std::string>> bad = {
        {"--sensor", "640"},
        {"--sensor", "0x480"},
        {"--sensor", "640x0"},
        {"--sensor", "70000x480"},
        {"--sensor", "640x480x3"},
        {"--sensor", "-640x480"},
        {"--link-mbps", "fast"},
        {"--link-mbps", "-1"},
        {"--link-mbps", "1.5"},
        {"--link-mbps", "100001"},
        {"--link-mbps", "99999999999999999999"},
        {"--link-mbps", ""},
    };
    for (const auto& options : bad) {
        std::vector<std::string> argv = {test::BinaryPath("tools/simcam/ovra-simcam"), "--address", "10.77.0.2"};
        argv.insert(argv.end(), options.begin(), options.end());
        // Exit code 2 is the program's refusal of its options, so a crash or a normal end does not
        // pass for one.
        EXPECT_EQ(network.RunCommandInPeer(peer, argv), 2) << options[0] << " '" << options[1] << "'";
    }
#endif
}

} // namespace
} // namespace ovra::test
