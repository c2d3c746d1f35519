// COpticoreAPI: the device list and socket map look-ups, events and the
// heartbeat hooks.
#include "COpticoreAPI.h"

#include <algorithm>

namespace ovra {

namespace {

// Set while this thread is inside a handler's OnLog: a log raised from
// there is dropped instead of calling OnLog again without end.
thread_local bool t_inOnLog = false;

constexpr double kMinimumHeartbeatSeconds = 0.125;
constexpr int kHeartbeatWriteTries = 5;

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
        if (((local ^ ip) & mask) == 0)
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

// ---- heartbeat and image poll ----

void COpticoreAPI::Heartbeat()
{
    TryPush([this] { HeartbeatTask(); });
}

void COpticoreAPI::HeartbeatTask()
{
    // HEARTBEAT: the heartbeat writes to connected GigE Vision devices and
    // their loss handling come with the heartbeat itself.
}

void COpticoreAPI::PollImageBuffer()
{
    TryPush([this] { PollImageBufferTask(); });
}

void COpticoreAPI::PollImageBufferTask()
{
    // IMAGE WAIT: waking the callers of WaitForImage comes with the image
    // engines. Nobody can wait yet, so the poll timer has nothing to keep
    // running for.
    if (m_pollTimer)
        m_pollTimer->Stop();
}

double COpticoreAPI::GetHeartbeatTime()
{
    return m_heartbeatPeriod.load() / 1000.0;
}

void COpticoreAPI::SetHeartbeatTime(double seconds)
{
    if (RefuseOnWorker("SetHeartbeatTime"))
        return;
    if (!(seconds >= kMinimumHeartbeatSeconds))
        seconds = kMinimumHeartbeatSeconds;
    {
        std::lock_guard<std::mutex> operationLock(m_operationLock);
        std::lock_guard<std::mutex> initLock(m_initLock);
        const double ms = seconds * 1000.0;
        m_heartbeatPeriod.store(ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms));
        if (m_heartbeatTimer && !m_stopped) {
            m_heartbeatTimer->Stop();
            m_heartbeatTimer->StartTimer(m_heartbeatPeriod.load());
        }
    }
    const auto timeoutValue = static_cast<std::uint32_t>(4ull * static_cast<std::uint64_t>(GetHeartbeatTime() * 1000.0));
    for (IDevice* device : GetAllDevices()) {
        if (!device->IsOnNetwork() || !device->IsConnected())
            continue;
        for (int attempt = 0; attempt < kHeartbeatWriteTries; ++attempt) {
            if (SetRegister(static_cast<CDevice*>(device), gvcp::kRegHeartbeatTimeout, timeoutValue, nullptr, 0.0,
                            kGvcpFlagAcknowledge))
                break;
        }
    }
}

} // namespace ovra
