#pragma once
// One bound UDP socket (RAII). The camera binds one per address it answers
// on, so that every reply leaves from the address that was addressed.

#include <cstdint>
#include <string>
#include <vector>

namespace ovra::test {

class CUdpEndpoint
{
public:
    CUdpEndpoint() = default;
    ~CUdpEndpoint();
    CUdpEndpoint(const CUdpEndpoint&) = delete;
    CUdpEndpoint& operator=(const CUdpEndpoint&) = delete;
    CUdpEndpoint(CUdpEndpoint&& other) noexcept;
    CUdpEndpoint& operator=(CUdpEndpoint&& other) noexcept;

    // Binds ip:port (host order; port 0 = any) with SO_REUSEADDR and
    // SO_BROADCAST. Fills error with the reason on failure.
    bool Bind(uint32_t ip, uint16_t port, std::string& error);

    // Sends one datagram; returns the errno text on failure, empty on success.
    std::string SendTo(uint32_t ip, uint16_t port, const uint8_t* data, size_t size) const;
    // Reads one datagram without blocking; -1 when nothing is queued. A
    // datagram longer than the buffer reports its full length in 'size'.
    long Receive(uint8_t* buffer, size_t capacity, uint32_t& fromIp, uint16_t& fromPort, size_t& size) const;

    int Fd() const { return m_fd; }
    uint32_t Ip() const { return m_ip; }
    uint16_t Port() const { return m_port; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    void Reset();

    int m_fd = -1;
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
};

} // namespace ovra::test
