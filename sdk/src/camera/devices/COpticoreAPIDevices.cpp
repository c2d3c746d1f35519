// COpticoreAPI: the device list and socket map look-ups, events and the
// heartbeat hooks.
#include "api/COpticoreAPI.h"

#include <algorithm>

namespace ovra {

namespace {

// Set while this thread is inside a handler's OnLog: a log raised from
// there is dropped instead of calling OnLog again without end.
thread_local bool t_inOnLog = false;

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

bool IsFlaggedType(ovra_DEVICE_TYPE type)
{
    return type == ovra_DEVICE_TYPE_U3V_UNUSABLE || type == ovra_DEVICE_TYPE_GEV_UNUSABLE;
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

std::vector<CDevice*> COpticoreAPI::DevicesAt(std::uint32_t ipAddress) const
{
    std::vector<CDevice*> found;
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (device->GetIpAddress() == ipAddress)
            found.push_back(device.get());
    }
    return found;
}

CDevice* COpticoreAPI::DeviceWithMac(std::uint64_t macAddress) const
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (device->GetMacAddress() == macAddress)
            return device.get();
    }
    return nullptr;
}

std::vector<IDevice*> COpticoreAPI::GetAllDevices()
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    std::vector<IDevice*> devices;
    devices.reserve(m_devices.size());
    for (const auto& device : m_devices)
        devices.push_back(device.get());
    return devices;
}

std::vector<IDevice*> COpticoreAPI::GetDeviceByIp(std::uint32_t ipAddress)
{
    const std::vector<CDevice*> found = DevicesAt(ipAddress);
    return std::vector<IDevice*>(found.begin(), found.end());
}

IDevice* COpticoreAPI::GetDeviceByMac(std::uint64_t macAddress)
{
    return DeviceWithMac(macAddress & 0xFFFFFFFFFFFFull);
}

IDevice* COpticoreAPI::GetDeviceBySerialNumber(const std::string& serialNumber)
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (device->GetSerialNumber() == serialNumber)
            return device.get();
    }
    return nullptr;
}

CDevice* COpticoreAPI::AddDevice(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                                 std::uint32_t errorCode)
{
    auto device = std::make_unique<CDevice>(this, announcement, size);
    device->SetOnNetwork(true);
    device->SetDeviceType(type);
    device->SetErrorCode(errorCode);
    CDevice* added = device.get();
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    m_devices.push_back(std::move(device));
    return added;
}

void COpticoreAPI::DeleteU3VDevice(IDevice* /*device*/)
{
    // USB3 VISION: devices of types 1 and 3 are removed (as a queued task, so
    // that no worker task still holds them) once the USB3 Vision path exists.
    // No such device can be listed before then.
}

void COpticoreAPI::ClearSocketMap()
{
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    m_socketMap.clear();
}

std::map<std::uint32_t, std::vector<std::uint32_t>> COpticoreAPI::GetSocketMap() const
{
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    return m_socketMap;
}

std::uint32_t COpticoreAPI::GetHostAddress(const CDevice* device)
{
    if (device == nullptr)
        return 0;
    const std::uint32_t ip = device->GetIpAddress();
    const std::uint32_t mask = device->GetSubnetMask();
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    const auto entry = m_socketMap.find(ip);
    if (entry == m_socketMap.end())
        return 0;
    for (std::uint32_t local : entry->second) {
        // 0 stands for an answer heard on the directed socket, whose
        // interface is unknown; it is no address (and under a mask of 0 it
        // would match anything).
        if (local != 0 && ((local ^ ip) & mask) == 0)
            return local;
    }
    return 0;
}

// ---- events ----

// The handler pointer is atomic, so the change needs no lock of the
// operations: taking the operation lock here would deadlock a handler that
// (un)registers from inside an event on the worker thread while a caller's
// operation waits for that worker. An event already under way still runs
// with the handler it loaded; the handler must outlive that call.
bool COpticoreAPI::RegisterCallback(ICallbackEvent* handler)
{
    std::lock_guard<std::mutex> initLock(m_initLock);
    m_callback.store(handler);
    return true;
}

bool COpticoreAPI::UnregisterCallback()
{
    std::lock_guard<std::mutex> initLock(m_initLock);
    m_callback.store(nullptr);
    return true;
}

