// COpticoreAPI: the device list and socket map look-ups, events and the
// heartbeat hooks.
#include "api/COpticoreAPI.h"
#include "devices/CU3VCameras.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"

#include "api/CEventDispatcher.h"
#include "devices/CDeviceDirectory.h"
#include "control/CSocketRoutes.h"
#include "SystemHelpers.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace ovra {

namespace {

// IsValidIpMaskGw's answers.
constexpr std::int32_t kIpConfigValid = 1;
constexpr std::int32_t kIpConfigInUse = 2;
constexpr std::int32_t kIpConfigUnreachable = 3;
constexpr std::int32_t kIpConfigGatewayOutside = 4;

// Does a device of this type pass a FindAllDevices filter? Unknown filter
// values select everything, like 0.
bool MatchesTypeFilter(ovra_DEVICE_TYPE type, ovra_DEVICE_TYPE filter)
{
    switch (static_cast<int>(filter)) {
    case ovra_DEVICE_TYPE_U3V: return type == ovra_DEVICE_TYPE_U3V || type == ovra_DEVICE_TYPE_U3V_UNUSABLE;
    case ovra_DEVICE_TYPE_GEV: return type == ovra_DEVICE_TYPE_GEV || type == ovra_DEVICE_TYPE_GEV_UNUSABLE;
    case ovra_DEVICE_TYPE_U3V_UNUSABLE: return type == ovra_DEVICE_TYPE_U3V_UNUSABLE;
    case ovra_DEVICE_TYPE_GEV_UNUSABLE: return type == ovra_DEVICE_TYPE_GEV_UNUSABLE;
    default: return true;
    }
}

// Splits at the first three '.' into four parts; the last keeps any further dots.
std::vector<std::string> VersionParts(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.', begin);
        if (dot == std::string::npos)
            break;
        parts.push_back(text.substr(begin, dot - begin));
        begin = dot + 1;
    }
    parts.push_back(text.substr(std::min(begin, text.size())));
    parts.resize(4);
    return parts;
}

} // namespace

std::vector<CDevice*> COpticoreAPI::DevicesAt(std::uint32_t ipAddress, std::size_t most) const
{
    return m_directory->DevicesAt(ipAddress, most);
}

SAnsweringDevices COpticoreAPI::DevicesAnsweringAt(std::uint32_t ipAddress) const
{
    return m_directory->DevicesAnsweringAt(ipAddress);
}

CDevice* COpticoreAPI::DeviceWithMac(std::uint64_t macAddress) const
{
    return m_directory->DeviceWithMac(macAddress);
}

std::vector<IDevice*> COpticoreAPI::GetAllDevices()
{
    return m_directory->HandOutAll();
}

std::vector<IDevice*> COpticoreAPI::GetDeviceByIp(std::uint32_t ipAddress)
{
    return m_directory->HandOutAt(ipAddress);
}

IDevice* COpticoreAPI::GetDeviceByMac(std::uint64_t macAddress)
{
    return m_directory->HandOutFirst(
        [mac = macAddress & 0xFFFFFFFFFFFFull](const CDevice& device) { return device.GetMacAddress() == mac; });
}

IDevice* COpticoreAPI::GetDeviceBySerialNumber(const std::string& serialNumber)
{
    return m_directory->HandOutFirst([&](const CDevice& device) { return device.GetSerialNumber() == serialNumber; });
}

std::vector<CDevice*> COpticoreAPI::ConnectedDevices() const
{
    std::vector<CDevice*> connected;
    m_directory->ForEach([&connected](CDevice& device) {
        if (device.IsConnected())
            connected.push_back(&device);
    });
    return connected;
}

void COpticoreAPI::MarkUnconnectedOffNetwork()
{
    m_directory->MarkUnconnectedOffNetwork();
}

CDevice* COpticoreAPI::AddDevice(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                                 std::uint32_t errorCode)
{
    CDevice* added = m_directory->Add(announcement, size, type, errorCode);
    if (added == nullptr)
        LogListFull();
    return added;
}

void COpticoreAPI::LogListFull()
{
    if (m_directory->ClaimListFullReport())
        LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   "Device list full: " + std::to_string(kMaxListedDevices) +
                       " devices are listed; further answers of this discovery are not listed.",
                   kEventSource);
}

void COpticoreAPI::EndDiscoveryPass()
{
    const bool allPlaced = m_directory->EndPass([this](CDevice& added, const CDeviceDirectory::SWaitingAnswer& answer) {
        m_routes->Record(gvcp::GetU32(answer.bytes.data() + 44), added.GetSubnetMask(), answer.heardOn);
    });
    if (!allPlaced)
        LogListFull();
}

std::size_t COpticoreAPI::GetRetiredDeviceCount() const
{
    return m_directory->GetRetiredCount();
}

std::size_t COpticoreAPI::GetListedDeviceCount() const
{
    return m_directory->GetListedCount();
}

void COpticoreAPI::ClearSocketMap()
{
    m_routes->Clear();
}

std::map<std::uint32_t, std::vector<std::uint32_t>> COpticoreAPI::GetSocketMap() const
{
    return m_routes->HeardBy();
}

std::uint32_t COpticoreAPI::GetHostAddress(const CDevice* device)
{
    if (device == nullptr)
        return 0;
    return m_routes->HostAddress(device->GetIpAddress(), device->GetSubnetMask());
}

