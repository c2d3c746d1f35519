// IGvcpChannelOwner: what the GVCP channel needs of the camera API that owns
// it. Everything an answer causes beyond ending its attempt (events, streams,
// the device list) goes through here, on the thread that dispatches it.
#pragma once

#include "PacketInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

class CImageEngines;
class IDevice;

class IGvcpChannelOwner
{
public:
    // Queues a task of the worker; false once it has stopped. Never throws.
    virtual bool TryPush(std::function<void()> task) noexcept = 0;
    // Raises an error log event (device null: the API's own).
    virtual void LogError(IDevice* device, const std::string& text) = 0;
    virtual void NotifyConnection(IDevice* device, bool connected) noexcept = 0;

    // The interface a camera's commands leave through, and the record of the
    // local address that heard a camera (the socket map).
    virtual SLocalInterface RouteTo(std::uint32_t camera) = 0;
    virtual void UpdateSocketMap(std::uint32_t sender, std::uint32_t local) = 0;

    // The image engines: a claimed camera's stream is opened there (the
    // claim stands only when it opens), and closed again at a release or a
    // lost camera (CImageEngines::OpenStream, CloseStream).
    virtual CImageEngines& ImageEngines() = 0;

    // A well-formed discovery acknowledge, heard through `heardOn`; `directed`:
    // it answers a discovery sent to one address. False when it did not list
    // the camera.
    virtual bool OnDiscoveryAnswer(const std::uint8_t* buffer, std::size_t size, bool directed,
                                   const SLocalInterface& heardOn) = 0;
    // A broadcast discovery's time is up.
    virtual void EndDiscoveryPass() = 0;

protected:
    ~IGvcpChannelOwner() = default;
};

} // namespace ovra
