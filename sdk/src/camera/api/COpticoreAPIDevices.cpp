// COpticoreAPI: the device list and socket map look-ups, events and the
// IP configuration check.
#include "api/COpticoreAPI.h"
#include "devices/CU3VCameras.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"

#include "api/CEventDispatcher.h"
#include "devices/CDeviceDirectory.h"
#include "devices/CDiscoveryListing.h"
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

// Splits at the first three '.' into four parts; the last keeps any further dots.
std::vector<std::string> VersionParts(const std::string& text)
{
    // For example, "3.2.1.0.7" gives "3", "2", "1" and "0.7".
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
    // Pads a short text with empty parts, so "3.1" becomes "3", "1", "", "".
    // IsDriverVersionCompatible indexes all four parts without a bounds check and relies on this.
    parts.resize(4);
    return parts;
}

} // namespace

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
    // A MAC address has 48 bits; the upper 16 bits of the argument are dropped before the
    // comparison, so 0xFFFF001122334455 finds the device listed as 0x001122334455.
    return m_directory->HandOutFirst(
        [mac = macAddress & 0xFFFFFFFFFFFFull](const CDevice& device) { return device.GetMacAddress() == mac; });
}

IDevice* COpticoreAPI::GetDeviceBySerialNumber(const std::string& serialNumber)
{
    return m_directory->HandOutFirst([&](const CDevice& device) { return device.GetSerialNumber() == serialNumber; });
}

void COpticoreAPI::EndDiscoveryPass()
{
    m_listing->EndPass();
}

void COpticoreAPI::ClearSocketMap()
{
    m_routes->Clear();
}

std::map<std::uint32_t, std::vector<std::uint32_t>> COpticoreAPI::GetSocketMap() const
{
    return m_routes->HeardBy();
}

// Answers 0 when there is no device; RouteTo reads 0 as no host address and tries the next device.
std::uint32_t COpticoreAPI::GetHostAddress(const CDevice* device)
{
    if (device == nullptr)
        return 0;
    return m_routes->HostAddress(device->GetIpAddress(), device->GetSubnetMask());
}

SLocalInterface COpticoreAPI::RouteTo(std::uint32_t camera)
{
    // The callback keeps two cases apart: no value means that no device is listed at the address,
    // while 0 means that devices are listed there but none gave a host address.
    return m_routes->RouteTo(camera, [this, camera]() -> std::optional<std::uint32_t> {
        const std::vector<CDevice*> devices = m_directory->DevicesAt(camera);
        if (devices.empty())
            return std::nullopt;
        std::uint32_t host = 0;
        // Several entries can share one address; the first that yields a non-zero host address
        // decides.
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
    // Without a handler the call ends before the message is built and before the device is marked
    // as handed out.
    if (!m_events->HasHandler())
        return false;
    // The handler is about to receive this pointer, so the device is marked before the event is
    // raised. The cast requires every IDevice passed in to be a CDevice.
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
    // The function is noexcept: an exception leaving RaiseConnection would otherwise terminate the
    // process.
    try {
        m_events->RaiseConnection(device, connected);
    } catch (...) {
        // No memory for the event: it is lost; the attempt still completes.
    }
}

// ---- discovery ----

bool COpticoreAPI::IsDriverVersionCompatible(const std::string& version)
{
    // Built once, on the first call. An "X" accepts any part, even an empty one.
    static const std::vector<std::string> pattern = VersionParts("3.X.X.X");
    const std::vector<std::string> parts = VersionParts(version);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != "X" && pattern[i] != parts[i])
            return false;
    }
    return true;
}

// ---- IP configuration ----

std::int32_t COpticoreAPI::IsValidIpMaskGw(const CDevice* device, std::uint32_t ip, std::uint32_t mask,
                                           std::uint32_t gateway, bool skipNetworkChecks)
{
    // These checks come first, so an address that is in use or unreachable is reported even if the
    // gateway is wrong too. Skipping them leaves only the gateway test.
    if (!skipNetworkChecks) {
        const std::optional<std::uint32_t> current = device != nullptr
                                                         ? std::optional<std::uint32_t>(device->GetIpAddress())
                                                         : std::nullopt;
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
