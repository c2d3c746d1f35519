/*
 * Owns one non-blocking IPv4 datagram socket and passes whole datagrams through it. Bind has to
 * succeed before sending or receiving can work; until then the descriptor is -1 and the system
 * calls fail. Addresses and ports are in host order at the interface and are swapped where a
 * sockaddr_in is filled or read. A move hands the descriptor over, so that one object alone closes
 * it.
 */
#include "CUdpEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra::test {

CUdpEndpoint::~CUdpEndpoint()
{
    Reset();
}

CUdpEndpoint::CUdpEndpoint(CUdpEndpoint&& other) noexcept : m_fd(other.m_fd), m_ip(other.m_ip), m_port(other.m_port)
{
    // The source gives up the descriptor; otherwise its destructor would close the socket this
    // object now uses.
    other.m_fd = -1;
}

CUdpEndpoint& CUdpEndpoint::operator=(CUdpEndpoint&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_fd = other.m_fd;
        m_ip = other.m_ip;
        m_port = other.m_port;
        other.m_fd = -1;
    }
    return *this;
}

void CUdpEndpoint::Reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CUdpEndpoint::Bind(uint32_t ip, uint16_t port, std::string& error)
{
    // The old socket is closed first, so a failed Bind leaves the endpoint closed rather than on
    // its former address.
    Reset();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof(text));
        error = std::string("bind ") + text + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // With port 0 the kernel picks the port, so the real one is read back for Port() to report.
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_fd = fd;
    m_ip = ip;
    m_port = ntohs(sa.sin_port);
    return true;
}

std::string CUdpEndpoint::SendTo(uint32_t ip, uint16_t port, const uint8_t* data, size_t size) const
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    const ssize_t sent = ::sendto(m_fd, data, size, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    if (sent == static_cast<ssize_t>(size))
        return {};
    return sent < 0 ? std::string("send failed: ") + std::strerror(errno) : std::string("send truncated");
}

long CUdpEndpoint::Receive(uint8_t* buffer, size_t capacity, uint32_t& fromIp, uint16_t& fromPort, size_t& size) const
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    // MSG_TRUNC reports the real length, so an oversize datagram is seen as
    // such instead of silently cut to the buffer.
    const ssize_t n = ::recvfrom(m_fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
    // Any receive error ends here, not just an empty queue, and leaves the output arguments
    // untouched. An empty datagram returns 0.
    if (n < 0)
        return -1;
    fromIp = ntohl(sa.sin_addr.s_addr);
    fromPort = ntohs(sa.sin_port);
    size = static_cast<size_t>(n);
    return n;
}

} // namespace ovra::test