SLocalInterface COpticoreAPI::RouteTo(std::uint32_t camera)
{
    return m_routes->RouteTo(camera, [this, camera]() -> std::optional<std::uint32_t> {
        const std::vector<CDevice*> devices = DevicesAt(camera);
        if (devices.empty())
            return std::nullopt;
        std::uint32_t host = 0;
        for (const CDevice* device : devices) {
            host = GetHostAddress(device);
            if (host != 0)
                break;
        }
        return host;
    });
}

// ---- events ----

// The handler is swapped without a lock: a handler may (un)register from
// inside an event. An event already under way still runs with the handler it
// loaded; the handler must outlive that call.
bool COpticoreAPI::RegisterCallback(ICallbackEvent* handler)
{
    m_events->SetHandler(handler);
    return true;
}

bool COpticoreAPI::UnregisterCallback()
{
    m_events->SetHandler(nullptr);
    return true;
}

bool COpticoreAPI::LogMessage(IDevice* device, std::int32_t priority, std::int32_t type, std::int32_t value,
                              const std::string& message, const std::string& source)
{
    if (!m_events->HasHandler())
        return false;
    if (device != nullptr)
        static_cast<CDevice*>(device)->MarkHandedOut();
    return m_events->RaiseLog(device, MakeEventMessage(priority, type, value, message, source));
}

void COpticoreAPI::NotifyConnection(IDevice* device, bool connected) noexcept
{
    if (!m_events->HasHandler())
        return;
    if (device != nullptr)
        static_cast<CDevice*>(device)->MarkHandedOut();
    try {
        m_events->RaiseConnection(device, connected);
    } catch (...) {
        // No memory for the event: it is lost; the attempt still completes.
    }
}

// ---- discovery: the device list ----

bool COpticoreAPI::IsDriverVersionCompatible(const std::string& version)
{
    static const std::vector<std::string> pattern = VersionParts("3.X.X.X");
    const std::vector<std::string> parts = VersionParts(version);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != "X" && pattern[i] != parts[i])
            return false;
    }
    return true;
}

bool COpticoreAPI::ListAnnouncedDevice(const std::uint8_t* buffer, std::size_t size, bool directed,
                                       const SLocalInterface& heardOn)
{
    const std::uint64_t mac = (static_cast<std::uint64_t>(gvcp::GetU16(buffer + 18)) << 32) | gvcp::GetU32(buffer + 20);
    const std::uint32_t ip = gvcp::GetU32(buffer + 44); // current IP of the announcement
    CDevice* known = m_directory->KnownGevDevice(mac, ip);
    // Only the worker adds or removes entries, so the entry found stays.
    if (known != nullptr && known->IsConnected() && known->GetIpAddress() != ip) {
        // Another device announces the MAC of a connected camera: the
        // connection keeps the address it was made at, and the announcement
        // is not listed until the disconnect.
        ReportAddressClaim(*known, ip);
        return !directed;
    }
    if (known != nullptr) {
        known->UpdateDeviceInfo(buffer, size);
    } else {
        // The camera asked at its address is always listed.
        known = m_directory->MakeRoomForAnswer(directed) ? AddDevice(buffer, size, ovra_DEVICE_TYPE_GEV, 0) : nullptr;
        if (known == nullptr) {
            LogListFull();
            if (!directed)
                m_directory->KeepWaitingAnswer(buffer, size, CDeviceDirectory::GevListKey(mac, ip), heardOn);
            // The list is full; the answer itself was well-formed, but a
            // directed discovery did not find its camera listed.
            return !directed;
        }
    }
    known->SetAnsweredPass(m_directory->GetDiscoveryPass());
    // The interface that heard this answer is the one the camera's commands
    // take from now on.
    m_routes->Record(ip, known->GetSubnetMask(), heardOn);
    return true;
}

void COpticoreAPI::ReportAddressClaim(CDevice& connected, std::uint32_t claimedFrom)
{
    if (!connected.ClaimAddressClaimReport())
        return;
    LogMessage(&connected, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_WARNING, 0,
               "A device at " + DottedAddress(claimedFrom) + " announces the MAC address of the camera connected at " +
                   DottedAddress(connected.GetIpAddress()) + "; it is not listed while that camera stays connected.",
               kEventSource);
}

void COpticoreAPI::BeginDiscoveryPass()
{
    m_directory->BeginPass();
}

void COpticoreAPI::ApplyTypeFilter(ovra_DEVICE_TYPE filter)
{
    m_directory->MarkOffNetworkUnless([filter](ovra_DEVICE_TYPE type) { return MatchesTypeFilter(type, filter); });
}

// ---- IP configuration ----

std::int32_t COpticoreAPI::IsValidIpMaskGw(const CDevice* device, std::uint32_t ip, std::uint32_t mask,
                                           std::uint32_t gateway, bool skipNetworkChecks)
{
    if (!skipNetworkChecks) {
        const std::optional<std::uint32_t> current =
            device != nullptr ? std::optional<std::uint32_t>(device->GetIpAddress()) : std::nullopt;
        switch (m_routes->CheckNewAddress(current, ip, mask)) {
        case CSocketRoutes::EAddressCheck::InUse: return kIpConfigInUse;
        case CSocketRoutes::EAddressCheck::Unreachable: return kIpConfigUnreachable;
        case CSocketRoutes::EAddressCheck::Reachable: break;
        }
    }
    if (gateway != 0 && ((gateway ^ ip) & mask) != 0)
        return kIpConfigGatewayOutside;
    return kIpConfigValid;
}

void COpticoreAPI::DeleteU3VDevice(IDevice* device)
{
    m_u3v->Delete(device);
}

} // namespace ovra
