// CDiscoveryListing: what the answers of a discovery do to the device list.
//
// A GigE Vision answer updates its camera's entry or lists a new one (a full
// list makes room by the directory's give-way rule); an answer that finds no
// place waits for the end of its broadcast pass; another address announcing
// the MAC of a connected camera is reported, not listed. The interface that
// heard an answer becomes the camera's route (control/CSocketRoutes.h). A
// full list is said once per pass, an address claim once per connection.
//
// Threads: the worker's, like every change of the directory (see
// CDeviceDirectory.h). The class has no state and no lock of its own: the
// directory and the socket map take theirs, and the log sink is called with
// neither held, so it may raise an event.
#pragma once

#include "control/PacketInfo.h"

#include <ovra_types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

class CDevice;
class CDeviceDirectory;
class CSocketRoutes;

class CDiscoveryListing
{
public:
    // Raises a log event of `type` (ovra_LOG_TYPE_…) about `device` (null:
    // the library's own).
    using LogSink = std::function<void(CDevice* device, std::int32_t type, const std::string& text)>;

    CDiscoveryListing(CDeviceDirectory& directory, CSocketRoutes& routes, LogSink log);
    CDiscoveryListing(const CDiscoveryListing&) = delete;
    CDiscoveryListing& operator=(const CDiscoveryListing&) = delete;

    // A new entry made from an announcement; null when the list already
    // holds kMaxListedDevices (said once per pass).
    CDevice* Add(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type, std::uint32_t errorCode);
    // A well-formed GigE Vision discovery acknowledge of at least the full
    // announcement, heard through `heardOn`; `directed`: it answers a
    // discovery sent to one address. False when a directed answer did not
    // find its camera listed.
    bool ListAnswer(const std::uint8_t* buffer, std::size_t size, bool directed, const SLocalInterface& heardOn);
    // A broadcast pass's time is up: the answers that waited take the places
    // of the entries silent through the pass.
    void EndPass();
    // Marks every entry of a type a FindAllDevices filter does not select
    // off the network; unknown filter values select everything, like 0.
    void ApplyTypeFilter(ovra_DEVICE_TYPE filter);

private:
    void ReportAddressClaim(CDevice& connected, std::uint32_t claimedFrom);
    void LogListFull();

    CDeviceDirectory& m_directory;
    CSocketRoutes& m_routes;
    const LogSink m_log;
};

} // namespace ovra
