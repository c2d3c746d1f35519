#include "control/CSocketRoutes.h"

#include "control/GvcpTypes.h"
#include "SystemHelpers.h"

#include <algorithm>
#include <utility>

namespace ovra {

namespace {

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

} // namespace

void CSocketRoutes::Clear()
{
    CLock lock(m_lock);
    m_entries.clear();
}

std::map<std::uint32_t, std::vector<std::uint32_t>> CSocketRoutes::HeardBy() const
{
    std::map<std::uint32_t, std::vector<std::uint32_t>> heardBy;
    CLock lock(m_lock);
    for (const auto& [camera, entry] : m_entries)
        heardBy.emplace(camera, entry.locals);
    return heardBy;
}

void CSocketRoutes::NoteHeard(std::uint32_t camera, std::uint32_t local)
{
    CLock lock(m_lock);
    auto entry = m_entries.find(camera);
    if (entry != m_entries.end()) {
        std::vector<std::uint32_t>& locals = entry->second.locals;
        if (std::find(locals.begin(), locals.end(), local) != locals.end())
            return;
        locals.push_back(local);
        // A route that found no host address may find one now.
        if (entry->second.route.host == 0)
            entry->second.route.resolved = false;
        return;
    }
    SEntry created;
    created.locals.push_back(local);
    for (const AddressRecord& record : GetAdapterList())
        created.locals.push_back(record.address);
    m_entries.emplace(camera, std::move(created));
}

std::uint32_t CSocketRoutes::HostAddress(std::uint32_t camera, std::uint32_t mask) const
{
    CLock lock(m_lock);
    const auto entry = m_entries.find(camera);
    if (entry == m_entries.end())
        return 0;
    // The address that heard the camera's last discovery answer, where the
    // commands leave; else the first one in its subnet.
    const SCameraRoute& route = entry->second.route;
    if (route.resolved && InSubnet(route.host, camera, mask))
        return route.host;
    return FirstInSubnet(entry->second.locals, camera, mask);
}

void CSocketRoutes::Record(std::uint32_t camera, std::uint32_t mask, const SLocalInterface& heardOn)
{
    std::uint32_t host = 0;
    {
        CLock lock(m_lock);
        const auto entry = m_entries.find(camera);
        if (entry == m_entries.end())
            return;
        host = InSubnet(heardOn.address, camera, mask) ? heardOn.address
                                                       : FirstInSubnet(entry->second.locals, camera, mask);
    }
    // The routing look-up runs without the lock; only the worker records.
    const SCameraRoute route = Resolve(camera, host, heardOn);
    CLock lock(m_lock);
    const auto entry = m_entries.find(camera);
    if (entry != m_entries.end())
        entry->second.route = route;
}

SLocalInterface CSocketRoutes::RouteTo(std::uint32_t camera, TFunctionRef<std::optional<std::uint32_t>()> listedHost)
{
    {
        CLock lock(m_lock);
        const auto entry = m_entries.find(camera);
        if (entry == m_entries.end())
            return {}; // never heard: the routing table's choice
        if (entry->second.route.resolved)
            return entry->second.route.through;
    }
    // Heard, but by no discovery answer since the entry was made or moved:
    // the interface of the listed camera's host address, chosen once.
    const std::optional<std::uint32_t> host = listedHost();
    if (!host)
        return {};
    const SCameraRoute route = Resolve(camera, *host, {});
    CLock lock(m_lock);
    const auto entry = m_entries.find(camera);
    if (entry != m_entries.end() && !entry->second.route.resolved)
        entry->second.route = route;
    return route.through;
}

CSocketRoutes::SCameraRoute CSocketRoutes::Resolve(std::uint32_t camera, std::uint32_t host,
                                                   const SLocalInterface& heardOn)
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

void CSocketRoutes::Move(std::uint32_t from, std::uint32_t to)
{
    if (from == to)
        return;
    CLock lock(m_lock);
    const auto old = m_entries.find(from);
    if (old == m_entries.end())
        return;
    SEntry moved = std::move(old->second);
    m_entries.erase(old);
    // The routing table may treat the new address otherwise.
    moved.route = {};
    m_entries[to] = std::move(moved);
}

CSocketRoutes::EAddressCheck CSocketRoutes::CheckNewAddress(std::optional<std::uint32_t> current, std::uint32_t ip,
                                                            std::uint32_t mask) const
{
    // No entry for the camera's own address means no local interface is
    // known to hear it: no subnet can then be called reachable.
    CLock lock(m_lock);
    if (ip != current.value_or(0) && m_entries.count(ip) != 0)
        return EAddressCheck::InUse;
    const auto entry = current ? m_entries.find(*current) : m_entries.end();
    if (entry == m_entries.end())
        return EAddressCheck::Unreachable;
    const std::vector<std::uint32_t>& locals = entry->second.locals;
    const bool reachable = std::any_of(locals.begin(), locals.end(),
                                       [&](std::uint32_t local) { return ((local ^ ip) & mask) == 0; });
    return reachable ? EAddressCheck::Reachable : EAddressCheck::Unreachable;
}

} // namespace ovra
