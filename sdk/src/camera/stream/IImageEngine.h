// IImageEngine: how GigE Vision images reach the library. Two engines exist
// behind it: the kernel engine over the GigE filter driver and the socket
// engine that receives GVSP in user space. The camera API's image part
// (stream/CImageEngines.h) owns the chosen engine.
//
// The engine registers a camera and hands out its stream (BindStream); every
// image call of that camera goes to the stream (stream/IImageStream.h), not
// back to the engine by address. What stays here is what a stream cannot
// answer: registering and forgetting a camera (before a stream exists, or
// once it has gone), and what belongs to the engine as a whole (its stream
// port, the driver's parameters and version).
//
// `ip` is always the camera's IPv4 address in host order. An engine is owned
// by a shared pointer: the streams of an engine asked by address hold it
// weakly (stream/CAddressedImageEngine.h).
#ifndef OVRA_IIMAGEENGINE_H
#define OVRA_IIMAGEENGINE_H

#include "OpticoreRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

class CImageWaiter;
class IImageStream;

class IImageEngine : public std::enable_shared_from_this<IImageEngine>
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
    // device's image calls go through it. An engine that knows when it has
    // made an image ready keeps `waiter` with the stream and signals it
    // itself; one that does not leaves it to the image-poll tick. Null when
    // the engine holds no stream of the camera.
    virtual std::shared_ptr<IImageStream> BindStream(uint32_t ip, std::shared_ptr<CImageWaiter> waiter) = 0;
    // What a device with no stream of this engine is answered (never
    // claimed, or not a GigE camera): the engine's answers for a camera it
    // does not know. Never null.
    virtual std::shared_ptr<IImageStream> StreamOfUnknownCamera() = 0;
    virtual bool SetApiParameter(uint32_t parameter, uint32_t value) = 0;
    virtual uint64_t GetApiParameter(uint32_t parameter) = 0;
    virtual std::string GetDriverVersion() = 0;
};

} // namespace ovra

#endif
