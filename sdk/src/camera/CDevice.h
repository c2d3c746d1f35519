// CDevice: the library's object for one camera. The camera API creates it
// from the camera's discovery acknowledge (or a USB3 Vision announcement in
// the same 256-byte layout) and owns it for the rest of its life.
//
// Threads: the identity fields are written on the camera API's worker thread
// (creation, discovery updates, FORCEIP) and guarded by the device's own lock,
// because callers read them concurrently; the state flags are atomics, since
// the worker, event threads and callers all change or read them.
#pragma once

#include "IDevice.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace ovra {

class COpticoreAPI;

class CDevice : public IDevice {
public:
    // The announcement is the 256-byte DISCOVERY_ACK image (big-endian numeric
    // fields, raw text from offset 80). A shorter image leaves the missing
    // fields zero.
    CDevice(COpticoreAPI* owner, const std::uint8_t* announcement, std::size_t size);
    ~CDevice() override = default;

    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    ovra_DEVICE_TYPE GetDeviceType() const override { return m_deviceType.load(); }
    std::uint32_t GetIpAddress() const override;
    std::uint32_t GetSubnetMask() const override;
    std::uint32_t GetGateway() const override;
    std::uint64_t GetMacAddress() const override;
    std::string GetSerialNumber() const override;
    bool IsConnected() const override { return m_connected.load(); }
    bool IsOnNetwork() const override { return m_onNetwork.load(); }

    std::string GetManufacturerName() const;
    std::string GetModelName() const;
    std::string GetUserDefinedName() const;

    // Takes the identity of a newer announcement of the same camera and marks
    // it on the network.
    void UpdateDeviceInfo(const std::uint8_t* announcement, std::size_t size);
    void SetIpAddresses(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway);

    void SetDeviceType(ovra_DEVICE_TYPE type) { m_deviceType.store(type); }
    std::uint32_t GetErrorCode() const { return m_errorCode.load(); }
    void SetErrorCode(std::uint32_t code) { m_errorCode.store(code); }
    void SetConnected(bool connected) { m_connected.store(connected); }
    void SetOnNetwork(bool onNetwork) { m_onNetwork.store(onNetwork); }
    int GetHeartbeatRetries() const { return m_heartbeatRetries.load(); }
    void SetHeartbeatRetries(int retries) { m_heartbeatRetries.store(retries); }
    std::uint32_t GetImageBufferFrameCount() const { return m_imageBufferFrameCount.load(); }
    bool SetImageBufferFrameCount(std::uint32_t count)
    {
        m_imageBufferFrameCount.store(count);
        return true;
    }
    // From the camera's GVCP Capability register (set by the connect sequence).
    bool IsWriteMemSupported() const { return m_writeMemSupported.load(); }
    bool IsPacketResendSupported() const { return m_packetResendSupported.load(); }
    void SetGvcpCapability(std::uint32_t capability);

    COpticoreAPI* GetOwner() const { return m_owner; }

private:
    void TakeAnnouncement(const std::uint8_t* announcement, std::size_t size);
    template <std::size_t N>
    std::string Text(const std::array<char, N>& field) const;

    mutable std::mutex m_identityLock;  // guards the identity fields below
    std::uint16_t m_specVersionMajor = 0;
    std::uint16_t m_specVersionMinor = 0;
    std::uint32_t m_deviceMode = 0;
    std::uint16_t m_macAddressHigh = 0;
    std::uint32_t m_macAddressLow = 0;
    std::uint32_t m_supportedIpConfiguration = 0;
    std::uint32_t m_enabledIpConfiguration = 0;
    std::uint32_t m_ipAddress = 0;
    std::uint32_t m_subnetMask = 0;
    std::uint32_t m_defaultGateway = 0;
    std::array<char, 32> m_manufacturerName{};
    std::array<char, 32> m_modelName{};
    std::array<char, 32> m_deviceVersion{};
    std::array<char, 48> m_manufacturerSpecificInfo{};
    std::array<char, 16> m_serialNumber{};
    std::array<char, 16> m_userDefinedName{};

    COpticoreAPI* m_owner;
    std::atomic<int> m_heartbeatRetries{0};
    std::atomic<std::uint32_t> m_imageBufferFrameCount;
    std::atomic<ovra_DEVICE_TYPE> m_deviceType{ovra_DEVICE_TYPE_UNKNOWN};
    std::atomic<std::uint32_t> m_errorCode{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_onNetwork{false};
    std::atomic<bool> m_writeMemSupported{false};
    std::atomic<bool> m_packetResendSupported{false};
};

} // namespace ovra
