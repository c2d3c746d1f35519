// The socket engine on a real network: a camera in a peer namespace streams
// frames over a veth pair with dropped, reordered and duplicated packets,
// while a second address of the peer sends packets for the same blocks.
// Every frame whose packets all arrived must be ready and byte-exact; frames
// with a lost leader or trailer never become ready; hold, pop and give-back
// keep every record in exactly one list.
#include "GvspBuilder.h"
#include "GvspWait.h"

#include "NetnsFixture.h"
#include "stream/CSocketImageEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace ovra {
namespace {

using test::Datagram;
using test::SImageLeader;
using test::WaitFor;

constexpr uint32_t kHost = 0x0A4E0001;    // 10.78.0.1
constexpr uint32_t kCamera = 0x0A4E0002;  // 10.78.0.2
constexpr uint32_t kForeign = 0x0A4E0003; // 10.78.0.3
constexpr int kFrames = 100;
constexpr uint32_t kSizeX = 256;
constexpr uint32_t kSizeY = 64;
constexpr std::size_t kPacketPayload = 1000;

// A UDP socket of the peer namespace, bound to one of its addresses.
class CPeerSender
{
public:
    CPeerSender(uint32_t address, uint32_t to, uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("peer socket");
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(to);
        m_to.sin_port = htons(port);
    }
    ~CPeerSender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void Send(const Datagram& d)
    {
        ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
};

struct SPlannedFrame
{
    std::vector<Datagram> datagrams; // in sending order, faults applied
    bool leaderSent = false;
    bool trailerSent = false;
    bool complete = false; // every packet sent, leader first, trailer last
};

// Faults from frame 2 on (frame 1 teaches the engine the packet stride).
SPlannedFrame PlanFrame(uint16_t block, std::mt19937& random)
{
    SImageLeader leader;
    leader.blockId = block;
    leader.sizeX = kSizeX;
    leader.sizeY = kSizeY;
    const std::vector<Datagram> frame = test::Frame(leader, test::PatternImage(block, kSizeX * kSizeY), kPacketPayload);
    std::uniform_int_distribution<int> percent(0, 99);
    const bool faults = block > 1;

    std::vector<Datagram> payloads(frame.begin() + 1, frame.end() - 1);
    bool payloadLost = false;
    std::vector<Datagram> sentPayloads;
    for (const Datagram& d : payloads) {
        if (faults && percent(random) < 3) {
            payloadLost = true;
            continue;
        }
        sentPayloads.push_back(d);
        if (faults && percent(random) < 8)
            sentPayloads.push_back(d);
    }
    for (std::size_t i = 1; faults && i < sentPayloads.size(); ++i) {
        if (percent(random) < 15)
            std::swap(sentPayloads[i - 1], sentPayloads[i]);
    }

    SPlannedFrame plan;
    plan.leaderSent = !(faults && percent(random) < 5);
    plan.trailerSent = !(faults && percent(random) < 5);
    if (plan.leaderSent) {
        plan.datagrams.push_back(frame.front());
        if (faults && percent(random) < 10)
            plan.datagrams.push_back(frame.front());
    }
    plan.datagrams.insert(plan.datagrams.end(), sentPayloads.begin(), sentPayloads.end());
    if (plan.trailerSent) {
        plan.datagrams.push_back(frame.back());
        if (faults && percent(random) < 10)
            plan.datagrams.push_back(frame.back());
    }
    plan.complete = plan.leaderSent && plan.trailerSent && !payloadLost;
    return plan;
}

TEST(GvspSocketStream, FramesWithFaultsArriveByteExactAndRecordsStayInOneList)
{
    test::CTestNetwork network;
    const int peer = network.AddPeer("ovie0", "10.78.0.1/24", "10.78.0.2/24");
    network.AddPeerAddress(peer, "10.78.0.3/24");
    test::AssertOnlyOwnInterfaces();

    CSocketImageEngine engine;
    engine.SetHostIpAddress(kHost);
    ASSERT_TRUE(engine.Start());
    const uint16_t port = engine.GetStreamPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(engine.InitDevice(kCamera, kHost, kFrames + 10));

    std::mt19937 random(20240611);
    std::vector<SPlannedFrame> plans;
    for (int i = 1; i <= kFrames; ++i)
        plans.push_back(PlanFrame(static_cast<uint16_t>(i), random));

    // Each frame is sent only once the engine's sockets have taken every
    // datagram before it: the backlog never exceeds one frame, so the
    // kernel has no reason to drop any (checked below), however slow the
    // build. A frame missing at the end is then the engine's fault.
    uint64_t sent = engine.GetReceivedDatagrams();
    network.CallInPeer(peer, [&] {
        CPeerSender camera(kCamera, kHost, port);
        CPeerSender foreign(kForeign, kHost, port);
        const uint8_t junk[kPacketPayload] = {0x5A};
        for (int i = 0; i < kFrames; ++i) {
            const uint16_t block = static_cast<uint16_t>(i + 1);
            for (std::size_t k = 0; k < plans[i].datagrams.size(); ++k) {
                camera.Send(plans[i].datagrams[k]);
                if (k == 2) { // a foreign packet into the block being filled
                    foreign.Send(test::Payload(block, 2, junk, sizeof junk));
                    ++sent;
                }
            }
            foreign.Send(test::Trailer(block, 99));
            sent += plans[i].datagrams.size() + 1;
            WaitFor([&] { return engine.GetReceivedDatagrams() >= sent; }, std::chrono::seconds(5));
        }
    });

    std::set<uint32_t> expectedReady;
    for (int i = 0; i < kFrames; ++i) {
        if (plans[i].leaderSent && plans[i].trailerSent)
            expectedReady.insert(static_cast<uint32_t>(i + 1));
    }
    ASSERT_TRUE(WaitFor([&] { return engine.GetPendingImagesCount(kCamera) == expectedReady.size(); },
                        std::chrono::seconds(10)))
        << engine.GetPendingImagesCount(kCamera) << " of " << expectedReady.size() << "; datagrams received "
        << engine.GetReceivedDatagrams() << " of " << sent << ", dropped by the system "
        << engine.GetSystemDroppedDatagrams();
    EXPECT_EQ(engine.GetReceivedDatagrams(), sent);
    EXPECT_EQ(engine.GetSystemDroppedDatagrams(), 0u);
    EXPECT_TRUE(engine.IsQueueConsistent(kCamera));

    // Take every image: hold every third, give the others back at once.
    std::vector<_ImageInfo*> held;
    std::set<uint32_t> seen;
    int exact = 0;
    for (std::size_t n = 0; n < expectedReady.size(); ++n) {
        _ImageInfo* record = nullptr;
        ASSERT_TRUE(engine.GetImageInfo(kCamera, record));
        const uint32_t block = record->ImageId;
        EXPECT_TRUE(seen.insert(block).second) << "block " << block << " twice";
        ASSERT_TRUE(block >= 1 && block <= kFrames);
        if (plans[block - 1].complete) {
            const std::vector<uint8_t> image = test::PatternImage(static_cast<uint16_t>(block), kSizeX * kSizeY);
            ASSERT_EQ(record->RawDataSize, image.size());
            const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record->RawData));
            EXPECT_EQ(std::memcmp(bytes, image.data(), image.size()), 0) << "block " << block;
            ++exact;
        }
        if (n % 3 == 0) {
            ASSERT_TRUE(engine.HoldImage(kCamera, record));
            held.push_back(record);
        } else {
            ASSERT_TRUE(engine.PopImage(kCamera, record));
        }
        ASSERT_TRUE(engine.IsQueueConsistent(kCamera));
    }
    EXPECT_EQ(seen, expectedReady);
    EXPECT_GE(exact, kFrames / 2) << "the fault plan leaves most frames complete";
    for (_ImageInfo* record : held) {
        ASSERT_TRUE(engine.PopImage(kCamera, record));
        ASSERT_TRUE(engine.IsQueueConsistent(kCamera));
    }
    EXPECT_TRUE(engine.IsBufferEmpty(kCamera));
    engine.Stop();
}

