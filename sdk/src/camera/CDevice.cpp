/*
 * Keeps what a GigE Vision camera announces about itself, together with a few capability flags. An
 * announcement in the DISCOVERY_ACK layout is copied into a fixed-size image and then split into
 * the identity fields, both at construction and on each later update. Those fields are shared
 * between threads under m_identityLock, which the getters take for each call and release before
 * returning a copy. Two getter calls can therefore straddle an update and see different
 * announcements.
 */
#include "CDevice.h"

#include "COpticoreAPI.h"
#include "GvcpTypes.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// GVCP Capability register bits.
constexpr std::uint32_t kCapabilityWriteMem = 0x2;
constexpr std::uint32_t kCapabilityPacketResend = 0x4;

// Offsets of the DISCOVERY_ACK image.
constexpr std::size_t kOffsetVersionMajor = 8;
constexpr std::size_t kOffsetVersionMinor = 10;
constexpr std::size_t kOffsetDeviceMode = 12;
constexpr std::size_t kOffsetMacHigh = 18;
constexpr std::size_t kOffsetMacLow = 20;
constexpr std::size_t kOffsetIpOptions = 24;
constexpr std::size_t kOffsetIpCurrent = 28;
constexpr std::size_t kOffsetIp = 44;
constexpr std::size_t kOffsetMask = 60;
constexpr std::size_t kOffsetGateway = 76;
// The text fields follow one another without gaps: manufacturer at 80, model at 112, device
// version at 144, then the manufacturer-specific text from 176.
constexpr std::size_t kOffsetTexts = 80;

} // namespace

// Without an owner the frame count falls back to 10. The object is not yet shared here, but
// TakeAnnouncement locks all the same.
CDevice::CDevice(COpticoreAPI* owner, const std::uint8_t* announcement, std::size_t size)
    : m_owner(owner), m_imageBufferFrameCount(owner != nullptr ? owner->GetFrameBufferCount() : 10)
{
    TakeAnnouncement(announcement, size);
}

void CDevice::TakeAnnouncement(const std::uint8_t* announcement, std::size_t size)
{
    // A zero-filled copy of the full image, so a short announcement can never
    // be read beyond its end.
    std::uint8_t image[gvcp::kDiscoveryAckSize] = {};
    // Extra bytes are cut off and missing ones stay zero, so a short announcement yields zero
    // numbers and empty texts for the part it lacks.
    if (announcement != nullptr)
        std::memcpy(image, announcement, std::min(size, sizeof(image)));

    std::lock_guard<std::mutex> lock(m_identityLock);
    m_specVersionMajor = gvcp::GetU16(image + kOffsetVersionMajor);
    m_specVersionMinor = gvcp::GetU16(image + kOffsetVersionMinor);
    m_deviceMode = gvcp::GetU32(image + kOffsetDeviceMode);
    m_macAddressHigh = gvcp::GetU16(image + kOffsetMacHigh);
    m_macAddressLow = gvcp::GetU32(image + kOffsetMacLow);
    m_supportedIpConfiguration = gvcp::GetU32(image + kOffsetIpOptions);
    m_enabledIpConfiguration = gvcp::GetU32(image + kOffsetIpCurrent);
    m_ipAddress = gvcp::GetU32(image + kOffsetIp);
    m_subnetMask = gvcp::GetU32(image + kOffsetMask);
    m_defaultGateway = gvcp::GetU32(image + kOffsetGateway);
    const std::uint8_t* text = image + kOffsetTexts;
    // These three fields are copied as 32 bytes each, so their arrays must be at least that long;
    // the copies below follow the array sizes instead.
    for (auto* field : {m_manufacturerName.data(), m_modelName.data(), m_deviceVersion.data()}) {
        std::memcpy(field, text, 32);
        text += 32;
    }
    std::memcpy(m_manufacturerSpecificInfo.data(), text, m_manufacturerSpecificInfo.size());
    text += m_manufacturerSpecificInfo.size();
    std::memcpy(m_serialNumber.data(), text, m_serialNumber.size());
    text += m_serialNumber.size();
    std::memcpy(m_userDefinedName.data(), text, m_userDefinedName.size());
}

void CDevice::UpdateDeviceInfo(const std::uint8_t* announcement, std::size_t size)
{
    TakeAnnouncement(announcement, size);
    // Called after TakeAnnouncement has released the lock, with the new identity already in place.
    SetOnNetwork(true);
}

// Changes only the stored values and sends nothing to the device; the next announcement overwrites
// them.
void CDevice::SetIpAddresses(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway)
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    m_ipAddress = ip;
    m_subnetMask = mask;
    m_defaultGateway = gateway;
}

void CDevice::SetGvcpCapability(std::uint32_t capability)
{
    // The flags are stored independently of the identity lock. A capability of 0x6 sets both, 0x4
    // only packet resend.
    m_writeMemSupported.store((capability & kCapabilityWriteMem) != 0);
    m_packetResendSupported.store((capability & kCapabilityPacketResend) != 0);
}

std::uint32_t CDevice::GetIpAddress() const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    return m_ipAddress;
}

std::uint32_t CDevice::GetSubnetMask() const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    return m_subnetMask;
}

std::uint32_t CDevice::GetGateway() const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    return m_defaultGateway;
}

std::uint64_t CDevice::GetMacAddress() const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 0x0011 and
    // low 0x22334455 give 0x001122334455.
    return (static_cast<std::uint64_t>(m_macAddressHigh) << 32) | m_macAddressLow;
}

// Takes the lock itself, and std::mutex is not recursive, so it must not be called with
// m_identityLock held. The string is built before the lock is released.
template <std::size_t N>
std::string CDevice::Text(const std::array<char, N>& field) const
{
    std::lock_guard<std::mutex> lock(m_identityLock);
    // A field that uses all its bytes carries no terminating zero.
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

// These getters pass the member by reference without reading it, so the bytes are first touched
// inside Text, under the lock.
std::string CDevice::GetSerialNumber() const { return Text(m_serialNumber); }
std::string CDevice::GetManufacturerName() const { return Text(m_manufacturerName); }
std::string CDevice::GetModelName() const { return Text(m_modelName); }
std::string CDevice::GetUserDefinedName() const { return Text(m_userDefinedName); }

} // namespace ovra
