// CBareReadClient: a READREG over a plain UDP socket, the network's own
// round trip without any library, as the reference of a register read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace ovra::bench {

// The same READREG from a plain socket. It waits as the API's caller does:
// in a blocking receive with a time-out, one system call per answer.
class CBareReadClient
{
public:
    CBareReadClient(std::uint32_t hostIp, std::uint32_t cameraIp, std::uint32_t address)
        : m_cameraIp(cameraIp), m_address(address)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(hostIp);
        const timeval timeout{1, 0};
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
            m_fd = -1;
    }
    ~CBareReadClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // One READREG and its answer; the microseconds, or -1 without an answer.
    double Read()
    {
        sockaddr_in camera{};
        camera.sin_family = AF_INET;
        camera.sin_port = htons(3956);
        camera.sin_addr.s_addr = htonl(m_cameraIp);
        m_id = static_cast<std::uint16_t>(m_id % 60000 + 1);
        const std::uint8_t command[12] = {0x42,
                                          0x01,
                                          0x00,
                                          0x80,
                                          0x00,
                                          0x04,
                                          std::uint8_t(m_id >> 8),
                                          std::uint8_t(m_id),
                                          std::uint8_t(m_address >> 24),
                                          std::uint8_t(m_address >> 16),
                                          std::uint8_t(m_address >> 8),
                                          std::uint8_t(m_address)};
        const auto start = std::chrono::steady_clock::now();
        sendto(m_fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera));
        for (;;) {
            std::uint8_t reply[600];
            const ssize_t n = recv(m_fd, reply, sizeof(reply), 0);
            if (n < 0)
                return -1.0;
            if (n >= 8 && ((reply[6] << 8) | reply[7]) == m_id)
                return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
    }

private:
    int m_fd = -1;
    std::uint32_t m_cameraIp;
    std::uint32_t m_address;
    std::uint16_t m_id = 0;
};

} // namespace ovra::bench
