// IImageStream: one camera's stream in a GigE image engine, as its device
// reaches it. The device is bound to it once, when the engine registers the
// camera (the claim's answer), and every image call of the device goes
// straight to it: no look-up by address on the way, no second take of the
// engine's lock, and no pass through the camera API.
//
// A stream that has left its engine (a release, a lost camera, the engine's
// stop) answers as the engine answers for a camera it does not know: no
// image, nothing to give back, no queue to set up
// (IImageEngine::StreamOfUnknownCamera answers the same way).
#pragma once

#include "OpticoreRecords.h"

#include <cstdint>
#include <string>

namespace ovra {

class IImageStream
{
public:
    virtual ~IImageStream() = default;

    // ---- images ----
    // The oldest complete image, handed to the caller until PopImage or
    // HoldImage names it. False (record null) when none is ready.
    virtual bool GetImageInfo(_ImageInfo*& record) = 0;
    virtual bool PopImage(_ImageInfo* record) = 0;
    virtual bool HoldImage(_ImageInfo* record) = 0;

    // ---- the queue's state ----
    virtual bool ClearImageBuffer() = 0;
    virtual bool IsBufferEmpty() = 0;
    virtual bool IsBufferFull() = 0;
    virtual std::uint32_t GetPendingImagesCount() = 0;

    // ---- the queue's set-up ----
    virtual bool ResetImageQueue() = 0;
    virtual bool InitImageQueue(std::uint32_t frameCount, bool ownBuffers) = 0;
    // The buffer address keeps all its bits: it is never narrowed to 32.
    virtual bool AddToUserImageQueue(std::uintptr_t buffer, std::uint32_t bufferSize) = 0;
    virtual bool AllocateBuffers(std::uint32_t bufferSize) = 0;

    // ---- statistics, by the ids of the statistics port ----
    virtual std::uint64_t GetStatistic(std::uint32_t statistic) = 0;
    virtual bool SetStatistic(std::uint32_t statistic, std::uint32_t value) = 0;
    // A received image the device dropped after reception (chunk data that
    // describe no image that fits): counted and logged with the frames the
    // engine dropped itself, where the engine counts them.
    virtual void CountRefusedImage(const std::string& reason) = 0;

    // True when the engine signals the bound device's waiter itself as soon
    // as it has made an image ready: a caller waiting for one needs no poll.
    virtual bool SignalsReady() const = 0;
};

} // namespace ovra
