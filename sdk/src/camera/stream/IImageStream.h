// IImageStream: one camera's stream in a GigE image engine, as its device
// reaches it. The device is bound to it once, when the engine registers the
// camera (the claim's answer), and its image calls go straight to it: no
// look-up by address on the way, and no pass through the camera API.
//
// A stream that has left its engine (a release, a lost camera, the engine's
// stop) answers like an empty one: no image, nothing to give back.
#pragma once

#include "OpticoreRecords.h"

#include <cstdint>
#include <memory>

namespace ovra {

class IImageEngine;

class IImageStream
{
public:
    virtual ~IImageStream() = default;

    // As the engine's operations of the same names for this camera.
    virtual bool GetImageInfo(_ImageInfo*& record) = 0;
    virtual bool PopImage(_ImageInfo* record) = 0;
    virtual bool HoldImage(_ImageInfo* record) = 0;
    virtual bool IsBufferEmpty() = 0;
    // True when the engine signals the bound device's waiter itself as soon
    // as it has made an image ready: a caller waiting for one needs no poll.
    virtual bool SignalsReady() const = 0;
};

// The stream of an engine that keys its queues by the camera's address (the
// kernel engine: the driver's requests carry it). The engine is held weakly:
// once it is gone the stream answers like an empty one.
std::shared_ptr<IImageStream> MakeAddressedImageStream(std::weak_ptr<IImageEngine> engine, std::uint32_t ip);

} // namespace ovra
