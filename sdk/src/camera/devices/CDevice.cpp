/*
 * Keeps a camera's identity as its announcement gave it and forwards register and IP calls to the
 * owning camera API. An announcement passes through UpdateDeviceInfo, which unpacks it into the
 * identity fields and then derives the device type from them. The getters copy fields out under
 * the identity lock, except the IP address, which is atomic. Register calls first pass
 * RefuseUnconnected, which also guarantees that the owner exists. A device may be built without an
 * owner: it still answers identity questions but sends nothing.
 */
#include "CDevice.h"

#include "control/BootstrapRegisters.h"

#include "api/COpticoreAPI.h"
#include "stream/CImageInfo.h"
#include "stream/CImageWaiter.h"
#include "CU3VDevice.h"
#include "control/GvcpTypes.h"
#include <utility>
#include <GenICam/GCException.h>

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// GVCP Capability register bits.

// Offsets of the DISCOVERY_ACK image.
constexpr std::size_t kOffsetVersionMajor = 8;
constexpr std::size_t kOffsetVersionMinor = 10;
constexpr std::size_t kOffsetDeviceMode = 12;
// The MAC address is six consecutive bytes, read as two from offset 18 and four from offset 20.
constexpr std::size_t kOffsetMacHigh = 18;
constexpr std::size_t kOffsetMacLow = 20;
constexpr std::size_t kOffsetIpOptions = 24;
constexpr std::size_t kOffsetIpCurrent = 28;
constexpr std::size_t kOffsetIp = 44;
constexpr std::size_t kOffsetMask = 60;
constexpr std::size_t kOffsetGateway = 76;
// The texts follow one another without gaps: three of 32 bytes, one of 48 and two of 16, together
// 176, which ends at byte 256.
constexpr std::size_t kOffsetTexts = 80;

} // namespace

SDeviceImageState::SDeviceImageState(std::shared_ptr<CImageWaiter> imageWaiter, std::uint32_t frames)
    : waiter(std::move(imageWaiter)), frameCount(frames)
{}

// Defined in this file, where CImageInfo is a complete type, as destroying the image records
// requires.
SDeviceImageState::~SDeviceImageState() = default;

// Without an owner the frame count falls back to 10 and there are no image engines. The
// initialisers use the parameter and not m_owner, because m_images is declared before m_owner and
// is therefore initialised first.
CDevice::CDevice(COpticoreAPI* owner, const std::uint8_t* announcement, std::size_t size)
    : m_statisticsPort(this),
      m_images(std::make_shared<CImageWaiter>(), owner != nullptr ? owner->GetFrameBufferCount() : 10),
      m_deviceNodeMap(std::make_unique<GenApi::CNodeMapRef>("Device")),
      m_statisticsNodeMap(std::make_unique<GenApi::CNodeMapRef>("Device")), m_owner(owner),
      m_imageEngines(owner != nullptr ? &owner->ImageEngines() : nullptr)
{
    // Runs in the body because the type rule may create the USB3 Vision part, which needs m_owner
    // already set.
    UpdateDeviceInfo(announcement, size);
    m_images.infos.push_back(std::make_unique<CImageInfo>());
}

CDevice::~CDevice()
{
    // The node maps go first: they still hold this object as their port.
    m_deviceNodeMap.reset();
    m_statisticsNodeMap.reset();
    // This part was given a pointer to the device, so it goes while the other members still exist.
    m_u3vPart.reset();
    m_images.infos.clear();
}

