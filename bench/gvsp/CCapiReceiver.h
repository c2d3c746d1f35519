#pragma once
// An application on the library's public C interface under the same stream:
// it finds and connects every camera through the ovra_ exports, starts each
// with AcquisitionStart, and one consumer thread per camera takes each ready
// image (ovra_IDevice_GetImageInfo), checks it byte for byte against the
// camera's pattern and gives it back (PopImage), as an application does,
// waiting for the next in ovra_IDevice_WaitForImage (ConsumerWait.h). Counted
// like CEngineReceiver's frames. It runs in a process of its own (the
// benchmark's child, CCapiChild), as an application does, with the build of
// the library that the child loaded.

#include "CCapiLibrary.h"
#include "CEngineReceiver.h"
#include "CFrameCheck.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace ovra::bench {

class CCapiReceiver
{
public:
    CCapiReceiver(const CCapiLibrary& library, std::vector<uint32_t> cameraIps, uint32_t framesPerCamera);
    ~CCapiReceiver();
    CCapiReceiver(const CCapiReceiver&) = delete;
    CCapiReceiver& operator=(const CCapiReceiver&) = delete;

    // Starts the camera API and connects every camera; false when any step
    // failed.
    bool Prepare();
    // Starts every camera's stream (AcquisitionStart) and the consumers.
    bool Acquire();
    bool Start() { return Prepare() && Acquire(); }
    // Stops the streams, joins the consumers, disconnects and ends the API.
    void Stop();
    SEngineCounters Snapshot() const;

private:
    struct SCamera
    {
        uint32_t ip = 0;
        void* device = nullptr;
        uint16_t lastBlock = 0;
        CFrameCheck check; // consumer thread only
    };

    // Says on stderr which step failed; false.
    bool Refuse(const char* what, uint32_t ip) const;
    void Run(SCamera& camera);
    bool TakeOne(SCamera& camera);
    bool IsExact(void* image, SCamera& camera) const;

    const CCapiLibrary& m_capi;
    std::vector<SCamera> m_cameras;
    uint32_t m_frames = 0;
    bool m_started = false;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_consumers;
    SFrameTally m_tally;
};

} // namespace ovra::bench
