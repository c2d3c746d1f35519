#pragma once
// A raw GVSP receiver for the stream tests, with its own minimal parsing
// (offsets written out here, nothing shared with the camera), and a raw GVCP
// register writer. Frames are assembled only from the camera's address;
// every datagram is kept for the tests that look at the wire itself.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra::test::stream {

inline uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint32_t IpOf(const char* text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        throw std::invalid_argument(text);
    return ntohl(a.s_addr);
}

class CUdpSocket
{
public:
    explicit CUdpSocket(uint32_t ip, uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            throw std::runtime_error("socket");
        const int big = 64 << 20;
        // Root in the test namespace may exceed rmem_max. A datagram on the
        // loopback is charged at several times its size: four megapixel
        // frames at 1,500 bytes a packet took up most of 16 MiB, and a
        // receiving thread that a loaded machine ran late lost a trailer.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big)) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(ip);
        sa.sin_port = htons(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
            ::close(m_fd);
            throw std::runtime_error("bind");
        }
        socklen_t len = sizeof(sa);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~CUdpSocket() { ::close(m_fd); }
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }

    void SendTo(uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(ip);
        sa.sin_port = htons(port);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    }

    // One datagram within 'timeout'; false when none came.
    bool Receive(std::vector<uint8_t>& bytes, uint32_t& fromIp, std::chrono::milliseconds timeout) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        bytes.resize(65536);
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        const ssize_t n = ::recvfrom(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0)
            return false;
        bytes.resize(static_cast<size_t>(n));
        fromIp = ntohl(sa.sin_addr.s_addr);
        return true;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

struct SWirePacket
{
    uint32_t fromIp = 0;
    std::vector<uint8_t> bytes;
    bool HasHeader() const { return bytes.size() >= 8; }
    uint16_t Status() const { return Be16(&bytes[0]); }
    uint16_t BlockId() const { return Be16(&bytes[2]); }
    uint8_t Format() const { return bytes[4]; }
    uint32_t PacketId() const { return uint32_t(bytes[5]) << 16 | uint32_t(bytes[6]) << 8 | bytes[7]; }
};

struct SFrame
{
    uint16_t blockId = 0;
    bool leader = false;
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0, sizeX = 0, sizeY = 0, offsetX = 0, offsetY = 0;
    uint16_t paddingX = 0, paddingY = 0;
    std::vector<uint8_t> data;
    std::set<uint32_t> packets;
    bool trailer = false;
    uint32_t trailerId = 0;
    uint32_t trailerValue = 0;

    bool Complete() const
    {
        if (!leader || !trailer || trailerId == 0 || packets.size() != trailerId - 1)
            return false;
        return packets.empty() || (*packets.begin() == 1 && *packets.rbegin() == trailerId - 1);
    }
};

class CGvspTestReceiver
{
public:
    // Payload bytes per packet the camera was told to use (packet size - 36).
    CGvspTestReceiver(uint32_t bindIp, uint32_t cameraIp, uint32_t payloadPerPacket)
        : m_socket(bindIp), m_cameraIp(cameraIp), m_perPacket(payloadPerPacket)
    {}

    uint16_t Port() const { return m_socket.Port(); }
    const std::vector<SWirePacket>& Packets() const { return m_packets; }
    const std::map<uint16_t, SFrame>& Frames() const { return m_frames; }
    const std::vector<uint16_t>& TrailerOrder() const { return m_trailers; }
    void SetPayloadPerPacket(uint32_t perPacket) { m_perPacket = perPacket; }

    // Receives until 'done' holds or the deadline passes.
    bool ReceiveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            SWirePacket p;
            if (m_socket.Receive(p.bytes, p.fromIp, std::min(left, std::chrono::milliseconds(50))))
                Take(std::move(p));
        }
        return true;
    }

    bool WaitForTrailers(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return ReceiveUntil([&] { return m_trailers.size() >= count; }, timeout);
    }

    // Takes whatever else arrives within 'quiet' (for "nothing more came").
    void Drain(std::chrono::milliseconds quiet)
    {
        SWirePacket p;
        while (m_socket.Receive(p.bytes, p.fromIp, quiet))
            Take(std::move(p));
    }

