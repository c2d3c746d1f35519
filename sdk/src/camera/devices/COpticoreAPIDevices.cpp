// COpticoreAPI: the device list and socket map look-ups, events and the
// heartbeat hooks.
#include "api/COpticoreAPI.h"

#include "SystemHelpers.h"

#include <algorithm>
#include <functional>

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

bool InSubnet(std::uint32_t local, std::uint32_t camera, std::uint32_t mask)
{
    // 0 stands for an answer heard where the interface was unknown; it is no
    // address (and under a mask of 0 it would match anything).
    return local != 0 && ((local ^ camera) & mask) == 0;
}

// The first local address of the list in the camera's subnet; 0 when none.
std::uint32_t FirstInSubnet(const std::vector<std::uint32_t>& locals, std::uint32_t camera, std::uint32_t mask)
{
    const auto found = std::find_if(locals.begin(), locals.end(),
                                    [&](std::uint32_t local) { return InSubnet(local, camera, mask); });
    return found == locals.end() ? 0 : *found;
}

// A GigE Vision camera is known by its MAC address. One that announces MAC 0
// has no identity of its own; it is known by its address instead, in a key
// space of its own above the 48 bits of a MAC.
std::uint64_t GevListKey(std::uint64_t mac, std::uint32_t ip)
{
    constexpr std::uint64_t kAddressKey = std::uint64_t{1} << 48;
    return mac != 0 ? mac : kAddressKey | ip;
}

} // namespace

std::vector<CDevice*> COpticoreAPI::DevicesAt(std::uint32_t ipAddress, std::size_t most) const
{
    std::vector<CDevice*> found;
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (found.size() >= most)
            break;
        if (device->GetIpAddress() == ipAddress)
            found.push_back(device.get());
    }
    return found;
}

// Entries of cameras that stopped answering may share the address of the
// camera that answers there now: a camera replaced by another, or one that
// once announced made-up identities. Discovery marks them off the network,
// so they no longer make the camera's acknowledges look ambiguous.
COpticoreAPI::SAnsweringDevices COpticoreAPI::DevicesAnsweringAt(std::uint32_t ipAddress) const
{
    SAnsweringDevices answering;
    SAnsweringDevices all;
    const std::size_t most = answering.entries.size();
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (answering.count >= most)
            break;
        if (device->GetIpAddress() != ipAddress)
            continue;
        if (device->IsOnNetwork())
            answering.entries[answering.count++] = device.get();
        if (all.count < most)
            all.entries[all.count++] = device.get();
    }
    return answering.empty() ? all : answering;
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

// The public look-ups mark what they hand out while the entries are still
// listed (under the list lock), so an entry never leaves the list unmarked
// after a caller received it.
std::vector<IDevice*> COpticoreAPI::GetAllDevices()
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    std::vector<IDevice*> devices;
    devices.reserve(m_devices.size());
    for (const auto& device : m_devices) {
        device->MarkHandedOut();
        devices.push_back(device.get());
    }
    return devices;
}

std::vector<IDevice*> COpticoreAPI::GetDeviceByIp(std::uint32_t ipAddress)
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    std::vector<IDevice*> found;
    for (const auto& device : m_devices) {
        if (device->GetIpAddress() == ipAddress) {
            device->MarkHandedOut();
            found.push_back(device.get());
        }
    }
    return found;
}

IDevice* COpticoreAPI::GetDeviceByMac(std::uint64_t macAddress)
{
    return HandOutFirstLocked(
        [mac = macAddress & 0xFFFFFFFFFFFFull](const CDevice& device) { return device.GetMacAddress() == mac; });
}

IDevice* COpticoreAPI::GetDeviceBySerialNumber(const std::string& serialNumber)
{
    return HandOutFirstLocked([&](const CDevice& device) { return device.GetSerialNumber() == serialNumber; });
}

