// Test helpers for the socket tests: a plain BSD UDP socket standing in for a
// camera (it may be opened inside a peer namespace and used from any thread
// afterwards), and a counter of DataReady emissions to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ovra {
namespace test {

struct PeerDatagram
{
    std::vector<std::uint8_t> data;
    std::string senderAddress;
    std::uint16_t senderPort = 0;
};

// One UDP socket of its own, independent of the classes under test.
class CPeerUdp
{
public:
    // Bound to address:port ("0.0.0.0" and 0 allowed), broadcast allowed.
    CPeerUdp(const std::string& address, std::uint16_t port);
    ~CPeerUdp();
    CPeerUdp(const CPeerUdp&) = delete;
    CPeerUdp& operator=(const CPeerUdp&) = delete;

    std::uint16_t Port() const;
    // True when the whole datagram left.
    bool SendTo(const std::vector<std::uint8_t>& data, const std::string& address, std::uint16_t port);
    // Waits up to `timeout` for one datagram.
    bool Receive(PeerDatagram& datagram, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int m_fd = -1;
};

// Counts emissions of a signal; tests wait for a count with a deadline.
class CEmissionCounter
{
public:
    void Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count >= count; });
    }
    int Value() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 0);

} // namespace test
} // namespace ovra
