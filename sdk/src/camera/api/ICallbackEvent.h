// The event handler an application registers with the camera API. The library
// never owns or destroys it. Handlers called on the camera API's worker thread
// must not call a queued operation (register, memory, connect ...): such a call
// returns false at once, because its task could only run after the handler.
#pragma once

#include "EventMessage.h"

#include <string>

namespace ovra {

class IDevice;

class ICallbackEvent
{
public:
    virtual void OnConnect(IDevice* device) = 0;
    virtual void OnDisconnect(IDevice* device) = 0;
    // The record is valid only during the call.
    virtual void OnLog(IDevice* device, _EventMessage* message) = 0;
    virtual void OnU3VDeviceDropped(IDevice* device, const std::string& serialNumber) = 0;

protected:
    ~ICallbackEvent() = default;
};

} // namespace ovra