// Two cameras behind one link share the engine's socket, so a batch holds
// datagrams of both, here interleaved packet by packet and with the same
// block ids: each must land in its own camera's image.
TEST(GvspSocketStream, TwoCamerasInterleavedOnOneSocketStayApart)
{
    test::CTestNetwork network;
    const int peer = network.AddPeer("ovie2", "10.80.0.1/24", "10.80.0.2/24");
    network.AddPeerAddress(peer, "10.80.0.3/24");
    test::AssertOnlyOwnInterfaces();
    constexpr uint32_t host = 0x0A500001;
    const uint32_t cameras[2] = {0x0A500002, 0x0A500003};
    constexpr int kBlocks = 12;
    constexpr std::size_t kSize = kSizeX * kSizeY;
    // Distinct contents per camera for the same block id.
    const auto image = [](int camera, uint16_t block) {
        return test::PatternImage(static_cast<uint16_t>(block + 1000 * camera), kSize);
    };

    CSocketImageEngine engine;
    engine.SetHostIpAddress(host);
    ASSERT_TRUE(engine.Start());
    const uint16_t port = engine.GetStreamPort();
    ASSERT_NE(port, 0);
    for (uint32_t camera : cameras)
        ASSERT_TRUE(engine.InitDevice(camera, host, kBlocks + 2));

    uint64_t sent = engine.GetReceivedDatagrams();
    network.CallInPeer(peer, [&] {
        CPeerSender senders[2] = {{cameras[0], host, port}, {cameras[1], host, port}};
        for (int b = 1; b <= kBlocks; ++b) {
            const uint16_t block = static_cast<uint16_t>(b);
            std::vector<Datagram> frames[2];
            for (int c = 0; c < 2; ++c) {
                SImageLeader leader;
                leader.blockId = block;
                leader.sizeX = kSizeX;
                leader.sizeY = kSizeY;
                frames[c] = test::Frame(leader, image(c, block), kPacketPayload);
            }
            // Camera 1 runs one packet behind camera 0.
            for (std::size_t k = 0; k <= frames[0].size(); ++k) {
                if (k < frames[0].size())
                    senders[0].Send(frames[0][k]);
                if (k > 0)
                    senders[1].Send(frames[1][k - 1]);
            }
            sent += frames[0].size() + frames[1].size();
            WaitFor([&] { return engine.GetReceivedDatagrams() >= sent; }, std::chrono::seconds(5));
        }
    });

    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(
            WaitFor([&] { return engine.GetPendingImagesCount(cameras[c]) == kBlocks; }, std::chrono::seconds(5)))
            << "camera " << c << ": " << engine.GetPendingImagesCount(cameras[c]) << " ready";
        for (int b = 1; b <= kBlocks; ++b) {
            _ImageInfo* record = nullptr;
            ASSERT_TRUE(engine.GetImageInfo(cameras[c], record));
            ASSERT_EQ(record->ImageId, static_cast<uint32_t>(b));
            const std::vector<uint8_t> expected = image(c, static_cast<uint16_t>(b));
            ASSERT_EQ(record->RawDataSize, expected.size());
            const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record->RawData));
            EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0) << "camera " << c << " block " << b;
            ASSERT_TRUE(engine.PopImage(cameras[c], record));
        }
        EXPECT_EQ(engine.GetDroppedPackets(cameras[c]), 0u);
    }
    EXPECT_EQ(engine.GetSystemDroppedDatagrams(), 0u);
    engine.Stop();
}

