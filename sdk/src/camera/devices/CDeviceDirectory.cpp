// CDeviceDirectory: the device list, its look-ups and the discovery passes'
// bookkeeping.
#include "CDeviceDirectory.h"

#include "CDevice.h"
#include "control/GvcpTypes.h"

#include <algorithm>
#include <iterator>

namespace ovra {

namespace {

bool IsFlaggedType(ovra_DEVICE_TYPE type)
{
    return type == ovra_DEVICE_TYPE_U3V_UNUSABLE || type == ovra_DEVICE_TYPE_GEV_UNUSABLE;
}

} // namespace

CDeviceDirectory::CDeviceDirectory(COpticoreAPI* owner) : m_owner(owner)
{}

CDeviceDirectory::~CDeviceDirectory() = default;

// A GigE Vision camera is known by its MAC address. One that announces MAC 0
// has no identity of its own; it is known by its address instead, in a key
// space of its own above the 48 bits of a MAC.
std::uint64_t CDeviceDirectory::GevListKey(std::uint64_t mac, std::uint32_t ip)
{
    constexpr std::uint64_t kAddressKey = std::uint64_t{1} << 48;
    return mac != 0 ? mac : kAddressKey | ip;
}

std::vector<IDevice*> CDeviceDirectory::HandOutAll()
{
    CLock lock(m_lock);
    std::vector<IDevice*> devices;
    devices.reserve(m_devices.size());
    for (const auto& device : m_devices) {
        device->MarkHandedOut();
        devices.push_back(device.get());
    }
    return devices;
}

std::vector<IDevice*> CDeviceDirectory::HandOutAt(std::uint32_t ipAddress)
{
    CLock lock(m_lock);
    std::vector<IDevice*> found;
    for (const auto& device : m_devices) {
        if (device->GetIpAddress() == ipAddress) {
            device->MarkHandedOut();
            found.push_back(device.get());
        }
    }
    return found;
}

CDevice* CDeviceDirectory::HandOutFirst(const std::function<bool(const CDevice&)>& matches)
{
    CLock lock(m_lock);
    for (const auto& device : m_devices) {
        if (matches(*device)) {
            device->MarkHandedOut();
            return device.get();
        }
    }
    return nullptr;
}

std::vector<CDevice*> CDeviceDirectory::DevicesAt(std::uint32_t ipAddress, std::size_t most) const
{
    std::vector<CDevice*> found;
    CLock lock(m_lock);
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
SAnsweringDevices CDeviceDirectory::DevicesAnsweringAt(std::uint32_t ipAddress) const
{
    SAnsweringDevices answering;
    SAnsweringDevices all;
    const std::size_t most = answering.entries.size();
    CLock lock(m_lock);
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

// Only a GigE Vision entry can be the same camera. A camera that announces
// MAC 0 has no identity to match by, so it is taken as the camera already
// listed with MAC 0 at the same address, never as a USB3 Vision entry (whose
// MAC is 0 too) or another camera. The entry found is checked again: an
// address may have changed since it was indexed.
CDevice* CDeviceDirectory::KnownGevDevice(std::uint64_t mac, std::uint32_t ip) const
{
    CLock lock(m_lock);
    const auto entry = m_gevDevicesByKey.find(GevListKey(mac, ip));
    if (entry != m_gevDevicesByKey.end() && entry->second->GetDeviceType() == ovra_DEVICE_TYPE_GEV &&
        entry->second->GetMacAddress() == mac && (mac != 0 || entry->second->GetIpAddress() == ip))
        return entry->second;
    return nullptr;
}

CDevice* CDeviceDirectory::FindFirst(TFunctionRef<bool(const CDevice&)> matches) const
{
    CLock lock(m_lock);
    for (const auto& device : m_devices) {
        if (matches(*device))
            return device.get();
    }
    return nullptr;
}

void CDeviceDirectory::ForEach(TFunctionRef<void(CDevice&)> visit) const
{
    CLock lock(m_lock);
    for (const auto& device : m_devices)
        visit(*device);
}

bool CDeviceDirectory::IsListed(const IDevice* device) const
{
    CLock lock(m_lock);
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [device](const auto& entry) { return entry.get() == device; });
}

bool CDeviceDirectory::IsEmpty() const
{
    CLock lock(m_lock);
    return m_devices.empty();
}

std::size_t CDeviceDirectory::GetListedCount() const
{
    CLock lock(m_lock);
    return m_devices.size();
}

std::size_t CDeviceDirectory::GetRetiredCount() const
{
    CLock lock(m_lock);
    return m_retiredDevices.size();
}

CDevice* CDeviceDirectory::Add(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                               std::uint32_t errorCode)
{
    auto device = std::make_unique<CDevice>(m_owner, announcement, size);
    device->SetOnNetwork(true);
    device->SetDeviceType(type);
    device->SetErrorCode(errorCode);
    CDevice* added = device.get();
    CLock lock(m_lock);
    if (m_devices.size() >= kMaxListedDevices)
        return nullptr;
    if (IsFlaggedType(type)) {
        // The same unusable entry as a pass before, whose handle a caller
        // holds: listed again in place of a new one, so that the handle
        // stays the one listed and kept entries do not grow pass by pass.
        if (CDevice* kept = TakeBackRetiredLocked(*device)) {
            kept->SetOnNetwork(true);
            return kept;
        }
    }
    m_devices.push_back(std::move(device));
    if (type == ovra_DEVICE_TYPE_GEV)
        m_gevDevicesByKey[GevListKey(added->GetMacAddress(), added->GetIpAddress())] = added;
    return added;
}

std::unique_ptr<CDevice> CDeviceDirectory::Remove(const IDevice* device, TFunctionRef<bool(const CDevice&)> mayGo)
{
    CLock lock(m_lock);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [device](const auto& entry) { return entry.get() == device; });
    if (it == m_devices.end() || !mayGo(**it))
        return nullptr;
    std::unique_ptr<CDevice> removed = std::move(*it);
    m_devices.erase(it);
    return removed;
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
bool CDeviceDirectory::MakeRoomForAnswer(bool directed)
{
    CLock lock(m_lock);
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

bool CDeviceDirectory::GiveWayLocked(const SGiveWayRule& rule)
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

CDeviceDirectory::Entries::iterator CDeviceDirectory::EntryToGiveWayLocked(const SGiveWayRule& rule, bool mayKeep)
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
void CDeviceDirectory::KeepWaitingAnswer(const std::uint8_t* buffer, std::size_t size, std::uint64_t key,
                                         const SLocalInterface& heardOn)
{
    ++m_passUnplaced;
    if (m_waitingAnswers.size() >= kMaxWaitingAnswers)
        return;
    for (const SWaitingAnswer& waiting : m_waitingAnswers) {
        if (waiting.key == key) {
            --m_passUnplaced; // the same camera again, heard twice
            return;
        }
    }
    m_waitingAnswers.push_back({std::vector<std::uint8_t>(buffer, buffer + size), key, heardOn});
}

void CDeviceDirectory::BeginPass()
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

bool CDeviceDirectory::EndPass(TFunctionRef<void(CDevice&, const SWaitingAnswer&)> listed)
{
    const bool quiet = m_passUnplaced <= kQuietPassAnswers;
    const std::size_t retiredBound = kMaxRetiredDevices + (quiet ? kQuietRetiredReserve : 0);
    std::vector<SWaitingAnswer> waiting;
    waiting.swap(m_waitingAnswers);
    m_passUnplaced = 0;
    bool allPlaced = true;
    for (const SWaitingAnswer& answer : waiting) {
        {
            CLock lock(m_lock);
            // Listed meanwhile: an entry gave way to it later in the pass.
            if (m_gevDevicesByKey.count(answer.key) != 0)
                continue;
            if (m_devices.size() >= kMaxListedDevices && !GiveWayLocked({m_discoveryPass, false, retiredBound}))
                break; // nothing more will give way in this pass
        }
        CDevice* added = Add(answer.bytes.data(), answer.bytes.size(), ovra_DEVICE_TYPE_GEV, 0);
        if (added == nullptr) {
            allPlaced = false;
            break;
        }
        added->SetAnsweredPass(m_discoveryPass);
        listed(*added, answer);
    }
    DestroyLeavingDevices();
    return allPlaced;
}

void CDeviceDirectory::DestroyLeavingDevices()
{
    std::vector<std::unique_ptr<CDevice>> leaving;
    {
        CLock lock(m_lock);
        leaving.swap(m_leavingDevices);
    }
}

std::vector<CDevice*> CDeviceDirectory::Connected() const
{
    std::vector<CDevice*> connected;
    ForEach([&connected](CDevice& device) {
        if (device.IsConnected())
            connected.push_back(&device);
    });
    return connected;
}

bool CDeviceDirectory::AddressTakenByAnother(const CDevice& device) const
{
    return FindFirst([&device](const CDevice& entry) {
               return &entry != &device && entry.GetIpAddress() == device.GetIpAddress() && entry.IsConnected() &&
                      entry.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
           }) != nullptr;
}

void CDeviceDirectory::MarkUnconnectedOffNetwork()
{
    CLock lock(m_lock);
    for (const auto& device : m_devices) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
}

void CDeviceDirectory::MarkOffNetworkUnless(TFunctionRef<bool(ovra_DEVICE_TYPE)> selected)
{
    CLock lock(m_lock);
    for (const auto& device : m_devices) {
        if (!selected(device->GetDeviceType()))
            device->SetOnNetwork(false);
    }
}

void CDeviceDirectory::Clear()
{
    // Destroyed after the lock is released: a USB3 Vision entry's
    // destructor waits for its event thread and the driver.
    Entries going;
    {
        CLock lock(m_lock);
        m_gevDevicesByKey.clear();
        for (Entries* entries : {&m_devices, &m_retiredDevices, &m_leavingDevices}) {
            std::move(entries->begin(), entries->end(), std::back_inserter(going));
            entries->clear();
        }
    }
}

CDevice* CDeviceDirectory::TakeBackRetiredLocked(const CDevice& announced)
{
    const auto same = std::find_if(m_retiredDevices.begin(), m_retiredDevices.end(), [&](const auto& kept) {
        return kept->GetDeviceType() == announced.GetDeviceType() && kept->GetErrorCode() == announced.GetErrorCode() &&
               kept->GetMacAddress() == announced.GetMacAddress() && kept->GetIpAddress() == announced.GetIpAddress() &&
               kept->GetModelName() == announced.GetModelName() &&
               kept->GetSerialNumber() == announced.GetSerialNumber();
    });
    if (same == m_retiredDevices.end())
        return nullptr;
    CDevice* kept = same->get();
    m_devices.push_back(std::move(*same));
    m_retiredDevices.erase(same);
    return kept;
}

// Unusable entries are listed anew at each pass, so that one whose cause is
// gone (a matching driver loaded) does not stay. One that a caller received
// leaves the list but stays alive, unlisted, until the API stops (or until
// the next pass lists the same entry again): its handle stays valid.
void CDeviceDirectory::RemoveFlaggedDevices()
{
    Entries going; // destroyed outside the lock, like those of Clear
    CLock lock(m_lock);
    // Flagged entries are never indexed; an indexed entry whose type was
    // changed to a flagged one leaves the index with it.
    for (auto entry = m_gevDevicesByKey.begin(); entry != m_gevDevicesByKey.end();) {
        if (IsFlaggedType(entry->second->GetDeviceType()))
            entry = m_gevDevicesByKey.erase(entry);
        else
            ++entry;
    }
    const auto flagged = std::stable_partition(
        m_devices.begin(), m_devices.end(), [](const auto& device) { return !IsFlaggedType(device->GetDeviceType()); });
    for (auto entry = flagged; entry != m_devices.end(); ++entry)
        ((*entry)->WasHandedOut() ? m_retiredDevices : going).push_back(std::move(*entry));
    m_devices.erase(flagged, m_devices.end());
}

} // namespace ovra
