// One camera as applications see it. The camera API owns every device object;
// applications only borrow the pointer (the C interface's device handle).
//
// Operations that reach the camera answer false (0 for counts) while the
// device is not connected. Node operations look features up by name in the
// camera's description; with no description loaded the look-ups raise the
// node-map layer's AccessException, except IsImplemented and IsAvailable,
// which answer false.
#pragma once

#include "INodeInterface.h"

#include "ovra_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {

class IImageInfo;

// Apart from the destructor every member is pure virtual, so a function added here must be
// implemented by each concrete device class before it can be instantiated again.
class IDevice
{
public:
    // Virtual, so that an owner may destroy a device through this base.
    virtual ~IDevice() = default;

    // State and identity, as the camera last announced itself.
    virtual ovra_DEVICE_TYPE GetDeviceType() const = 0;
    // The enumerator lists a node it cannot use as ovra_DEVICE_TYPE_U3V_UNUSABLE, a different type
    // from ovra_DEVICE_TYPE_U3V; the image path takes its USB3 Vision branch only for the latter.
    virtual bool IsU3VDevice() const = 0;
    // No identity for a USB3 Vision camera: the enumerator puts only texts into its announcement
    // and recognises it again by its node path.
    virtual std::uint32_t GetIpAddress() const = 0;
    virtual std::uint32_t GetSubnetMask() const = 0;
    virtual std::uint32_t GetGateway() const = 0;
    virtual std::uint64_t GetMacAddress() const = 0;
    virtual std::uint32_t GetVersion() const = 0;
    virtual bool IsBigEndianDevice() const = 0;
    virtual std::uint32_t GetCharacterSet() const = 0;
    virtual std::uint32_t GetSupportedIpConfiguration() const = 0;
    virtual std::uint32_t GetEnabledIpConfiguration() const = 0;
    virtual bool SetIpConfiguration(std::uint8_t bits) = 0;
    virtual std::string GetManufacturerName() const = 0;
    virtual std::string GetModelName() const = 0;
    virtual std::string GetDeviceVersion() const = 0;
    virtual std::string GetManufacturerSpecificInfo() const = 0;
    virtual std::string GetSerialNumber() const = 0;
    virtual std::string GetUserDefinedName() const = 0;
    virtual bool SetUserDefinedName(const std::string& name) = 0;
    virtual bool ForceIpAddress(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, _GEV_STATUS* status,
                                double timeout, GVCP_FLAGS flags) = 0;

    // Connection.
    virtual bool Connect() = 0;
    // Give held images back before this call: PopImage checks the connection first and refuses
    // them afterwards.
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsSameSubnet() const = 0;
    virtual std::int32_t IsValidIpMaskGw(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                         bool checkOwnSubnet) = 0;
    // Separate from IsConnected. A listed USB3 Vision device is marked present again when an
    // enumeration pass finds its node, even if that pass brought no valid new handle.
    virtual bool IsOnNetwork() const = 0;