private:
    void Take(SWirePacket p)
    {
        m_packets.push_back(p);
        const auto& b = p.bytes;
        if (p.fromIp != m_cameraIp || !p.HasHeader() || p.Status() != 0)
            return;
        const uint16_t block = p.BlockId();
        if (block == 0)
            return; // test packets
        switch (p.Format()) {
        case 1: {
            const uint16_t type = Be16(&b[10]);
            if (b.size() < 20 || (type != 1 && type != 4) || (type == 1 && b.size() < 44))
                return;
            SFrame& f = m_frames[block];
            f.blockId = block;
            f.leader = true;
            f.payloadType = type;
            f.timestamp = uint64_t(Be32(&b[12])) << 32 | Be32(&b[16]);
            if (type == 1) {
                f.pixelFormat = Be32(&b[20]);
                f.sizeX = Be32(&b[24]);
                f.sizeY = Be32(&b[28]);
                f.offsetX = Be32(&b[32]);
                f.offsetY = Be32(&b[36]);
                f.paddingX = Be16(&b[40]);
                f.paddingY = Be16(&b[42]);
            }
            return;
        }
        case 3: {
            auto it = m_frames.find(block);
            if (it == m_frames.end() || !it->second.leader || p.PacketId() == 0)
                return;
            SFrame& f = it->second;
            const size_t at = size_t(p.PacketId() - 1) * m_perPacket;
            const size_t n = b.size() - 8;
            if (f.data.size() < at + n)
                f.data.resize(at + n);
            std::copy(b.begin() + 8, b.end(), f.data.begin() + static_cast<long>(at));
            f.packets.insert(p.PacketId());
            return;
        }
        case 2: {
            auto it = m_frames.find(block);
            if (it == m_frames.end() || b.size() < 16)
                return;
            it->second.trailer = true;
            it->second.trailerId = p.PacketId();
            it->second.trailerValue = Be32(&b[12]);
            m_trailers.push_back(block);
            return;
        }
        default: return;
        }
    }

    CUdpSocket m_socket;
    uint32_t m_cameraIp;
    uint32_t m_perPacket;
    std::vector<SWirePacket> m_packets;
    std::map<uint16_t, SFrame> m_frames;
    std::vector<uint16_t> m_trailers;
};

// Raw GVCP commands (key 0x42, acknowledge flag, the body as given) from a
// socket of its own, and WRITEREG on top of them.
class CGvcpWriter
{
public:
    CGvcpWriter(uint32_t bindIp, uint32_t cameraIp) : m_socket(bindIp), m_cameraIp(cameraIp) {}

    // The acknowledge to this command, if one comes before the deadline.
    // Acknowledges to other ids are counted in StrayAcks().
    std::optional<std::vector<uint8_t>> Transact(uint16_t command, const std::vector<uint8_t>& body,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        std::vector<uint8_t> cmd(8, 0);
        cmd[0] = 0x42;
        cmd[1] = 0x01;
        cmd[2] = uint8_t(command >> 8);
        cmd[3] = uint8_t(command);
        cmd[4] = uint8_t(body.size() >> 8);
        cmd[5] = uint8_t(body.size());
        ++m_id;
        cmd[6] = uint8_t(m_id >> 8);
        cmd[7] = uint8_t(m_id);
        cmd.insert(cmd.end(), body.begin(), body.end());
        m_socket.SendTo(m_cameraIp, 3956, cmd);
        std::vector<uint8_t> ack;
        uint32_t from = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!m_socket.Receive(ack, from, std::chrono::milliseconds(100)) || ack.size() < 8)
                continue;
            if (Be16(&ack[6]) == m_id)
                return ack;
            ++m_strays;
        }
        return std::nullopt;
    }

    // WRITEREG of one register: the acknowledge's status (or 0xFFFF: none).
    uint16_t Write(uint32_t address, uint32_t value)
    {
        std::vector<uint8_t> body(8, 0);
        for (int i = 0; i < 4; ++i) {
            body[i] = uint8_t(address >> (24 - 8 * i));
            body[4 + i] = uint8_t(value >> (24 - 8 * i));
        }
        const auto ack = Transact(0x0082, body);
        return ack ? Be16(&(*ack)[0]) : 0xFFFF;
    }

    size_t StrayAcks() const { return m_strays; }

private:
    CUdpSocket m_socket;
    uint32_t m_cameraIp;
    uint16_t m_id = 0;
    size_t m_strays = 0;
};

} // namespace ovra::test::stream
