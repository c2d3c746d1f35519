// SApiDiagnostics: the camera API's figures for tests and tools, read in one
// call (COpticoreAPI::GetDiagnostics). None of them steers the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {

struct SApiDiagnostics
{
    // The GVCP socket set's directed port; 0 when it is not open.
    std::uint16_t gvcpLocalPort = 0;
    // Datagrams the GVCP sockets dropped on arrival at a full receive queue.
    std::uint64_t gvcpQueueOverflows = 0;
    // Command timers that exist, and those armed right now.
    std::size_t commandTimers = 0;
    std::size_t armedCommandTimers = 0;
    // Entries listed now (none handed out by the count), and entries that
    // gave way and are kept alive.
    std::size_t listedDevices = 0;
    std::size_t retiredDevices = 0;
};

} // namespace ovra