// One camera in a peer namespace streaming small frames to a started engine.
class COneCameraStream
{
public:
    COneCameraStream(const char* ifName, const char* hostCidr, const char* cameraCidr, uint32_t host, uint32_t camera)
        : m_peer(m_network.AddPeer(ifName, hostCidr, cameraCidr)), m_host(host), m_camera(camera)
    {
        test::AssertOnlyOwnInterfaces();
        engine.SetHostIpAddress(host);
        m_started = engine.Start();
        m_port = engine.GetStreamPort();
        m_leader.sizeX = 64;
        m_leader.sizeY = 16;
    }
    ~COneCameraStream() { engine.Stop(); }

    bool Started() const { return m_started && m_port != 0; }
    // Sends block `block` whole; its 1,024 bytes are the pattern of the block.
    void Send(uint16_t block)
    {
        m_leader.blockId = block;
        m_network.CallInPeer(m_peer, [&] {
            CPeerSender sender(m_camera, m_host, m_port);
            for (const Datagram& d : test::Frame(m_leader, test::PatternImage(block, 1024), 500))
                sender.Send(d);
        });
    }

    // Registers the camera with four records and waits until its block 1 is
    // ready; false when the engine did not start or the block never came.
    bool RegisterWithFirstFrame()
    {
        if (!Started() || !engine.InitDevice(m_camera, m_host, 4))
            return false;
        Send(1);
        return WaitFor([&] { return engine.GetPendingImagesCount(m_camera) == 1; }, std::chrono::seconds(5));
    }

