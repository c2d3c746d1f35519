// The event handler an application registers with the camera API. The library
// never owns or destroys it, and calls it with no lock of its own held, on the
// thread of the call that raised the event or on the camera API's event thread
// (CEventDispatcher.h). A camera call (register, memory, connect ...) made
// from inside a handler returns false at once (OVRA_ERROR_IN_CALLBACK).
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
