// CAddressedImageEngine: a GigE image engine that keys its queues by the
// camera's address alone, because that is all its back end knows (the kernel
// engine: each request to the driver carries the address). Such an engine
// answers the image calls by address (below), and its BindStream hands out a
// stream that adapts them to one camera (CAddressedImageStream.cpp): the
// devices reach it only through that stream, like every other engine.
//
// The stream holds the engine weakly: once the engine is gone it answers
// like a stream that has left its engine. The engine finds its own owner
// through IImageEngine's shared ownership; one not owned by a shared pointer
// hands out streams that answer so from the start.
#ifndef OVRA_CADDRESSEDIMAGEENGINE_H
#define OVRA_CADDRESSEDIMAGEENGINE_H

#include "CImageEngineBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

class CAddressedImageEngine : public CImageEngineBase
{
public:
    // The stream of `ip`: every call asks the engine by that address. It
    // never signals the waiter: only a look tells that an image is there.
    std::shared_ptr<IImageStream> BindStream(uint32_t ip, std::shared_ptr<CImageWaiter> waiter) override;

    // As IImageStream's calls of the same names, for the camera at `ip`.
    virtual bool GetImageInfo(uint32_t ip, _ImageInfo*& record) = 0;
    virtual bool PopImage(uint32_t ip, _ImageInfo* record) = 0;
    virtual bool HoldImage(uint32_t ip, _ImageInfo* record) = 0;
    virtual bool ClearImageBuffer(uint32_t ip) = 0;
    virtual bool IsBufferEmpty(uint32_t ip) = 0;
    virtual bool IsBufferFull(uint32_t ip) = 0;
    virtual uint32_t GetPendingImagesCount(uint32_t ip) = 0;
    virtual bool ResetImageQueue(uint32_t ip) = 0;
    virtual bool InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers) = 0;
    virtual bool AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize) = 0;
    virtual bool AllocateBuffers(uint32_t ip, uint32_t bufferSize) = 0;
    virtual uint64_t GetDeviceStatistic(uint32_t ip, uint32_t statistic) = 0;
    virtual bool SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t value) = 0;
};

} // namespace ovra

#endif