    CSocketImageEngine engine;

private:
    test::CTestNetwork m_network;
    int m_peer;
    uint32_t m_host;
    uint32_t m_camera;
    bool m_started = false;
    uint16_t m_port = 0;
    SImageLeader m_leader;
};

// Exit while the application still reads an image: the stream and the
// buffer stay until the image is given back, even with the stream running.
TEST(GvspSocketStream, ExitDeviceWithAnImageOutIsSafeWhileStreaming)
{
    constexpr uint32_t host = 0x0A4F0001;
    constexpr uint32_t camera = 0x0A4F0002;
    COneCameraStream stream("ovie1", "10.79.0.1/24", "10.79.0.2/24", host, camera);
    CSocketImageEngine& engine = stream.engine;
    ASSERT_TRUE(stream.RegisterWithFirstFrame());
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(engine.GetImageInfo(camera, out));
    ASSERT_TRUE(engine.ExitDevice(camera));
    stream.Send(2);
    stream.Send(3);
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(out->RawData));
    EXPECT_EQ(bytes[1023], test::PatternByte(1, 1023));
    EXPECT_TRUE(engine.HasStream(camera));
    EXPECT_TRUE(engine.PopImage(camera, out));
    EXPECT_FALSE(engine.HasStream(camera));
}

// A socket thread takes the stream of its last batch again without looking
// it up: a camera that left and was registered again must get its frames in
// its new stream, the old one none.
TEST(GvspSocketStream, CameraRegisteredAgainReceivesIntoItsNewStream)
{
    constexpr uint32_t host = 0x0A510001;
    constexpr uint32_t camera = 0x0A510002;
    COneCameraStream stream("ovie3", "10.81.0.1/24", "10.81.0.2/24", host, camera);
    CSocketImageEngine& engine = stream.engine;
    ASSERT_TRUE(stream.RegisterWithFirstFrame());
    ASSERT_TRUE(engine.ExitDevice(camera));
    ASSERT_FALSE(engine.HasStream(camera));
    ASSERT_TRUE(engine.InitDevice(camera, host, 4));
    EXPECT_EQ(engine.GetPendingImagesCount(camera), 0u);

    stream.Send(2);
    ASSERT_TRUE(WaitFor([&] { return engine.GetPendingImagesCount(camera) == 1; }, std::chrono::seconds(5)));
    _ImageInfo* record = nullptr;
    ASSERT_TRUE(engine.GetImageInfo(camera, record));
    EXPECT_EQ(record->ImageId, 2u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record->RawData));
    EXPECT_EQ(bytes[1023], test::PatternByte(2, 1023));
    EXPECT_TRUE(engine.PopImage(camera, record));
    EXPECT_EQ(engine.GetDroppedPackets(camera), 0u);
}

} // namespace
} // namespace ovra
