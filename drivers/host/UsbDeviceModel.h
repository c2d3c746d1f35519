// What the user-space USB core of drivers/host asks of a simulated USB device.
//
// The fake USB core (which stands in for the kernel's USB subsystem under the
// USB3 Vision driver logic) builds interfaces and endpoints from these
// descriptors, routes bulk transfers to the device and calls the driver's
// disconnect when the device goes away. The simulated USB3 Vision camera
// implements this interface; driver tests may implement small scripted devices.
//
// Every call may come from any thread (request threads, the capture thread,
// the fake host-controller thread); implementations lock their own state.
// Results follow the kernel's conventions: 0 or a byte count on success, a
// negative Linux errno value on failure (-ENODEV once unplugged, -ETIMEDOUT,
// -EPIPE for a halted endpoint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ovra {
namespace host {

class IUsbDeviceModel
{
public:
    virtual ~IUsbDeviceModel() = default;

    // The 18-byte device descriptor, as on the wire (little-endian fields).
    virtual std::vector<uint8_t> DeviceDescriptor() const = 0;

    // The whole configuration descriptor set (configuration, interface
    // association, interfaces, endpoints, class-specific descriptors), as
    // GET_DESCRIPTOR(CONFIGURATION) returns it.
    virtual std::vector<uint8_t> ConfigurationDescriptor() const = 0;

    // String descriptor `index` converted to ASCII into `buffer`; returns the
    // length or a negative errno (-EINVAL for an index the device lacks).
    virtual int StringDescriptor(uint8_t index, char* buffer, size_t size) const = 0;

    // A bulk OUT transfer of `length` bytes to `endpoint` (address with bit 7
    // clear). Returns the bytes taken or a negative errno.
    virtual int BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, unsigned timeoutMs) = 0;

    // A bulk IN transfer of at most `length` bytes from `endpoint` (address
    // with bit 7 set), with USB bulk semantics: it returns the rest of the
    // device-side unit (one acknowledge, one leader, one payload block, one
    // trailer) up to `length`, waiting up to `timeoutMs` for one to be ready.
    // Returns the byte count or a negative errno (-ETIMEDOUT when nothing came).
    virtual int BulkIn(uint8_t endpoint, uint8_t* data, size_t length, unsigned timeoutMs) = 0;

    // Endpoint halt state and its control requests.
    virtual int SetHalt(uint8_t endpoint) = 0;
    virtual int ClearHalt(uint8_t endpoint) = 0;
    virtual uint16_t EndpointStatus(uint8_t endpoint) const = 0;

    // USB port reset of the device; returns 0 or a negative errno.
    virtual int Reset() = 0;

    // Whether the device is still on the bus.
    virtual bool IsAttached() const = 0;

    // The USB core registers here to learn of an unplug; the device calls it
    // once, from the thread that unplugs it, after IsAttached() turned false
    // and every pending and later transfer fails with -ENODEV.
    virtual void SetUnplugHandler(std::function<void()> handler) = 0;
};

} // namespace host
} // namespace ovra