void CDevice::TakeAnnouncement(const std::uint8_t* announcement, std::size_t size)
{
    // A zero-filled copy of the full image, so a short announcement can never
    // be read beyond its end.
    std::uint8_t image[gvcp::kDiscoveryAckSize] = {};
    if (announcement != nullptr)
        std::memcpy(image, announcement, std::min(size, sizeof(image)));

    // The lock is taken after the copy is complete and held to the end, so a getter that takes it
    // sees the fields of one announcement, never a mixture of two.
    CLock lock(m_identityLock);
    m_specVersionMajor = gvcp::GetU16(image + kOffsetVersionMajor);
    m_specVersionMinor = gvcp::GetU16(image + kOffsetVersionMinor);
    m_deviceMode = gvcp::GetU32(image + kOffsetDeviceMode);
    m_macAddressHigh = gvcp::GetU16(image + kOffsetMacHigh);
    m_macAddressLow = gvcp::GetU32(image + kOffsetMacLow);
    m_supportedIpConfiguration = gvcp::GetU32(image + kOffsetIpOptions);
    m_enabledIpConfiguration = gvcp::GetU32(image + kOffsetIpCurrent);
    m_ipAddress.store(gvcp::GetU32(image + kOffsetIp));
    m_subnetMask = gvcp::GetU32(image + kOffsetMask);
    m_defaultGateway = gvcp::GetU32(image + kOffsetGateway);
    const std::uint8_t* text = image + kOffsetTexts;
    // The order of the fields is their order in the image, since the text pointer just moves on by
    // the size of the last one. Reordering the list would swap the names.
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

// The identity has to be taken before the type rule runs, because the rule judges by the MAC and
// IP address just stored.
void CDevice::UpdateDeviceInfo(const std::uint8_t* announcement, std::size_t size)
{
    SetOnNetwork(true);
    TakeAnnouncement(announcement, size);
    ApplyDeviceTypeRule();
}

// Derives the type from the identity: a MAC or IP address other than zero means GigE Vision, none
// at all means USB3 Vision. An announcement shorter than 19 bytes, or a null one, leaves both
// addresses zero and so counts as USB3 Vision.
void CDevice::ApplyDeviceTypeRule()
{
    const ovra_DEVICE_TYPE type = m_deviceType.load();
    // An unusable type is kept, so a repeated announcement does not make such a camera usable
    // again.
    if (type == ovra_DEVICE_TYPE_U3V_UNUSABLE || type == ovra_DEVICE_TYPE_GEV_UNUSABLE)
        return;
    // The answer is copied out so that the lock is released before the USB3 Vision part is
    // constructed.
    bool addressed = false;
    {
        CLock lock(m_identityLock);
        addressed = m_macAddressHigh != 0 || m_macAddressLow != 0 || m_ipAddress.load() != 0;
    }
    if (addressed) {
        m_deviceType.store(ovra_DEVICE_TYPE_GEV);
        return;
    }
    // The part is created before the type is stored: in the other order a thread could read U3V
    // from GetDeviceType while GetU3VPart still gave null.
    m_u3vPart = std::make_unique<CU3VDevice>(this, m_owner, m_owner != nullptr ? m_owner->GetFrameBufferCount() : 1);
    m_deviceType.store(ovra_DEVICE_TYPE_U3V);
}

// Updates this object's record and sends nothing to the camera; ForceIpAddress is the call that
// goes out through the owner.
void CDevice::SetIpAddresses(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway)
{
    CLock lock(m_identityLock);
    m_ipAddress.store(ip);
    m_subnetMask = mask;
    m_defaultGateway = gateway;
}

bool CDevice::IsU3VDevice() const
{
    // The answer follows the part and not m_deviceType, so a type set through SetDeviceType does
    // not change it.
    return m_u3vPart != nullptr;
}

std::uint32_t CDevice::GetVersion() const
{
    CLock lock(m_identityLock);
    // Major in the upper 16 bits, minor in the lower: version 1.2 gives 0x00010002. Versions
    // therefore compare correctly as plain numbers.
    return (static_cast<std::uint32_t>(m_specVersionMajor) << 16) | m_specVersionMinor;
}

bool CDevice::IsBigEndianDevice() const
{
    CLock lock(m_identityLock);
    return (m_deviceMode & 0x80000000u) != 0;
}

std::uint32_t CDevice::GetCharacterSet() const
{
    CLock lock(m_identityLock);
    return m_deviceMode & 0x1u;
}

std::uint32_t CDevice::GetSupportedIpConfiguration() const
{
    CLock lock(m_identityLock);
    return m_supportedIpConfiguration;
}

std::uint32_t CDevice::GetEnabledIpConfiguration() const
{
    CLock lock(m_identityLock);
    return m_enabledIpConfiguration;
}

bool CDevice::SetImageBufferFrameCount(std::uint32_t count)
{
    // Stores the count and nothing else; any value is accepted, 0 included, and the queue is not
    // touched here.
    m_images.frameCount.store(count);
    return true;
}

void CDevice::SetGvcpCapability(std::uint32_t capability)
{
    // Each flag is replaced on every call, so a capability bit that is no longer set also clears
    // its flag.
    m_writeMemSupported.store((capability & bootstrap::kCapabilityWriteMem) != 0);
    m_packetResendSupported.store((capability & bootstrap::kCapabilityPacketResend) != 0);
}

std::uint32_t CDevice::GetIpAddress() const
{
    return m_ipAddress.load();
}

std::uint32_t CDevice::GetSubnetMask() const
{
    CLock lock(m_identityLock);
    return m_subnetMask;
}

std::uint32_t CDevice::GetGateway() const
{
    CLock lock(m_identityLock);
    return m_defaultGateway;
}

std::uint64_t CDevice::GetMacAddress() const
{
    CLock lock(m_identityLock);
    // The high part is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 0x0011 and low 0x22334455 give 0x001122334455.
    return (static_cast<std::uint64_t>(m_macAddressHigh) << 32) | m_macAddressLow;
}

// Takes a pointer to the member and not the array itself, so that the field is first touched under
// the lock. The returned string is a copy and stays valid when a new announcement overwrites the
// field.
template <std::size_t N>
std::string CDevice::Text(const std::array<char, N> CDevice::*field) const
{
    CLock lock(m_identityLock);
    const std::array<char, N>& text = this->*field;
    // A field that uses all its bytes carries no terminating zero.
    const auto end = std::find(text.begin(), text.end(), '\0');
    return std::string(text.begin(), end);
}

std::string CDevice::GetSerialNumber() const
{
    return Text(&CDevice::m_serialNumber);
}
std::string CDevice::GetManufacturerName() const
{
    return Text(&CDevice::m_manufacturerName);
}
std::string CDevice::GetModelName() const
{
    return Text(&CDevice::m_modelName);
}
std::string CDevice::GetDeviceVersion() const
{
    return Text(&CDevice::m_deviceVersion);
}
std::string CDevice::GetManufacturerSpecificInfo() const
{
    return Text(&CDevice::m_manufacturerSpecificInfo);
}
// While connected the camera's own feature is the truth (the announcement is
// as old as the last discovery); otherwise the announced name.
std::string CDevice::GetUserDefinedName() const
{
    if (!IsConnected())
        return Text(&CDevice::m_userDefinedName);
    std::string name;
    try {
        // A failed read while connected gives an empty name; there is no falling back to the
        // announced one, which may be out of date.
        if (!GetStringNodeValue("DeviceUserID", name))
            name.clear();
    } catch (const GenICam::GenericException&) {
        name.clear(); // no description loaded
    }
    return name;
}

// The bootstrap register holds 16 bytes with a terminating zero: at most 15
// characters. The announced name stays until the next discovery.
bool CDevice::SetUserDefinedName(const std::string& name)
{
    constexpr std::size_t kMaxUserNameLength = 15;
    if (RefuseUnconnected())
        return false;
    try {
        // A longer name is cut, not refused: of 20 characters the first 15 are written, and the
        // call can still return true.
        return SetStringNodeValue("DeviceUserID", name.substr(0, kMaxUserNameLength));
    } catch (const GenICam::GenericException&) {
        return false; // no description loaded
    }
}
bool CDevice::SetIpConfiguration(std::uint8_t bits)
{
    constexpr std::uint32_t kIpConfigurationRegister = 0x0014;
    // Goes through SetRegister and so needs a connection. GetEnabledIpConfiguration is not updated
    // here and keeps giving the announced bits until the next announcement.
    return SetRegister(kIpConfigurationRegister, bits, nullptr, 0.0, kGvcpFlagAcknowledge);
}

bool CDevice::ForceIpAddress(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, _GEV_STATUS* status,
                             double timeout, GVCP_FLAGS flags)
{
    // Does not ask for a connection, unlike the register calls, because a camera may need a new
    // address before it can be connected at all.
    return m_owner != nullptr && m_owner->ForceIpAddress(this, ip, mask, gateway, status, timeout, flags);
}

bool CDevice::IsSameSubnet() const
{
    // USB cameras have no subnet to compare, so they answer true, as does an unusable GigE Vision
    // camera. For the other types, a host address of 0 means that the owner knows none for this
    // camera.
    switch (GetDeviceType()) {
    case ovra_DEVICE_TYPE_U3V:
    case ovra_DEVICE_TYPE_U3V_UNUSABLE:
    case ovra_DEVICE_TYPE_GEV_UNUSABLE: return true;
    default: return m_owner != nullptr && m_owner->GetHostAddress(this) != 0;
    }
}

std::int32_t CDevice::IsValidIpMaskGw(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, bool checkOwnSubnet)
{
    return m_owner != nullptr ? m_owner->IsValidIpMaskGw(this, ip, mask, gateway, checkOwnSubnet) : 0;
}

// A false answer means go ahead, and it guarantees both a connection and an owner, so callers may
// use m_owner afterwards without a null check. The check holds for the moment it is made; the
// connection can end before the forwarded call runs.
bool CDevice::RefuseUnconnected()
{
    if (IsConnected() && m_owner != nullptr)
        return false;
    // Nothing is sent; the reason is the caller's to read.
    if (m_owner != nullptr)
        m_owner->LastError().Fail(OVRA_ERROR_DISCONNECTED);
    return true;
}

bool CDevice::SetRegister(std::uint32_t address, std::uint32_t value, _GEV_STATUS* status, double timeout,
                          GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    // The owner's answer is passed on unchanged. When the call was refused above, status has not
    // been written, so callers must not read it as the camera's reply.
    return m_owner->SetRegister(this, address, value, status, timeout, flags);
}

bool CDevice::SetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, const std::uint32_t* values,
                               std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    // The arrays are passed on as pointers, so both must hold at least count elements.
    return m_owner->SetRegisterMulti(this, count, addresses, values, index, status, timeout, flags);
}

bool CDevice::GetRegister(std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status, double timeout,
                          GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    // The value is the owner's to fill in; a refused call leaves it as the caller had it.
    return m_owner->GetRegister(this, address, value, status, timeout, flags);
}

bool CDevice::GetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, std::uint32_t* values,
                               std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    // As with the single read, a refusal leaves values, index and status untouched, so the return
    // value has to be checked before they are used.
    return m_owner->GetRegisterMulti(this, count, addresses, values, index, status, timeout, flags);
}

} // namespace ovra
