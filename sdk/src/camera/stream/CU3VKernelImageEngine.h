// CU3VKernelImageEngine: the USB3 Vision image engine over the driver's frame
// queue ('s' requests 1, 9 to 13 and 15 to 19 on the device node).
//
// It keeps the frame records the driver fills: the last one receives the
// next frame, a held frame keeps its own record. It takes no lock; its
// callers are the camera API's image operations.
#pragma once

#include "IU3VImageEngine.h"

#include <memory>
#include <vector>

namespace ovra {

class CU3VKernelImageEngine : public IU3VImageEngine
{
public:
    CU3VKernelImageEngine() = default;
    ~CU3VKernelImageEngine() override = default;
    CU3VKernelImageEngine(const CU3VKernelImageEngine&) = delete;
    CU3VKernelImageEngine& operator=(const CU3VKernelImageEngine&) = delete;

    bool Start() override { return true; }
    void ClearFrames() override { m_frames.clear(); }
    bool InitializeQueue(int handle, std::uint32_t frameCount) override;
    bool DeinitializeQueue(int handle) override;
    bool GetFrame(int handle, _U3VFrameInfo*& frame) override;
    bool PutFrame(int handle, const _U3VFrameInfo* frame) override;
    bool HoldFrame(int handle, const _U3VFrameInfo* frame) override;
    bool IsBufferEmpty(int handle) override;
    bool IsBufferFull(int handle) override;
    std::uint32_t GetPendingImagesCount(int handle) override;
    bool AllocateBuffers(int handle, std::uint32_t payloadSize) override;
    bool ReleaseHeldFrame() override;
    bool GetStreamStatistics(int handle, _U3VStreamStatistics& statistics) override;
    bool ReinitializeQueue(int handle) override;
    std::string GetDriverVersion() override { return "0.0.0.0"; }
    bool DriverControl(int handle, std::uint32_t operation) override;

    std::size_t GetFrameRecordCount() const { return m_frames.size(); }

private:
    bool QueueInfo(int handle, _U3VQueueInfo& info);
    void AppendFrameRecord();
    bool KnowsFrameId(std::uint32_t frameId) const;

    bool m_frameOut = false;
    bool m_queueSetUp = false;
    std::vector<std::unique_ptr<_U3VFrameInfo>> m_frames;
};

// Copies a driver frame record into an image record (the statistics and the
// missing-packet count stay as they are).
void U3VFrameToImageInfo(const _U3VFrameInfo& frame, _ImageInfo& image);

} // namespace ovra