CDevice* COpticoreAPI::HandOutFirstLocked(const std::function<bool(const CDevice&)>& matches)
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (matches(*device)) {
            device->MarkHandedOut();
            return device.get();
        }
    }
    return nullptr;
}

std::vector<CDevice*> COpticoreAPI::ConnectedDevices() const
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    std::vector<CDevice*> connected;
    for (const auto& device : m_devices) {
        if (device->IsConnected())
            connected.push_back(device.get());
    }
    return connected;
}

void COpticoreAPI::MarkUnconnectedOffNetwork()
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    for (const auto& device : m_devices) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
}

CDevice* COpticoreAPI::AddDevice(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                                 std::uint32_t errorCode)
{
    auto device = std::make_unique<CDevice>(this, announcement, size);
    device->SetOnNetwork(true);
    device->SetDeviceType(type);
    device->SetErrorCode(errorCode);
    CDevice* added = device.get();
    {
        std::lock_guard<std::mutex> lock(m_deviceListLock);
        if (m_devices.size() < kMaxListedDevices) {
            m_devices.push_back(std::move(device));
            if (type == ovra_DEVICE_TYPE_GEV)
                m_gevDevicesByKey[GevListKey(added->GetMacAddress(), added->GetIpAddress())] = added;
            return added;
        }
    }
    LogListFull();
    return nullptr;
}

void COpticoreAPI::LogListFull()
{
    if (!m_deviceLimitLogged.exchange(true))
        LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   "Device list full: " + std::to_string(kMaxListedDevices) +
                       " devices are listed; further answers of this discovery are not listed.",
                   kEventSource);
}

// A full list takes a new camera's answer in the place of an entry that has
// stopped answering, so that a camera announcing thousands of made-up
// identities cannot lock the list, neither while it floods nor after. Entries
// give way, never a connected one nor one of another type:
//   1. during a pass, to a broadcast answer: entries that did not answer the
//      latest completed pass, the longest silent first (a camera that
//      answers every pass never gives way);
//   2. at the end of a pass, to the broadcast answers that found no place in
//      it (kept meanwhile, at most kMaxWaitingAnswers): entries that did not
//      answer the pass now ending. So a camera that answers the first pass
//      after a flood is listed when that pass ends;
//   3. to the answer to a directed discovery only, any other entry, the
//      longest silent first: the camera asked at its address is listed.
// Of the entries that may give way, one whose pointer never left the API
// goes first, and it is destroyed: nobody can hold it. One that a caller may
// hold leaves the list and the look-ups but stays alive, unlisted, until the
// API stops. So that a camera flooding every pass with new identities cannot
// make memory grow without end, broadcast answers take at most
// kMaxPassRetirements places per pass, and keep at most kMaxRetiredDevices
// such entries alive; a pass that ends with no more than kQuietPassAnswers
// answers waiting is no flood, and those may keep kQuietRetiredReserve more,
// so that a camera that comes once a flood is over finds a place even when
// the flood's entries had all been handed out. A directed discovery, one
// answer per call of the application, is not bounded.
bool COpticoreAPI::MakeRoomForAnswer(bool directed)
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    if (m_devices.size() < kMaxListedDevices)
        return true;
    if (directed)
        return GiveWayLocked({m_discoveryPass, true, SIZE_MAX});
    if (m_noRoomPass == m_discoveryPass)
        return false;
    // Silent through the latest completed pass.
    const std::uint64_t silentBefore = m_discoveryPass > 0 ? m_discoveryPass - 1 : 0;
    if (GiveWayLocked({silentBefore, false, kMaxRetiredDevices}))
        return true;
    // Within a pass entries only become current: none will give way to
    // another broadcast answer before the pass ends.
    if (m_passRetirements < kMaxPassRetirements)
        m_noRoomPass = m_discoveryPass;
    return false;
}

