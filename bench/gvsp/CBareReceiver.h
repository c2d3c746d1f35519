#pragma once
// The limit figure: the least work a receiver must do. One thread per
// camera takes datagrams in batches (recvmmsg) and copies each payload into
// its frame buffer at (packet id - 1) x first payload size; a trailer closes
// the block as complete when every payload byte came, lost otherwise.

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <thread>
#include <vector>

namespace ovra::bench {

struct SReceiveCounters
{
    uint64_t framesComplete = 0;
    uint64_t framesLost = 0;
    uint64_t bytes = 0;          // UDP payload bytes received
    double cpuSeconds = 0;       // of the receiving thread
};

class CBareReceiver
{
public:
    // Binds ip:0; Port() is where the camera must stream.
    explicit CBareReceiver(uint32_t ip);
    ~CBareReceiver();
    CBareReceiver(const CBareReceiver&) = delete;
    CBareReceiver& operator=(const CBareReceiver&) = delete;

    uint16_t Port() const { return m_port; }
    bool Start();
    void Stop();
    SReceiveCounters Snapshot() const;

private:
    void Run();
    void Handle(const uint8_t* data, size_t size);
    void CloseBlock();

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    clockid_t m_cpuClock{};

    // Receive thread only.
    std::vector<uint8_t> m_frame;
    uint32_t m_expected = 0;
    uint32_t m_received = 0;
    uint32_t m_firstSize = 0;
    uint16_t m_block = 0;
    bool m_filling = false;
    uint16_t m_lastClosed = 0;

    std::atomic<uint64_t> m_complete{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_bytes{0};
};

} // namespace ovra::bench
