// The host's live mode on loopback inside the test's own namespace: GVSP
// datagrams sent over UDP reach the driver through the raw socket, a lost
// packet is asked for with a GVCP PACKETRESEND on the camera's control port,
// and the timer thread runs until the host stops it.
#include "GvspPacketBuilder.h"
#include "NetcamdrvHost.h"
#include "OpticoreRecords.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ovra {
namespace test {
namespace {

// Plays the camera from an ordinary UDP socket and watches the driver only through its ioctls and
// counters. Block 1 goes out whole and must be queued before block 2 starts; block 2 lacks one
// packet, which is sent only after the driver's request for it has been read back on the same
// socket. The driver works on its own threads meanwhile, so each step waits with a deadline
// instead of assuming a result.
constexpr uint16_t kPort = 50123;
constexpr uint32_t kLoopback = 0x7F000001;

class CUdpEnd
{
public:
    explicit CUdpEnd(uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(kLoopback);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ~CUdpEnd() { close(m_fd); }

    void SendTo(uint16_t port, const std::vector<uint8_t>& datagram)
    {
        // The builder's datagrams start with a UDP header the kernel makes.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(kLoopback);
        // Skipping 8 bytes sends a 108-byte vector as 100 bytes; a failed or short send is a test
        // failure.
        ASSERT_EQ(sendto(m_fd, datagram.data() + 8, datagram.size() - 8, 0, reinterpret_cast<sockaddr*>(&address),
                         sizeof(address)),
                  static_cast<ssize_t>(datagram.size() - 8));
    }

    // Gives an empty vector on timeout, poll error or failed recv alike, so callers must check the
    // size before indexing.
    std::vector<uint8_t> Receive(std::chrono::milliseconds timeout)
    {
        pollfd poller{m_fd, POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        std::vector<uint8_t> bytes(2048);
        const ssize_t got = recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

private:
    int m_fd = -1;
};

// A refused request also reads as 0, so WaitPending would simply run into its deadline.
uint32_t Pending(host::CNetcamdrvHost& host)
{
    _GevQueueStateRequest request{};
    request.CameraAddress = kLoopback;
    return host.Ioctl(OVRA_GEV_GET_PENDING_COUNT, &request) == 0 ? request.PendingCount : 0;
}

// Succeeds at count or more. Images are not popped here, so waiting for 2 means block 1 is still
// queued and block 2 has joined it.
bool WaitPending(host::CNetcamdrvHost& host, uint32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Pending(host) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(CNetcamdrvLive, LoopbackStreamWithOneResendAnswered)
{
    host::CNetcamdrvHost host;
    CUdpEnd camera(host::CNetcamdrvHost::kGvcpPort);
    CUdpEnd streamSocket(kPort); // the library's stream socket: bound, never read
    _GevPortRequest port{kPort};
    ASSERT_EQ(host.Ioctl(OVRA_GEV_SET_PORT, &port), 0);
    _GevInitDeviceRequest init{kLoopback, kLoopback, 4};
    ASSERT_EQ(host.Ioctl(OVRA_GEV_INIT_DEVICE, &init), 0);
    // 1024 bytes, exactly one 64 x 16 Mono8 image.
    _GevAllocateBuffersRequest buffers{kLoopback, 64 * 16};
    ASSERT_EQ(host.Ioctl(OVRA_GEV_ALLOCATE_BUFFERS, &buffers), 0);
    _GevSetApiParameterRequest wait{};
    wait.ParameterId = 0xB006;
    wait.Value = 4000; // two seconds of ticks for the missing packet
    ASSERT_EQ(host.Ioctl(OVRA_GEV_SET_API_PARAMETER, &wait), 0);
    // Port, camera and buffers are set up first, so the first datagram already finds them in
    // place.
    ASSERT_TRUE(host.StartLive());

    CGvspPacketBuilder builder(kPort);
    for (const auto& packet : builder.Block(CGvspPacketBuilder::Pattern(1, 64, 16), 100))
        camera.SendTo(kPort, packet);
    ASSERT_TRUE(WaitPending(host, 1));

    const auto two = builder.Block(CGvspPacketBuilder::Pattern(2, 64, 16), 100);
    for (const auto& packet : two)
        if (GvspPacketId(packet) != 4)
            camera.SendTo(kPort, packet);
    const std::vector<uint8_t> command = camera.Receive(std::chrono::seconds(10));
    ASSERT_EQ(command.size(), 20u);
    // The request id is not fixed, so bytes 6 and 7 are copied from the command itself and the
    // comparison covers the rest: block 2 in byte 11, packet 4 as both first and last in bytes 15
    // and 19.
    const std::vector<uint8_t> expected = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, command[6], command[7], 0x00, 0x00,
                                           0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00,       0x00,       0x00, 0x04};
    EXPECT_EQ(command, expected);
    // The comparison above cannot catch a zero id, as it takes these two bytes from the command.
    EXPECT_NE(command[6] | command[7], 0) << "request id 0 is never used";
    // The leader has id 0 and comes first in the block, so index 4 is the packet with id 4 that
    // was left out.
    camera.SendTo(kPort, two[4]);
    ASSERT_TRUE(WaitPending(host, 2));
    // One resend counted and no packet given up as lost.
    EXPECT_EQ(host.ApiParameter(0xB102), 1u);
    EXPECT_EQ(host.ApiParameter(0xB103), 0u);
    host.StopLive();
    EXPECT_TRUE(host.Layer().Faults().empty());
}

} // namespace
} // namespace test
} // namespace ovra