bool COpticoreAPI::GiveWayLocked(const SGiveWayRule& rule)
{
    if (!rule.directed && m_passRetirements >= kMaxPassRetirements)
        return false;
    const auto entry = EntryToGiveWayLocked(rule, m_retiredDevices.size() < rule.retiredBound);
    if (entry == m_devices.end())
        return false;
    CDevice* leaving = entry->get();
    const auto indexed = m_gevDevicesByKey.find(GevListKey(leaving->GetMacAddress(), leaving->GetIpAddress()));
    if (indexed != m_gevDevicesByKey.end() && indexed->second == leaving) {
        m_gevDevicesByKey.erase(indexed);
    } else {
        // Indexed under an address it has since left.
        for (auto other = m_gevDevicesByKey.begin(); other != m_gevDevicesByKey.end(); ++other) {
            if (other->second == leaving) {
                m_gevDevicesByKey.erase(other);
                break;
            }
        }
    }
    leaving->SetOnNetwork(false);
    // A connect through a handle still held fails as for a camera that is gone.
    leaving->SetErrorCode(OVRA_ERROR_NOT_FOUND);
    // One nobody received is destroyed once the answer that took its place
    // has been dealt with: the acknowledge being dispatched may still point
    // at it.
    if (leaving->WasHandedOut())
        m_retiredDevices.push_back(std::move(*entry));
    else
        m_leavingDevices.push_back(std::move(*entry));
    m_devices.erase(entry);
    if (!rule.directed)
        ++m_passRetirements;
    return true;
}

std::vector<std::unique_ptr<CDevice>>::iterator COpticoreAPI::EntryToGiveWayLocked(const SGiveWayRule& rule,
                                                                                   bool mayKeep)
{
    // Lower ranks go first: silent and never handed out, silent and handed
    // out, then (directed only) any other entry in the same order.
    constexpr int kNone = 4;
    int bestRank = kNone;
    std::uint64_t bestAnswered = 0;
    auto best = m_devices.end();
    for (auto entry = m_devices.begin(); entry != m_devices.end(); ++entry) {
        const CDevice& device = **entry;
        if (device.GetDeviceType() != ovra_DEVICE_TYPE_GEV || device.IsConnected())
            continue;
        const bool kept = device.WasHandedOut();
        if (kept && !mayKeep && !rule.directed)
            continue;
        const std::uint64_t answered = device.GetAnsweredPass();
        const bool silent = answered < rule.silentBefore;
        if (!silent && !rule.directed)
            continue;
        const int rank = (silent ? 0 : 2) + (kept ? 1 : 0);
        if (rank < bestRank || (rank == bestRank && answered < bestAnswered)) {
            bestRank = rank;
            bestAnswered = answered;
            best = entry;
        }
    }
    return best;
}

// A broadcast answer that found no place waits for the end of the pass; one
// per camera, and at most kMaxWaitingAnswers of them.
void COpticoreAPI::KeepWaitingAnswer(const std::uint8_t* buffer, std::size_t size, std::uint64_t key)
{
    ++m_passUnplaced;
    if (m_waitingAnswers.size() >= kMaxWaitingAnswers)
        return;
    for (const SWaitingAnswer& waiting : m_waitingAnswers) {
        if (waiting.key == key) {
            --m_passUnplaced;  // the same camera again, heard twice
            return;
        }
    }
    m_waitingAnswers.push_back({std::vector<std::uint8_t>(buffer, buffer + size), key, m_heardOn});
}

