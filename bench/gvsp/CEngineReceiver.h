#pragma once
// The library's user-space engine under the same stream: the cameras send to
// the engine's port, and one consumer thread per camera (as an application
// would run them) takes every ready image, checks it byte for byte against
// the camera's pattern and gives it back at once.
// A frame counts complete when its bytes are right; lost when it was
// incomplete or never became ready (a gap in the block ids).

#include "CFrameCheck.h"
#include "stream/CSocketImageEngine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ovra::bench {

struct SEngineCounters
{
    uint64_t framesComplete = 0;
    uint64_t framesLost = 0;
    uint64_t engineDrops = 0; // datagrams the engine refused (outside any image)
    uint64_t popFailures = 0; // images the engine would not take back
};

class CEngineReceiver
{
public:
    // Host address on which the cameras reach the engine; the engine's
    // socket set serves every local address that exists when this is built.
    // payloadBytes: the cameras' payload size, for which the engine's buffers
    // are allocated before the streams start, as the library does when an
    // application starts acquisition.
    CEngineReceiver(uint32_t hostIp, std::vector<uint32_t> cameraIps, uint32_t recordsPerCamera, uint32_t payloadBytes);
    ~CEngineReceiver();
    CEngineReceiver(const CEngineReceiver&) = delete;
    CEngineReceiver& operator=(const CEngineReceiver&) = delete;

    uint16_t Port() const { return m_port; }
    // What an application has before it starts acquisition: the engine and
    // a stream per camera.
    bool Prepare();
    // The start of acquisition: the buffers (AllocateBuffers, the first
    // time) and the consumers.
    bool Acquire();
    bool Start() { return Prepare() && Acquire(); }
    void Stop();
    SEngineCounters Snapshot();

private:
    struct SCamera
    {
        uint32_t ip = 0;
        uint16_t lastBlock = 0;
        // Consumer thread only.
        CFrameCheck check;
    };

    void Run(SCamera& camera);
    // Until an image may have become ready since `seen` (a count of the
    // engine's image-ready calls), the stop, or kConsumerWaitBound.
    void WaitForImage(uint64_t seen);
    bool TakeOne(SCamera& camera);
    static bool IsExact(const _ImageInfo& record, SCamera& camera);

    CSocketImageEngine m_engine;
    std::vector<SCamera> m_cameras;
    uint32_t m_records = 0;
    uint32_t m_payloadBytes = 0;
    uint16_t m_port = 0;
    bool m_registered = false;
    bool m_allocated = false;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_consumers;
    std::mutex m_readyLock;
    std::condition_variable m_readyCondition;
    std::atomic<uint64_t> m_readyCalls{0}; // of the engine's image-ready handler
    SFrameTally m_tally;
};

} // namespace ovra::bench
