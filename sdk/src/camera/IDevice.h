// One camera as applications see it. The camera API owns every device object;
// applications only borrow the pointer.
//
// This is the part of the device interface the command channel needs; the
// identity, node-map and image operations join it as the device grows.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
// Kind of a listed device.
typedef enum ovra_DEVICE_TYPE {
    ovra_DEVICE_TYPE_U3V = 1,          // USB3 Vision
    ovra_DEVICE_TYPE_GEV = 2,          // GigE Vision
    ovra_DEVICE_TYPE_U3V_UNUSABLE = 3,  // USB3 Vision node that cannot be used
    ovra_DEVICE_TYPE_GEV_UNUSABLE = 4,  // GigE Vision device behind an incompatible driver
    ovra_DEVICE_TYPE_UNKNOWN = 99
} ovra_DEVICE_TYPE;
}

namespace ovra {

class IDevice {
public:
    virtual ~IDevice() = default;

    virtual ovra_DEVICE_TYPE GetDeviceType() const = 0;
    virtual std::uint32_t GetIpAddress() const = 0;
    virtual std::uint32_t GetSubnetMask() const = 0;
    virtual std::uint32_t GetGateway() const = 0;
    virtual std::uint64_t GetMacAddress() const = 0;
    virtual std::string GetSerialNumber() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsOnNetwork() const = 0;
};

} // namespace ovra
