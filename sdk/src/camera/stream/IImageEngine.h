// IImageEngine: how GigE Vision images reach the library. Two engines exist
// behind it: the kernel engine over the GigE filter driver and the socket
// engine that receives GVSP in user space. The camera API's image part
// (stream/CImageEngines.h) owns the chosen engine and hands each camera's
// image-queue calls to it.
//
// `ip` is always the camera's IPv4 address in host order.
#ifndef OVRA_IIMAGEENGINE_H
#define OVRA_IIMAGEENGINE_H

#include "OpticoreRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

class CImageWaiter;
class IImageStream;

class IImageEngine
{
public:
    virtual ~IImageEngine() = default;

    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Local UDP port that cameras stream to; 0 when none.
    virtual uint16_t GetStreamPort() = 0;
    // Registers a camera with an image queue of frameCount records.
    virtual bool InitDevice(uint32_t ip, uint32_t hostAddress, uint32_t frameCount) = 0;
    virtual bool ExitDevice(uint32_t ip) = 0;
    // The handle of a camera's stream, taken once after InitDevice: its
    // device's image calls go through it (stream/IImageStream.h). An engine
    // that knows when it has made an image ready keeps `waiter` with the
    // stream and signals it itself. Null: the engine keys its queues by the
    // address alone (MakeAddressedImageStream serves), and the image-poll
    // tick looks for its images.
    virtual std::shared_ptr<IImageStream> BindStream(uint32_t ip, std::shared_ptr<CImageWaiter> waiter)
    {
        (void)ip;
        (void)waiter;
        return nullptr;
    }
    // The oldest complete image, handed to the caller until PopImage or
    // HoldImage names it. False (record null) when none is ready.
    virtual bool GetImageInfo(uint32_t ip, _ImageInfo*& record) = 0;
    virtual bool PopImage(uint32_t ip, _ImageInfo* record) = 0;
    virtual bool HoldImage(uint32_t ip, _ImageInfo* record) = 0;
    virtual bool ClearImageBuffer(uint32_t ip) = 0;
    virtual bool IsBufferEmpty(uint32_t ip) = 0;
    virtual bool IsBufferFull(uint32_t ip) = 0;
    virtual uint32_t GetPendingImagesCount(uint32_t ip) = 0;
    virtual bool SetApiParameter(uint32_t parameter, uint32_t value) = 0;
    virtual uint64_t GetApiParameter(uint32_t parameter) = 0;
    virtual uint64_t GetDeviceStatistic(uint32_t ip, uint32_t statistic) = 0;
    virtual bool SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t value) = 0;
    virtual std::string GetDriverVersion() = 0;
    virtual bool InitDeviceParams(uint32_t ip, uint64_t sensorWidth, uint64_t sensorHeight, uint64_t packetSize) = 0;
    virtual bool ResetImageQueue(uint32_t ip) = 0;
    virtual bool InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers) = 0;
    // The buffer address keeps all its bits: it is never narrowed to 32.
    virtual bool AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize) = 0;
    virtual bool AllocateBuffers(uint32_t ip, uint32_t bufferSize) = 0;
};

} // namespace ovra

#endif
