/*
 * Drives the driver's frame queue through ioctl requests and keeps the records that describe
 * fetched frames. InitializeQueue must succeed before GetFrame asks the driver for anything; a
 * fetched frame then goes back through PutFrame or is kept through HoldFrame, which adds a record
 * for the next fetch. Two flags, queue set up and frame out, are shared by these methods and
 * decide when the records may be freed. U3VFrameToImageInfo turns a filled record into an image
 * record.
 */
#include "CU3VKernelImageEngine.h"

#include "SystemHelpers.h"

namespace ovra {

void CU3VKernelImageEngine::AppendFrameRecord()
{
    // Each record is its own allocation, so a pointer handed out by GetFrame stays valid when the
    // vector grows.
    m_frames.push_back(std::make_unique<_U3VFrameInfo>());
}

bool CU3VKernelImageEngine::KnowsFrameId(std::uint32_t frameId) const
{
    for (const auto& frame : m_frames) {
        if (frame->FrameId == frameId)
            return true;
    }
    return false;
}

bool CU3VKernelImageEngine::InitializeQueue(int handle, std::uint32_t frameCount)
{
    _U3VValue32 count{frameCount};
    if (!IoctlReadWrite(handle, OVRA_U3V_INIT_QUEUE, &count, sizeof(count)))
        return false;
    AppendFrameRecord();
    m_queueSetUp = true;
    m_frameOut = false;
    return true;
}

bool CU3VKernelImageEngine::DeinitializeQueue(int handle)
{
    if (!IoctlNone(handle, OVRA_U3V_FREE_BUFFERS) || !IoctlNone(handle, OVRA_U3V_DEINIT_QUEUE))
        return false;
    m_queueSetUp = false;
    // A frame still out points into m_frames, so its records outlive the queue; a later PutFrame
    // or HoldFrame frees them.
    if (!m_frameOut)
        m_frames.clear();
    return true;
}

bool CU3VKernelImageEngine::GetFrame(int handle, _U3VFrameInfo*& frame)
{
    frame = nullptr;
    if (!m_queueSetUp)
        return false;
    // ClearFrames may have removed the records while the queue stays set up.
    if (m_frames.empty())
        AppendFrameRecord();
    _U3VFrameInfo* record = m_frames.back().get();
    if (!IoctlRead(handle, OVRA_U3V_GET_FRAME, record, sizeof(*record)))
        return false;
    frame = record;
    m_frameOut = true;
    return true;
}

bool CU3VKernelImageEngine::PutFrame(int handle, const _U3VFrameInfo* frame)
{
    if (frame == nullptr)
        return false;
    if (!m_queueSetUp) {
        // The queue is gone, so there is no driver to tell: the late return just frees the
        // records, including the one `frame` may point to.
        m_frames.clear();
        return true;
    }
    // Matched by id, not by address, so a caller's copy of a record is accepted too.
    if (!KnowsFrameId(frame->FrameId))
        return false;
    _U3VFrameInfo record = *frame;
    if (!IoctlWrite(handle, OVRA_U3V_PUT_FRAME, &record, sizeof(record)))
        return false;
    m_frameOut = false;
    return true;
}

bool CU3VKernelImageEngine::HoldFrame(int handle, const _U3VFrameInfo* frame)
{
    if (frame == nullptr)
        return false;
    if (!m_queueSetUp) {
        m_frames.clear();
        return false;
    }
    _U3VFrameInfo record = *frame;
    if (!IoctlReadWrite(handle, OVRA_U3V_HOLD_FRAME, &record, sizeof(record)))
        return false;
    // The next GetFrame fills the last record. With one record, frame A sits in record 0; holding
    // A appends record 1, which takes frame B and leaves A intact.
    AppendFrameRecord();
    return true;
}

bool CU3VKernelImageEngine::QueueInfo(int handle, _U3VQueueInfo& info)
{
    info = {};
    return IoctlRead(handle, OVRA_U3V_QUEUE_INFO, &info, sizeof(info));
}

bool CU3VKernelImageEngine::IsBufferEmpty(int handle)
{
    _U3VQueueInfo info;
    // A failed query counts as empty here, as not full in IsBufferFull and as 0 pending images.
    return !QueueInfo(handle, info) || info.Empty != 0;
}

bool CU3VKernelImageEngine::IsBufferFull(int handle)
{
    _U3VQueueInfo info;
    return QueueInfo(handle, info) && info.Full != 0;
}

std::uint32_t CU3VKernelImageEngine::GetPendingImagesCount(int handle)
{
    _U3VQueueInfo info;
    return QueueInfo(handle, info) ? info.Count : 0;
}

bool CU3VKernelImageEngine::AllocateBuffers(int handle, std::uint32_t payloadSize)
{
    _U3VValue32 size{payloadSize};
    return IoctlWrite(handle, OVRA_U3V_ALLOCATE_BUFFERS, &size, sizeof(size));
}

bool CU3VKernelImageEngine::ReleaseHeldFrame()
{
    if (m_queueSetUp)
        m_frameOut = false;
    return false;
}

bool CU3VKernelImageEngine::GetStreamStatistics(int handle, _U3VStreamStatistics& statistics)
{
    statistics = {};
    return IoctlRead(handle, OVRA_U3V_STREAM_STATISTICS, &statistics, sizeof(statistics));
}

bool CU3VKernelImageEngine::ReinitializeQueue(int handle)
{
    return IoctlNone(handle, OVRA_U3V_REINIT_QUEUE);
}

bool CU3VKernelImageEngine::DriverControl(int handle, std::uint32_t operation)
{
    _U3VDriverControl control{};
    control.Operation = operation;
    return IoctlReadWrite(handle, OVRA_U3V_DRIVER_CONTROL, &control, sizeof(control));
}

void U3VFrameToImageInfo(const _U3VFrameInfo& frame, _ImageInfo& image)
{
    image.Index = frame.FrameId;
    image.ImageId = frame.BlockId;
    // Copies the address, not the pixels: the image relies on the frame's buffer.
    image.RawData = frame.DataAddress;
    image.RawDataSize = frame.ValidPayloadSize;
    image.PixelType = frame.PixelFormat;
    image.LineSize = frame.BytesPerLine;
    image.HostTimestamp = frame.HostTimestamp;
    image.CameraTimestamp = frame.CameraTimestamp;
    image.SizeX = frame.SizeX;
    image.SizeY = frame.SizeY;
    image.OffsetX = frame.OffsetX;
    image.OffsetY = frame.OffsetY;
    image.PaddingX = frame.PaddingX;
    image.PaddingY = frame.PaddingY;
    image.PayloadType = frame.PayloadType;
    image.Held = frame.Held;
    image.GivenOut = frame.Mapped;
}

} // namespace ovra