void COpticoreAPI::EndDiscoveryPass()
{
    const bool quiet = m_passUnplaced <= kQuietPassAnswers;
    const std::size_t retiredBound = kMaxRetiredDevices + (quiet ? kQuietRetiredReserve : 0);
    std::vector<SWaitingAnswer> waiting;
    waiting.swap(m_waitingAnswers);
    m_passUnplaced = 0;
    for (const SWaitingAnswer& answer : waiting) {
        const std::uint8_t* buffer = answer.bytes.data();
        CDevice* added = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_deviceListLock);
            // Listed meanwhile: an entry gave way to it later in the pass.
            if (m_gevDevicesByKey.count(answer.key) != 0)
                continue;
            if (m_devices.size() >= kMaxListedDevices && !GiveWayLocked({m_discoveryPass, false, retiredBound}))
                break;  // nothing more will give way in this pass
        }
        added = AddDevice(buffer, answer.bytes.size(), ovra_DEVICE_TYPE_GEV, 0);
        if (added == nullptr)
            break;
        added->SetAnsweredPass(m_discoveryPass);
        RecordRoute(gvcp::GetU32(buffer + 44), added->GetSubnetMask(), answer.heardOn);
    }
    DestroyLeavingDevices();
}

// Between tasks of the worker no acknowledge is being dispatched, so no
// pointer to an entry that left the list is in use.
void COpticoreAPI::DestroyLeavingDevices()
{
    std::vector<std::unique_ptr<CDevice>> leaving;
    {
        std::lock_guard<std::mutex> lock(m_deviceListLock);
        leaving.swap(m_leavingDevices);
    }
}

std::size_t COpticoreAPI::GetRetiredDeviceCount() const
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    return m_retiredDevices.size();
}

std::size_t COpticoreAPI::GetListedDeviceCount() const
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    return m_devices.size();
}

void COpticoreAPI::ClearSocketMap()
{
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    m_socketMap.clear();
}

std::map<std::uint32_t, std::vector<std::uint32_t>> COpticoreAPI::GetSocketMap() const
{
    std::map<std::uint32_t, std::vector<std::uint32_t>> heardBy;
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    for (const auto& [camera, entry] : m_socketMap)
        heardBy.emplace(camera, entry.locals);
    return heardBy;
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
    // The address that heard the camera's last discovery answer, where the
    // commands leave; else the first one in its subnet.
    const SCameraRoute& route = entry->second.route;
    if (route.resolved && InSubnet(route.host, ip, mask))
        return route.host;
    return FirstInSubnet(entry->second.locals, ip, mask);
}

void COpticoreAPI::RecordRoute(std::uint32_t camera, std::uint32_t mask, const SLocalInterface& heardOn)
{
    std::uint32_t host = 0;
    {
        std::lock_guard<std::mutex> lock(m_socketMapLock);
        const auto entry = m_socketMap.find(camera);
        if (entry == m_socketMap.end())
            return;
        host = InSubnet(heardOn.address, camera, mask) ? heardOn.address
                                                       : FirstInSubnet(entry->second.locals, camera, mask);
    }
    // The routing look-up runs without the lock; only this worker records.
    const SCameraRoute route = ResolveRoute(camera, host, heardOn);
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    const auto entry = m_socketMap.find(camera);
    if (entry != m_socketMap.end())
        entry->second.route = route;
}

SLocalInterface COpticoreAPI::RouteTo(std::uint32_t camera)
{
    {
        std::lock_guard<std::mutex> lock(m_socketMapLock);
        const auto entry = m_socketMap.find(camera);
        if (entry == m_socketMap.end())
            return {};  // never heard: the routing table's choice
        if (entry->second.route.resolved)
            return entry->second.route.through;
    }
    // Heard, but by no discovery answer since the entry was made or moved:
    // the interface of the listed camera's host address, chosen once.
    const std::vector<CDevice*> devices = DevicesAt(camera);
    if (devices.empty())
        return {};
    std::uint32_t host = 0;
    for (const CDevice* device : devices) {
        host = GetHostAddress(device);
        if (host != 0)
            break;
    }
    const SCameraRoute route = ResolveRoute(camera, host, {});
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    const auto entry = m_socketMap.find(camera);
    if (entry != m_socketMap.end() && !entry->second.route.resolved)
        entry->second.route = route;
    return route.through;
}

