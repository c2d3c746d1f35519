/*
 * Builds GVCP command packets as byte vectors and exchanges them with a camera over a blocking UDP
 * socket. The packet builders put a body behind a common eight-byte header, and the client sends
 * the result and returns the next datagram with its source. Multi-byte packet fields are
 * big-endian, while addresses and ports passed to or returned by these helpers are in host order.
 * Replies are not matched to requests, so a test has to consume them in order or compare the
 * acknowledge id.
 */
#pragma once
// A raw GVCP client for the simulated camera's tests. It writes its own
// packets byte by byte (no shared codec with the camera or the library).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra::test {

using TBytes = std::vector<uint8_t>;

// Stores big-endian into bytes that must already exist: the index is unchecked and the vector does
// not grow. 0x0080 becomes 00 80.
inline void PutU16(TBytes& b, size_t off, uint16_t v)
{
    b[off] = uint8_t(v >> 8);
    b[off + 1] = uint8_t(v);
}

inline void PutU32(TBytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (24 - 8 * i));
}

// Reading goes through at(), so a reply that is too short throws std::out_of_range instead of
// yielding stray memory.
inline uint16_t U16(const TBytes& b, size_t off)
{
    return uint16_t(b.at(off) << 8 | b.at(off + 1));
}

inline uint32_t U32(const TBytes& b, size_t off)
{
    // The casts come before the shifts because a byte promotes to signed int, where moving a value
    // of 0x80 or more up by 24 would not fit.
    return uint32_t(b.at(off)) << 24 | uint32_t(b.at(off + 1)) << 16 | uint32_t(b.at(off + 2)) << 8 | b.at(off + 3);
}

inline uint32_t Ip(const char* text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        throw std::invalid_argument(text);
    return ntohl(a.s_addr);
}

// Command packet: key 0x42, flags, command, length, id, then the body.
inline TBytes Command(uint8_t flags, uint16_t command, uint16_t id, const TBytes& body = {})
{
    TBytes b(8 + body.size(), 0);
    b[0] = 0x42;
    b[1] = flags;
    PutU16(b, 2, command);
    // The length counts the body without the header. Tests that need a malformed packet overwrite
    // this field or the id afterwards, at offsets 4 and 6.
    PutU16(b, 4, uint16_t(body.size()));
    PutU16(b, 6, id);
    std::copy(body.begin(), body.end(), b.begin() + 8);
    return b;
}

// Turns {0x0A00, 1} into 00 00 0A 00 00 00 00 01; an empty list gives an empty body.
inline TBytes Words(const std::vector<uint32_t>& words)
{
    TBytes b(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        PutU32(b, 4 * i, words[i]);
    return b;
}

// Flag value 1 asks for an acknowledge; passing 0 produces the same request without one.
inline TBytes ReadRegs(uint16_t id, const std::vector<uint32_t>& addresses, uint8_t flags = 1)
{
    return Command(flags, 0x0080, id, Words(addresses));
}

// The list alternates address and value, as in {0x0A00, 1}. An odd count is not rejected here.
inline TBytes WriteRegs(uint16_t id, const std::vector<uint32_t>& pairs, uint8_t flags = 1)
{
    return Command(flags, 0x0082, id, Words(pairs));
}

inline TBytes ReadMem(uint16_t id, uint32_t address, uint16_t count)
{
    TBytes body(8, 0);
    PutU32(body, 0, address);
    // The count fills the low half of the second word; bytes 4 and 5 stay zero.
    PutU16(body, 6, count);
    return Command(1, 0x0084, id, body);
}

// The data follows the address unpadded, so the caller decides whether it makes up whole words.
inline TBytes WriteMem(uint16_t id, uint32_t address, const TBytes& data)
{
    TBytes body(4, 0);
    PutU32(body, 0, address);
    body.insert(body.end(), data.begin(), data.end());
    return Command(1, 0x0086, id, body);
}

// A received datagram with its source in host order. The accessors decode the eight-byte header on
// demand and throw if the datagram ends before their field.
struct SReply
{
    TBytes bytes;
    uint32_t fromIp = 0;
    uint16_t fromPort = 0;
    uint16_t Status() const { return U16(bytes, 0); }
    uint16_t Answer() const { return U16(bytes, 2); }
    uint16_t Length() const { return U16(bytes, 4); }
    uint16_t AckId() const { return U16(bytes, 6); }
};

// Owns one bound socket for its lifetime. Copying is deleted because two owners would close the
// same descriptor twice.
class CGvcpTestClient
{
public:
    explicit CGvcpTestClient(uint32_t bindIp = Ip("127.0.0.1"), uint16_t port = 0, bool reuse = false)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            throw std::runtime_error("socket");
        // Without SO_BROADCAST, Linux refuses a sendto to a broadcast address.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        // Address reuse has to be set before bind to have an effect on it.
        if (reuse)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(bindIp);
        sa.sin_port = htons(port);
        // A constructor that throws gets no destructor call, so the descriptor is closed here.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
            ::close(m_fd);
            throw std::runtime_error("bind");
        }
        // With port 0 the kernel picks a free port at bind; reading the name back makes Port()
        // return the real one.
        socklen_t len = sizeof(sa);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_ip = bindIp;
        m_port = ntohs(sa.sin_port);
    }
    ~CGvcpTestClient() { ::close(m_fd); }
    CGvcpTestClient(const CGvcpTestClient&) = delete;
    CGvcpTestClient& operator=(const CGvcpTestClient&) = delete;

    uint16_t Port() const { return m_port; }
    uint32_t BoundIp() const { return m_ip; }

    // The socket is never connected, so one client can address several cameras and receive from
    // whichever source answers.
    void Send(const TBytes& bytes, uint32_t toIp, uint16_t toPort = 3956) const
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(toIp);
        sa.sin_port = htons(toPort);
        if (::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) !=
            ssize_t(bytes.size()))
            throw std::runtime_error("sendto");
    }

    // Gives nullopt on a timeout and also when poll or recvfrom fails, so an empty result alone
    // does not tell which happened.
    std::optional<SReply> Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            return std::nullopt;
        SReply reply;
        // Larger than the biggest UDP payload over IPv4, so nothing is truncated; the later resize
        // makes bytes.size() the datagram's true length.
        reply.bytes.resize(65536);
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        const ssize_t n = ::recvfrom(m_fd, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                                     &len);
        if (n < 0)
            return std::nullopt;
        reply.bytes.resize(size_t(n));
        reply.fromIp = ntohl(sa.sin_addr.s_addr);
        reply.fromPort = ntohs(sa.sin_port);
        return reply;
    }

    // Returns the first datagram waiting, which may be a late answer to an earlier command.
    std::optional<SReply> Transact(const TBytes& bytes, uint32_t toIp,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const
    {
        Send(bytes, toIp);
        return Receive(timeout);
    }

    // Nothing arrives within the window: used to show the camera stays silent.
    bool Silent(std::chrono::milliseconds window = std::chrono::milliseconds(150)) const
    {
        // A datagram that does arrive is consumed by this check and lost to later calls.
        return !Receive(window).has_value();
    }

private:
    int m_fd = -1;
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
};

} // namespace ovra::test
