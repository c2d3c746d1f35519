// CDeviceDirectory: the camera API's device list and the bookkeeping of the
// discovery passes that fill it.
//
// The list lock guards the entries, the GigE Vision index, the entries that
// gave way (retired: a caller may hold them; leaving: nobody received them)
// and nothing else; it is innermost: nothing is called under it but the
// entries' own accessors and the visitor of ForEach, which must take no lock
// but an entry's. Entries are taken off under it and destroyed after it is
// released (a USB3 Vision entry's destructor waits for its event thread). The pass bookkeeping (pass count, waiting answers, the
// pass's retirements) is the worker's: only the worker adds and removes
// entries, so an entry a worker task found stays until that task returns.
#pragma once

#include "ThreadSafety.h"

#include "DeviceListTypes.h"
#include "TFunctionRef.h"
#include "control/PacketInfo.h"

#include <ovra_types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovra {

class CDevice;
class COpticoreAPI;
class IDevice;

class CDeviceDirectory : public SDeviceListBounds
{
public:
    // A broadcast answer that found no place in a full list.
    struct SWaitingAnswer
    {
        std::vector<std::uint8_t> bytes;
        std::uint64_t key = 0;
        SLocalInterface heardOn;
    };

    // `owner` is handed to the entries the directory creates.
    explicit CDeviceDirectory(COpticoreAPI* owner);
    ~CDeviceDirectory();
    CDeviceDirectory(const CDeviceDirectory&) = delete;
    CDeviceDirectory& operator=(const CDeviceDirectory&) = delete;

    // A GigE Vision camera's identity in the list: its MAC, or for MAC 0 its
    // address in a key space of its own.
    static std::uint64_t GevListKey(std::uint64_t mac, std::uint32_t ip);

    // ---- look-ups ----
    // The public look-ups mark what they hand out while the entries are
    // still listed, so an entry never leaves the list unmarked after a
    // caller received it.
    std::vector<IDevice*> HandOutAll();
    std::vector<IDevice*> HandOutAt(std::uint32_t ipAddress);
    // The first entry that matches, marked as handed out; null when none.
    CDevice* HandOutFirst(const std::function<bool(const CDevice&)>& matches);
    // The entries at the address, in list order; at most `most` of them.
    std::vector<CDevice*> DevicesAt(std::uint32_t ipAddress, std::size_t most = SIZE_MAX) const;
    // Those at the address that answered the latest discovery, or every
    // entry there when none did; at most two of them.
    SAnsweringDevices DevicesAnsweringAt(std::uint32_t ipAddress) const;
    // The connected entries (their handles are the application's, so they
    // stay alive), for the library's own rounds over its cameras.
    std::vector<CDevice*> Connected() const;
    // Another connected GigE Vision entry at the device's address.
    bool AddressTakenByAnother(const CDevice& device) const;
    // The listed GigE Vision entry of this identity; null when none.
    CDevice* KnownGevDevice(std::uint64_t mac, std::uint32_t ip) const;
    // The first entry for which `matches` holds, under the list lock; null
    // when none. Not marked as handed out.
    CDevice* FindFirst(TFunctionRef<bool(const CDevice&)> matches) const;
    // Runs `visit` on every entry under the list lock.
    void ForEach(TFunctionRef<void(CDevice&)> visit) const;
    bool IsListed(const IDevice* device) const;
    bool IsEmpty() const;
    std::size_t GetListedCount() const;
    std::size_t GetRetiredCount() const;

