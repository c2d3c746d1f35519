/*
 * Gives the socket tests a plain blocking UDP endpoint plus predictable payload bytes. The
 * constructor opens and binds one IPv4 descriptor, which every later call uses and the destructor
 * closes. Set-up errors and malformed addresses throw, while failed sends and receives return
 * false.
 */
#include "SocketTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ovra {
namespace test {

namespace {

sockaddr_in MakeAddress(const std::string& address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    // inet_pton takes dotted IPv4 text only and looks up no host names, so "localhost" throws.
    if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        throw std::runtime_error("bad IPv4 address " + address);
    return result;
}

} // namespace

CPeerUdp::CPeerUdp(const std::string& address, std::uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket failed");
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = MakeAddress(address, port);
    // The destructor does not run when a constructor throws, so the descriptor is closed here
    // first.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_fd);
        throw std::runtime_error("bind failed for " + address);
    }
}

CPeerUdp::~CPeerUdp()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::uint16_t CPeerUdp::Port() const
{
    // Asks the kernel, so a socket bound to port 0 reports the port it was given.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

bool CPeerUdp::SendTo(const std::vector<std::uint8_t>& data, const std::string& address, std::uint16_t port)
{
    const sockaddr_in target = MakeAddress(address, port);
    const ssize_t sent = ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                                  sizeof target);
    return sent == static_cast<ssize_t>(data.size());
}

bool CPeerUdp::Receive(PeerDatagram& datagram, std::chrono::milliseconds timeout)
{
    pollfd ready{m_fd, POLLIN, 0};
    // A timeout gives 0 and an error -1; either way `datagram` stays untouched.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    // Larger than any IPv4 UDP payload (65507 bytes), so nothing is truncated.
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                                   &length);
    if (got < 0)
        return false;
    buffer.resize(static_cast<std::size_t>(got));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    datagram.data = std::move(buffer);
    datagram.senderAddress = text;
    datagram.senderPort = ntohs(sender.sin_port);
    return true;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> data(size);
    // Wraps modulo 256: seed 1 gives 1, 8, 15, and index 37 gives 260 - 256 = 4.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

} // namespace test
} // namespace ovra
