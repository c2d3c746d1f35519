#pragma once
// The limit figure: the least work a receiver must do. One thread per
// camera takes datagrams in batches (recvmmsg) and copies each payload into
// its frame buffer at (packet id - 1) x first payload size; a trailer closes
// the block as complete when every payload byte came, lost otherwise.
//
// With a frame pool (frames > 0) it does what an image engine and its
// application do, so that the two compare on equal terms: each block is
// received into one of `frames` buffers, and a complete block is handed to a
// consumer thread that checks its bytes (`check`) and gives the buffer back.
// A block that finds no free buffer is refused with all of its datagrams
// and counts as lost, as an engine with a full queue refuses it; like the
// engine, it counts every datagram outside a block being filled as refused.
//
// Given its camera's address (sender), it also asks the system for each
// datagram's sender and takes only that camera's, as any receiver must whose
// port others can reach; the datagrams of other senders count as refused.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace ovra::bench {

// Receive buffer of the bare loop's sockets unless told otherwise, forced
// past the system's limit: what the library's image engine asks for
// (bench_gvsp checks that the two agree).
constexpr int kReceiveBufferBytes = 256 << 20;

struct SReceiveCounters
{
    uint64_t framesComplete = 0;
    uint64_t framesLost = 0;
    uint64_t bytes = 0;    // UDP payload bytes received
    double cpuSeconds = 0; // of the receiving thread
    uint64_t refused = 0;  // datagrams outside a block being filled (no free buffer, lost leader)
};

// A complete block as the consumer gets it.
struct SBareFrame
{
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    uint16_t block = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t pixelFormat = 0;
};

class CBareReceiver
{
public:
    // True when the frame holds the bytes the camera sent.
    using FrameCheck = std::function<bool(const SBareFrame&)>;

    // Binds ip:0; Port() is where the camera must stream. frames 0: no
    // hand-off, one frame buffer on the receiving thread. frameBytes: the
    // size each pool buffer gets before any frame arrives, as an engine's
    // buffers get the camera's payload size when acquisition starts (0:
    // each grows to its first frame on the receiving thread). sender: the
    // camera's address, whose datagrams alone are taken (0: every sender's,
    // not asked for).
    explicit CBareReceiver(uint32_t ip, uint32_t frames = 0, FrameCheck check = {},
                           int receiveBufferBytes = kReceiveBufferBytes, uint32_t frameBytes = 0, uint32_t sender = 0);
    ~CBareReceiver();
    CBareReceiver(const CBareReceiver&) = delete;
    CBareReceiver& operator=(const CBareReceiver&) = delete;

    uint16_t Port() const { return m_port; }
    bool Start();
    void Stop();
    SReceiveCounters Snapshot() const;

private:
    void Run();
    void Consume();
    // Takes, checks and gives back one complete frame; false when none is ready.
    bool TakeOne();
    void Handle(const uint8_t* data, size_t size);
    void CloseBlock();
    bool TakeFrame(const uint8_t* leader, uint64_t expected);
    int TakeFree();
    void GiveBack(int index);

    int m_fd = -1;
    uint16_t m_port = 0;
    uint32_t m_sender = 0; // network order; 0: not asked for
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::thread m_consumer;
    clockid_t m_cpuClock{};

    // The frame pool: its buffers, the free ones and the complete ones
    // waiting for the consumer, guarded by m_poolLock.
    FrameCheck m_check;
    std::vector<SBareFrame> m_pool;
    std::mutex m_poolLock;
    std::condition_variable m_readyCondition; // a frame joined m_ready, or the stop
    std::vector<int> m_free;
    std::deque<int> m_ready;

    // Receive thread only.
    std::vector<uint8_t> m_ownFrame; // without a pool
    std::vector<uint8_t>* m_frame = &m_ownFrame;
    int m_current = -1; // pool buffer being filled
    uint32_t m_expected = 0;
    uint32_t m_received = 0;
    uint32_t m_firstSize = 0;
    uint16_t m_block = 0;
    bool m_filling = false;
    uint16_t m_lastClosed = 0;

    std::atomic<uint64_t> m_complete{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_refused{0};
};

} // namespace ovra::bench