    // Registers and memory.
    virtual bool SetRegister(std::uint32_t address, std::uint32_t value, _GEV_STATUS* status, double timeout,
                             GVCP_FLAGS flags) = 0;
    virtual bool SetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, const std::uint32_t* values,
                                  std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) = 0;
    virtual bool GetRegister(std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status, double timeout,
                             GVCP_FLAGS flags) = 0;
    virtual bool GetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, std::uint32_t* values,
                                  std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) = 0;
    // The length is 16 bits wide, so one call covers at most 65535 bytes; a larger block has to be
    // split by the caller.
    virtual bool GetMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                           double timeout, GVCP_FLAGS flags) = 0;
    virtual bool SetMemory(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                           double timeout, GVCP_FLAGS flags) = 0;
    // Takes a 64-bit address, which the 32-bit GetMemory cannot carry: 0x100000000 would be cut to
    // 0 there.
    virtual bool GetMemoryU3V(std::uint64_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                              double timeout, GVCP_FLAGS flags) = 0;
    virtual bool SetMemoryU3V(std::uint64_t address, std::uint16_t length, const std::uint8_t* data,
                              _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) = 0;

    // Images.
    virtual bool WaitForImage(double timeoutSeconds) = 0;
    // Sets `*info` to null before trying, so a failed call leaves no old pointer behind. The
    // object belongs to the device and is the current entry, which the next call fills again
    // unless HoldImage kept it. An image whose chunk data cannot be read goes straight back to its
    // queue and the call answers false, so false does not prove that the queue was empty.
    virtual bool GetImageInfo(IImageInfo** info) = 0;
    // Accepts only an entry of this device that still has its record, so a second give-back is
    // refused. An image not held must be the current one, and its entry loses the record even if
    // the engine refuses. A held image may come back in any order; success normally destroys its
    // entry, so the pointer must not be used again, while a refusal restores the record and allows
    // another try.
    virtual bool PopImage(IImageInfo* info) = 0;
    // Works only on the current image and appends a fresh current entry. For example, get A, hold
    // A, get B: A and B are now different objects, and giving A back leaves B current. If the
    // engine refuses, the image stays an ordinary current one.
    virtual bool HoldImage(IImageInfo* info) = 0;
    virtual bool ClearImageBuffer() = 0;
    // HoldImage asks this first and refuses when the answer is true.
    virtual bool IsBufferEmpty() = 0;
    virtual bool IsBufferFull() = 0;
    virtual bool SetImageBufferFrameCount(std::uint32_t count) = 0;
    virtual std::uint32_t GetPendingImagesCount() = 0;

    // Features of the camera's description.
    virtual INodeInterface GetNode(const std::string& name) = 0;
    // The const overload lets feature look-ups run through a const device, as the const value
    // getters below do.
    virtual INodeInterface GetNode(const std::string& name) const = 0;
    virtual INodeInterface GetRootNode() = 0;
    virtual bool IsImplemented(const std::string& name) = 0;
    // Also decides whether chunk images can be delivered: GetImageInfo asks it for
    // "ChunkModeActive", so while no description is loaded an image with a chunk payload is given
    // back instead of handed out.
    virtual bool IsAvailable(const std::string& name) = 0;
    virtual bool GetIntegerNodeValue(const std::string& name, std::int64_t& value) const = 0;
    virtual bool SetIntegerNodeValue(const std::string& name, std::int64_t value) = 0;
    virtual bool GetIntegerNodeMin(const std::string& name, std::int64_t& value) const = 0;
    virtual bool GetIntegerNodeMax(const std::string& name, std::int64_t& value) const = 0;
    virtual bool GetIntegerNodeIncrement(const std::string& name, std::int64_t& value) const = 0;
    virtual bool GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const = 0;
    virtual bool GetFloatNodeValue(const std::string& name, double& value) const = 0;
    virtual bool SetFloatNodeValue(const std::string& name, double value) = 0;
    virtual bool GetFloatNodeMin(const std::string& name, double& value) const = 0;
    virtual bool GetFloatNodeMax(const std::string& name, double& value) const = 0;
    virtual bool GetFloatNodeIncrement(const std::string& name, double& value) const = 0;
    virtual bool GetFloatNodeUnit(const std::string& name, std::string& unit) const = 0;
    virtual bool GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const = 0;
    virtual bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) const = 0;
    virtual bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) const = 0;
    virtual bool GetStringNodeValue(const std::string& name, std::string& value) const = 0;
    virtual bool SetStringNodeValue(const std::string& name, const std::string& value) = 0;
    virtual bool GetStringNodeMaxLength(const std::string& name, std::int64_t& value) const = 0;
    virtual bool GetBooleanNodeValue(const std::string& name, bool& value) const = 0;
    virtual bool SetBooleanNodeValue(const std::string& name, bool value) = 0;
    // Answers false, without an exception, when no description is loaded. "AcquisitionStart" first
    // allocates the image buffers and fails if that fails; on USB3 Vision it then enables the
    // stream before the camera's command runs. "AcquisitionStop" on USB3 Vision goes the other way
    // round, command first and stream off after, and its result is that of the stream write alone.
    virtual bool CommandNodeExecute(const std::string& name) = 0;
    // The camera's answer arrives in `done`; the return value is separate, so check it before
    // reading `done`.
    virtual bool CommandNodeIsDone(const std::string& name, bool& done) const = 0;

    // Features of the library's statistics of the image path.
    virtual INodeInterface GetStatisticsNode(const std::string& name) = 0;
    virtual INodeInterface GetStatisticsNode(const std::string& name) const = 0;
    virtual INodeInterface GetRootStatisticsNode() = 0;

    // Image queue set-up of the kernel and USB3 Vision engines.
    virtual bool ResetImageQueue() = 0;
    virtual bool InitKernelImageQueue(std::uint32_t count) = 0;
    virtual bool InitUserImageQueue(std::uint32_t count) = 0;
    // The engine stream receives the buffer as a bare address and size, so the call itself carries
    // no ownership of the memory. The 32-bit size keeps one buffer below 4 GiB.
    virtual bool AddToUserImageQueue(void* buffer, std::uint32_t size) = 0;
};

} // namespace ovra