    // ---- changes (worker) ----
    // A new entry; null when the list already holds kMaxListedDevices.
    CDevice* Add(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type, std::uint32_t errorCode);
    // Takes the entry off the list when `mayGo` holds for it; null otherwise.
    std::unique_ptr<CDevice> Remove(const IDevice* device, TFunctionRef<bool(const CDevice&)> mayGo);
    // When the list is full, the entry that gives way to a new camera's
    // answer leaves it (see the rule at the definition); false when none may.
    bool MakeRoomForAnswer(bool directed);
    // A broadcast answer that found no place waits for the end of its pass.
    void KeepWaitingAnswer(const std::uint8_t* buffer, std::size_t size, std::uint64_t key,
                           const SLocalInterface& heardOn);
    // At the start of each broadcast pass: entries that gave way are
    // destroyed, flagged entries go, the pass is counted, and the full list
    // may be reported again.
    void BeginPass();
    // At its end: the waiting answers take the places of the entries silent
    // through the pass; `listed` is told of each one listed. False when an
    // answer met a full list.
    bool EndPass(TFunctionRef<void(CDevice&, const SWaitingAnswer&)> listed);
    // Between tasks of the worker no acknowledge is being dispatched, so no
    // pointer to an entry that left the list is in use.
    void DestroyLeavingDevices();
    void MarkUnconnectedOffNetwork();
    // Marks every entry of a type the filter does not select off the network.
    void MarkOffNetworkUnless(TFunctionRef<bool(ovra_DEVICE_TYPE)> selected);
    // The stop: every entry goes.
    void Clear();

    std::uint64_t GetDiscoveryPass() const { return m_discoveryPass; }
    // True once per pass: the first answer that met a full list says so.
    bool ClaimListFullReport() { return !m_deviceLimitLogged.exchange(true); }

private:
    // Which entries may give way: those whose last answer came before pass
    // silentBefore (any, for a directed discovery), as long as no more than
    // retiredBound entries are kept alive.
    struct SGiveWayRule
    {
        std::uint64_t silentBefore = 0;
        bool directed = false;
        std::size_t retiredBound = 0;
    };
    using Entries = std::vector<std::unique_ptr<CDevice>>;
    // Takes the entry that gives way under `rule` off the list (kept alive
    // or destroyed); false when none may. Caller holds m_lock.
    bool GiveWayLocked(const SGiveWayRule& rule) REQUIRES(m_lock);
    // The entry that gives way, or m_devices.end(); one a caller may hold
    // only when `mayKeep`. Caller holds m_lock.
    Entries::iterator EntryToGiveWayLocked(const SGiveWayRule& rule, bool mayKeep) REQUIRES(m_lock);
    void RemoveFlaggedDevices();
    // The kept unusable entry the announced one repeats, listed again; null
    // when none. Caller holds m_lock.
    CDevice* TakeBackRetiredLocked(const CDevice& announced) REQUIRES(m_lock);

    COpticoreAPI* const m_owner;
    mutable COvraMutex m_lock{ELockLevel::DeviceDirectory, "CDeviceDirectory::m_lock"};
    Entries m_devices GUARDED_BY(m_lock);
    // The GigE Vision entries of m_devices by identity (see GevListKey), so
    // an answer finds its entry without a scan of the list.
    std::unordered_map<std::uint64_t, CDevice*> m_gevDevicesByKey GUARDED_BY(m_lock);
    // Entries that gave way to new cameras, or unusable entries a pass took
    // off, after a caller received them; never handed out again (an
    // unusable one is listed again when a pass finds it once more),
    // destroyed when the API stops.
    Entries m_retiredDevices GUARDED_BY(m_lock);
    // Entries nobody received that gave way, until the worker's task that
    // took them off the list is over (see DestroyLeavingDevices).
    Entries m_leavingDevices GUARDED_BY(m_lock);
    // Set when a pass met the full list and said so; cleared by each pass.
    std::atomic<bool> m_deviceLimitLogged{false};

    // Worker only: the broadcast answers of this pass that found no place
    // yet and how many there were (beyond those kept too); broadcast passes
    // so far, the pass in which a full list had no entry left to give way,
    // and the entries retired in this pass.
    std::vector<SWaitingAnswer> m_waitingAnswers;
    std::size_t m_passUnplaced = 0;
    std::uint64_t m_discoveryPass = 0;
    std::uint64_t m_noRoomPass = 0;
    std::size_t m_passRetirements = 0;
};

} // namespace ovra
