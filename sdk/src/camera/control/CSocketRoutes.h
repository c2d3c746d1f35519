// CSocketRoutes: per camera address, the local addresses that heard the
// camera and the route its commands take. Filled from the GVCP answers
// (which local address heard which camera), read by the commands (where a
// datagram leaves) and by the IP configuration (which addresses are taken or
// reachable). A leaf lock of its own: nothing else is taken under it, and the
// routing look-ups run without it.
#pragma once

#include "ThreadSafety.h"
#include "TFunctionRef.h"
#include "control/PacketInfo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ovra {

class CSocketRoutes
{
public:
    // What a proposed new address of a camera meets.
    enum class EAddressCheck {
        Reachable,   // free, and a local address that heard the camera is in its subnet
        InUse,       // another camera answered from it
        Unreachable, // no local address known to hear the camera is in its subnet
    };

    void Clear();
    // Per camera address, the local addresses that heard it: first the one
    // of its first answer, then every adapter address of that moment, then
    // any further one that heard it.
    std::map<std::uint32_t, std::vector<std::uint32_t>> HeardBy() const;
    // An answer from `camera` heard on the local address `local`.
    void NoteHeard(std::uint32_t camera, std::uint32_t local);
    // The local address in the camera's subnet that hears it; 0 when none.
    std::uint32_t HostAddress(std::uint32_t camera, std::uint32_t mask) const;
    // Records how commands reach the camera that has just answered a
    // discovery through `heardOn` (a routing look-up, once per answer).
    void Record(std::uint32_t camera, std::uint32_t mask, const SLocalInterface& heardOn);
    // The route kept for the camera; a camera with an entry but no route yet
    // gets one the way the commands always chose it, from the host address
    // `listedHost` finds for the cameras listed there (nothing when none is
    // listed: then no route is kept), kept from then on. `listedHost` runs
    // without the lock.
    SLocalInterface RouteTo(std::uint32_t camera, TFunctionRef<std::optional<std::uint32_t>()> listedHost);
    // The camera took a new address: its entry goes with it, its route is
    // found again (the routing table may treat the new address otherwise).
    void Move(std::uint32_t from, std::uint32_t to);
    // Checks `ip` as the new address of the camera at `current` (none: no
    // camera is known, so no local address hears it).
    EAddressCheck CheckNewAddress(std::optional<std::uint32_t> current, std::uint32_t ip, std::uint32_t mask) const;

private:
    // How commands reach a camera. `host`: the local address in its subnet
    // that heard it (0 when none); `through`: the interface they leave
    // through when the routing table would choose another one (index 0: the
    // routing table's choice).
    struct SCameraRoute
    {
        bool resolved = false;
        std::uint32_t host = 0;
        SLocalInterface through;
    };
    struct SEntry
    {
        std::vector<std::uint32_t> locals; // see HeardBy
        SCameraRoute route;
    };

    static SCameraRoute Resolve(std::uint32_t camera, std::uint32_t host, const SLocalInterface& heardOn);

    mutable COvraMutex m_lock{ELockLevel::SocketRoutes, "CSocketRoutes::m_lock"};
    std::map<std::uint32_t, SEntry> m_entries GUARDED_BY(m_lock);
};

} // namespace ovra