COpticoreAPI::SCameraRoute COpticoreAPI::ResolveRoute(std::uint32_t camera, std::uint32_t host,
                                                      const SLocalInterface& heardOn) const
{
    SCameraRoute route;
    route.resolved = true;
    route.host = host;
    // The routing table's choice serves unless several interfaces share the
    // camera's subnet (link-local addressing does that) and it would send
    // out of another one than the interface that heard the camera.
    if (host == 0 || GetRoutedSourceAddress(camera, gvcp::kPort) == host)
        return route;
    const bool heardThere = host == heardOn.address && heardOn.index != 0;
    route.through.address = host;
    route.through.index = heardThere ? heardOn.index : GetInterfaceIndexOf(host);
    return route;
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
    if (device != nullptr)
        static_cast<CDevice*>(device)->MarkHandedOut();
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
    if (device != nullptr)
        static_cast<CDevice*>(device)->MarkHandedOut();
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
        // USB3 Vision entry (whose MAC is 0 too) or another camera. The entry
        // found is checked again: an address may have changed since it was
        // indexed.
        std::lock_guard<std::mutex> lock(m_deviceListLock);
        const auto entry = m_gevDevicesByKey.find(GevListKey(mac, ip));
        if (entry != m_gevDevicesByKey.end() && entry->second->GetDeviceType() == ovra_DEVICE_TYPE_GEV &&
            entry->second->GetMacAddress() == mac && (mac != 0 || entry->second->GetIpAddress() == ip))
            known = entry->second;
    }
    // Only the worker adds or removes entries, so the entry found stays.
    if (known != nullptr) {
        known->UpdateDeviceInfo(buffer, size);
    } else {
        // The camera asked at its address is always listed.
        const bool directed = m_pending.kind == gvcp::kPendingDiscoveryOne;
        known = MakeRoomForAnswer(directed) ? AddDevice(buffer, size, ovra_DEVICE_TYPE_GEV, 0) : nullptr;
        if (known == nullptr) {
            LogListFull();
            if (!directed)
                KeepWaitingAnswer(buffer, size, GevListKey(mac, ip));
            // The list is full; the answer itself was well-formed, but a
            // directed discovery did not find its camera listed.
            return !directed;
        }
    }
    known->SetAnsweredPass(m_discoveryPass);
    // The interface that heard this answer is the one the camera's commands
    // take from now on.
    RecordRoute(ip, known->GetSubnetMask(), m_heardOn);
    return true;
}

void COpticoreAPI::BeginDiscoveryPass()
{
    DestroyLeavingDevices();
    RemoveFlaggedDevices();
    ++m_discoveryPass;
    m_passRetirements = 0;
    // Answers of a pass that ended otherwise than by its time-out.
    m_waitingAnswers.clear();
    m_passUnplaced = 0;
    m_deviceLimitLogged.store(false);
}

void COpticoreAPI::RemoveFlaggedDevices()
{
    std::lock_guard<std::mutex> lock(m_deviceListLock);
    // Flagged entries are never indexed; an indexed entry whose type was
    // changed to a flagged one leaves the index with it.
    for (auto entry = m_gevDevicesByKey.begin(); entry != m_gevDevicesByKey.end();) {
        if (IsFlaggedType(entry->second->GetDeviceType()))
            entry = m_gevDevicesByKey.erase(entry);
        else
            ++entry;
    }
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
    SSocketMapEntry moved = std::move(old->second);
    m_socketMap.erase(old);
    // The routing table may treat the new address otherwise.
    moved.route = {};
    m_socketMap[to] = std::move(moved);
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
        const std::vector<std::uint32_t>& locals = entry->second.locals;
        const bool reachable = std::any_of(locals.begin(), locals.end(),
                                           [&](std::uint32_t local) { return ((local ^ ip) & mask) == 0; });
        if (!reachable)
            return kIpConfigUnreachable;
    }
    if (gateway != 0 && ((gateway ^ ip) & mask) != 0)
        return kIpConfigGatewayOutside;
    return kIpConfigValid;
}

} // namespace ovra
