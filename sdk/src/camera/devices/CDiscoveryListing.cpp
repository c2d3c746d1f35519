// CDiscoveryListing: discovery answers into list entries and routes.
#include "CDiscoveryListing.h"

#include "CDevice.h"
#include "CDeviceDirectory.h"
#include "SystemHelpers.h"
#include "control/CSocketRoutes.h"
#include "control/GvcpTypes.h"

#include <utility>

namespace ovra {

namespace {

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

} // namespace

CDiscoveryListing::CDiscoveryListing(CDeviceDirectory& directory, CSocketRoutes& routes, LogSink log)
    : m_directory(directory), m_routes(routes), m_log(std::move(log))
{}

CDevice* CDiscoveryListing::Add(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                                std::uint32_t errorCode)
{
    CDevice* added = m_directory.Add(announcement, size, type, errorCode);
    if (added == nullptr)
        LogListFull();
    return added;
}

void CDiscoveryListing::LogListFull()
{
    if (m_directory.ClaimListFullReport())
        m_log(nullptr, ovra_LOG_TYPE_ERROR,
              "Device list full: " + std::to_string(CDeviceDirectory::kMaxListedDevices) +
                  " devices are listed; further answers of this discovery are not listed.");
}

void CDiscoveryListing::EndPass()
{
    const bool allPlaced = m_directory.EndPass([this](CDevice& added, const CDeviceDirectory::SWaitingAnswer& answer) {
        m_routes.Record(gvcp::GetU32(answer.bytes.data() + 44), added.GetSubnetMask(), answer.heardOn);
    });
    if (!allPlaced)
        LogListFull();
}

bool CDiscoveryListing::ListAnswer(const std::uint8_t* buffer, std::size_t size, bool directed,
                                   const SLocalInterface& heardOn)
{
    const std::uint64_t mac = (static_cast<std::uint64_t>(gvcp::GetU16(buffer + 18)) << 32) | gvcp::GetU32(buffer + 20);
    const std::uint32_t ip = gvcp::GetU32(buffer + 44); // current IP of the announcement
    CDevice* known = m_directory.KnownGevDevice(mac, ip);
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
        known = m_directory.MakeRoomForAnswer(directed) ? Add(buffer, size, ovra_DEVICE_TYPE_GEV, 0) : nullptr;
        if (known == nullptr) {
            LogListFull();
            if (!directed)
                m_directory.KeepWaitingAnswer(buffer, size, CDeviceDirectory::GevListKey(mac, ip), heardOn);
            // The list is full; the answer itself was well-formed, but a
            // directed discovery did not find its camera listed.
            return !directed;
        }
    }
    known->SetAnsweredPass(m_directory.GetDiscoveryPass());
    // The interface that heard this answer is the one the camera's commands
    // take from now on.
    m_routes.Record(ip, known->GetSubnetMask(), heardOn);
    return true;
}

void CDiscoveryListing::ReportAddressClaim(CDevice& connected, std::uint32_t claimedFrom)
{
    if (!connected.ClaimAddressClaimReport())
        return;
    m_log(&connected, ovra_LOG_TYPE_WARNING,
          "A device at " + DottedAddress(claimedFrom) + " announces the MAC address of the camera connected at " +
              DottedAddress(connected.GetIpAddress()) + "; it is not listed while that camera stays connected.");
}

void CDiscoveryListing::ApplyTypeFilter(ovra_DEVICE_TYPE filter)
{
    m_directory.MarkOffNetworkUnless([filter](ovra_DEVICE_TYPE type) { return MatchesTypeFilter(type, filter); });
}

} // namespace ovra
