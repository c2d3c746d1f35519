// IU3VImageEngine: the image engine of USB3 Vision devices, a thin layer over
// the frame queue that the USB3 Vision driver keeps per device node. `handle`
// is always the device's driver handle.
#pragma once

#include "OpticoreRecords.h"

#include <cstdint>
#include <string>

namespace ovra {

class IU3VImageEngine
{
public:
    virtual ~IU3VImageEngine() = default;

    virtual bool Start() = 0;
    virtual void ClearFrames() = 0;
    virtual bool InitializeQueue(int handle, std::uint32_t frameCount) = 0;
    virtual bool DeinitializeQueue(int handle) = 0;
    // The first ready frame; it stays first in the driver's queue until it
    // is put or held. `frame` is null on failure.
    virtual bool GetFrame(int handle, _U3VFrameInfo*& frame) = 0;
    virtual bool PutFrame(int handle, const _U3VFrameInfo* frame) = 0;
    virtual bool HoldFrame(int handle, const _U3VFrameInfo* frame) = 0;
    virtual bool IsBufferEmpty(int handle) = 0;
    virtual bool IsBufferFull(int handle) = 0;
    virtual std::uint32_t GetPendingImagesCount(int handle) = 0;
    virtual bool AllocateBuffers(int handle, std::uint32_t payloadSize) = 0;
    virtual bool ReleaseHeldFrame() = 0;
    virtual bool GetStreamStatistics(int handle, _U3VStreamStatistics& statistics) = 0;
    virtual bool ReinitializeQueue(int handle) = 0;
    virtual std::string GetDriverVersion() = 0;
    virtual bool DriverControl(int handle, std::uint32_t operation) = 0;
};

} // namespace ovra
