// The bounds of the camera API's device list and what its look-ups hand
// back, apart from the list itself (CDeviceDirectory.h), so that the API's
// header names them without it.
#pragma once

#include <array>
#include <cstddef>

namespace ovra {

class CDevice;

// At most two entries an acknowledge from one address belongs to.
struct SAnsweringDevices
{
    std::array<CDevice*, 2> entries{};
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    CDevice* front() const { return entries[0]; }
};

struct SDeviceListBounds
{
    // Far above any real network: only a camera that answers one discovery
    // with thousands of made-up identities reaches it. A full list still
    // takes a new GigE Vision camera: an entry that stopped answering gives
    // way (see MakeRoomForAnswer).
    static constexpr std::size_t kMaxListedDevices = 4096;
    // Entries that gave way after a caller received them stay alive,
    // unlisted, until the API stops (the caller may still hold one); the
    // others are destroyed. Broadcast answers keep at most this many alive,
    // and take at most kMaxPassRetirements places per pass, so that a camera
    // that floods every pass with new identities cannot make memory grow
    // (about 2 KiB an entry). Answers of a pass that is no flood (at most
    // kQuietPassAnswers found no place) may keep kQuietRetiredReserve more.
    static constexpr std::size_t kMaxRetiredDevices = kMaxListedDevices;
    static constexpr std::size_t kMaxPassRetirements = kMaxListedDevices / 16;
    static constexpr std::size_t kMaxWaitingAnswers = kMaxPassRetirements;
    static constexpr std::size_t kQuietPassAnswers = 16;
    static constexpr std::size_t kQuietRetiredReserve = 256;
};

} // namespace ovra