bool COpticoreAPI::LogMessage(IDevice* device, std::int32_t priority, std::int32_t type, std::int32_t value,
                              const std::string& message, const std::string& source)
{
    ICallbackEvent* handler = m_callback.load();
    if (handler == nullptr || t_inOnLog)
        return false;
    _EventMessage record = MakeEventMessage(priority, type, value, message, source);
    t_inOnLog = true;
    try {
        handler->OnLog(device, &record);
    } catch (...) {
        // A handler's failure must not end the thread that raised the event.
    }
    t_inOnLog = false;
    return true;
}

void COpticoreAPI::NotifyConnection(IDevice* device, bool connected) noexcept
{
    ICallbackEvent* handler = m_callback.load();
    if (handler == nullptr)
        return;
    try {
        if (connected)
            handler->OnConnect(device);
        else
            handler->OnDisconnect(device);
    } catch (...) {
        // The attempt that raised the event must still complete.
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

bool COpticoreAPI::ListAnnouncedDevice(const std::uint8_t* buffer, std::size_t size)
{
    const std::uint64_t mac = (static_cast<std::uint64_t>(gvcp::GetU16(buffer + 18)) << 32) | gvcp::GetU32(buffer + 20);
    const std::uint32_t ip = gvcp::GetU32(buffer + 44);  // current IP of the announcement
    CDevice* known = nullptr;
    {
        // Only a GigE Vision entry can be the same camera. A camera that
        // announces MAC 0 has no identity to match by, so it is taken as the
        // camera already listed with MAC 0 at the same address, never as a
        // USB3 Vision entry (whose MAC is 0 too) or another camera.
        std::lock_guard<std::mutex> lock(m_deviceListLock);
        for (const auto& device : m_devices) {
            if (device->GetDeviceType() != ovra_DEVICE_TYPE_GEV || device->GetMacAddress() != mac)
                continue;
            if (mac == 0 && device->GetIpAddress() != ip)
                continue;
            known = device.get();
            break;
        }
    }
    // An answer by broadcast left the socket map without the interface that
    // heard it.
    RecordBroadcastOrigins(ip);
    // Only the worker adds or removes entries, so the entry found stays.
    if (known != nullptr)
        known->UpdateDeviceInfo(buffer, size);
    else
        AddDevice(buffer, size, ovra_DEVICE_TYPE_GEV, 0);
    return true;
}

void COpticoreAPI::RemoveFlaggedDevices()
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                   [](const auto& device) { return IsFlaggedType(device->GetDeviceType()); }),
                    m_devices.end());
}

void COpticoreAPI::ApplyTypeFilter(ovra_DEVICE_TYPE filter)
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (!MatchesTypeFilter(device->GetDeviceType(), filter))
            device->SetOnNetwork(false);
    }
}

// ---- IP configuration ----

void COpticoreAPI::MoveSocketMapEntry(std::uint32_t from, std::uint32_t to)
{
    if (from == to)
        return;
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    const auto old = m_socketMap.find(from);
    if (old == m_socketMap.end())
        return;
    m_socketMap[to] = old->second;
    m_socketMap.erase(from);
}

std::int32_t COpticoreAPI::IsValidIpMaskGw(const CDevice* device, std::uint32_t ip, std::uint32_t mask,
                                           std::uint32_t gateway, bool skipNetworkChecks)
{
    if (!skipNetworkChecks) {
        // No entry for the device's own address means no local interface is
        // known to hear it: no subnet can then be called reachable.
        const std::uint32_t current = device != nullptr ? device->GetIpAddress() : 0;
        std::lock_guard<std::mutex> lock(m_socketMapLock);
        if (ip != current && m_socketMap.count(ip) != 0)
            return kIpConfigInUse;
        const auto entry = device != nullptr ? m_socketMap.find(current) : m_socketMap.end();
        if (entry == m_socketMap.end())
            return kIpConfigUnreachable;
        const bool reachable = std::any_of(entry->second.begin(), entry->second.end(),
                                           [&](std::uint32_t local) { return ((local ^ ip) & mask) == 0; });
        if (!reachable)
            return kIpConfigUnreachable;
    }
    if (gateway != 0 && ((gateway ^ ip) & mask) != 0)
        return kIpConfigGatewayOutside;
    return kIpConfigValid;
}

} // namespace ovra
