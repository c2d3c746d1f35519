// The camera API as the rest of the library and the C interface see it: one
// object per process (see GetCameraAPIInstance).
#pragma once

#include "ICallbackEvent.h"
#include "devices/IDevice.h"
#include "INodeInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {

class IOpticoreAPI
{
public:
    virtual bool FindDevice(std::uint32_t ipAddress, double timeout) = 0;
    virtual void FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter) = 0;
    virtual void ClearSocketMap() = 0;
    // Look-ups return a snapshot of the list taken under its lock.
    virtual std::vector<IDevice*> GetAllDevices() = 0;
    virtual std::vector<IDevice*> GetDeviceByIp(std::uint32_t ipAddress) = 0;
    virtual IDevice* GetDeviceByMac(std::uint64_t macAddress) = 0;
    virtual IDevice* GetDeviceBySerialNumber(const std::string& serialNumber) = 0;
    virtual void SetHeartbeatTime(double seconds) = 0;
    virtual double GetHeartbeatTime() = 0;
    virtual bool RegisterCallback(ICallbackEvent* handler) = 0;
    virtual bool UnregisterCallback() = 0;
    virtual bool IsUsingKernelDriver() = 0;
    virtual std::uint16_t GetLastError(bool clear) = 0;
    virtual std::string GetAPIVersion() = 0;
    virtual std::uint32_t GetFrameBufferCount() = 0;
    virtual std::string GetGevDriverVersion() = 0;
    virtual std::string GetU3VDriverVersion() = 0;
    virtual INodeInterface GetApiParametersNode(const std::string& name) = 0;
    virtual INodeInterface GetApiParametersNode(const char* name) = 0;
    virtual INodeInterface GetApiRootParametersNode() = 0;
    virtual void DeleteU3VDevice(IDevice* device) = 0;

protected:
    // The object is owned and destroyed as the concrete class only.
    ~IOpticoreAPI() = default;
};

} // namespace ovra
