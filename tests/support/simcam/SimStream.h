#pragma once
// Stream-side types of the simulated camera: its GVSP settings, the fault
// knobs that bend the stream, and what the sender counted.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "GvspConstants.h"
#include "GvspImage.h"

namespace ovra::test {

constexpr uint64_t kGigabitLink = 1000000000ull;

// Fallbacks and register defaults for streaming. Where the description maps
// a feature to a register the camera streams what that register holds; these
// values are written there when the camera opens the first time, and used
// directly where the description has no such feature.
struct SStreamConfig
{
    uint32_t sensorWidth = 1280;
    uint32_t sensorHeight = 1024;
    uint32_t width = 1280;
    uint32_t height = 1024;
    uint32_t pixelFormat = gvsp::kMono8;
    float frameRateHz = 30.0f; // AcquisitionFrameRate default
    uint32_t exposureTicks = 20000;
    uint32_t exposureTickNs = 500;
    // TestPattern at power-on. Tests check the sensor image (Off) pixel by
    // pixel; the command line starts with a pattern a person can judge.
    ETestPattern testPattern = ETestPattern::Off;
    // Emulated link: packets leave no faster than this (0: no limit). A real
    // GigE camera is paced by its wire; an unpaced sender floods a receiver
    // in bursts no real camera produces (a plain-socket receiver then loses
    // frames), so the camera is a 1 Gbit/s one unless told otherwise.
    uint64_t linkBitsPerSecond = kGigabitLink;
    // Second sending address for the foreign-sender fault; empty: the second
    // address given to Open, if any.
    std::string foreignAddress;
    uint64_t faultSeed = 0x0DDC0FFEEull;
    // Blocks kept for PACKETRESEND after they were sent. A receiver asks
    // once its packet time-out has passed, some blocks later at high rates.
    uint32_t heldBlocks = 16;
};

enum class EStreamFault : unsigned {
    Drop,                // the packet is not sent
    Duplicate,           // sent 1 + param times (param 0: twice)
    Reorder,             // a payload packet is held back behind param more (0: 4); never past the trailer
    Short,               // only the first param bytes are sent (0: 4)
    Foreign,             // also sent, with its payload inverted, from the foreign address
    WrongStatus,         // status field = param (0: 0x8001)
    UnknownPacketFormat, // packet format byte = param (0: 0x81, the extended-id flag)
    UnknownPayloadType,  // leader/trailer payload type = param (0: 6)
    UnknownPixelFormat,  // image leader pixel format = param (0: 0x01080FFF)
    TruncatedLeader,     // the leader is cut to param bytes (0: 20)
    // Applied to PACKETRESEND commands, selected by the block and the first
    // packet they ask for, instead of to packets:
    ResendIgnored, // the command is dropped unserved
    ResendRefused, // answered with error status param (0: 0x8001), nothing resent
};

// Selectors for SStreamFault::packet.
constexpr uint32_t kAnyPacket = 0xFFFFFFFFu;  // leader, payload and trailer
constexpr uint32_t kAnyPayload = 0xFFFFFFFEu; // payload packets only
constexpr uint32_t kTrailerPacket = 0xFFFFFFFDu;
constexpr uint32_t kLeaderPacket = 0; // packet id 0
constexpr uint32_t kAnyBlock = 0;     // block ids are never 0

struct SStreamFault
{
    EStreamFault kind = EStreamFault::Drop;
    uint32_t block = kAnyBlock;   // block id the fault applies to
    uint32_t packet = kAnyPacket; // packet id (1 = first payload packet) or a selector
    double rate = 1.0;            // share of the matching packets hit (seeded, reproducible)
    uint32_t param = 0;
};

// How one frame went out, on the camera's own clock: when it was due by the
// frame rate, the processor time the camera spent drawing and packing it,
// when its first and last datagrams were handed to the system, and the
// bits its datagrams take on an Ethernet wire (headers, preamble and gap
// included) before the last one.
struct SFrameSchedule
{
    std::chrono::steady_clock::time_point due;
    std::chrono::nanoseconds drawCpu{0};
    // The wall-clock time from when a frame could start (it was due, or
    // the frame before it had left) until its last packet left, smoothed
    // over the frames before this one, as the camera reckons its rate with
    // (0: none measured yet).
    std::chrono::duration<double> workSmoothed{0};
    std::chrono::steady_clock::time_point firstHanded;
    std::chrono::steady_clock::time_point lastHanded;
    uint64_t wireBitsBeforeLast = 0;
    // The rate the camera reported for it (AcquisitionResultingFrameRate):
    // the asked one, or less where a frame takes longer on the link or, by
    // the wall clock, to draw and send (0: as fast as it goes).
    double frameRateHz = 0;
};

struct SStreamStats
{
    bool streaming = false;
    uint64_t framesStarted = 0;
    uint64_t framesCompleted = 0;  // trailer sent (faults may still have broken it)
    uint64_t packetsSent = 0;      // datagrams handed to the socket, foreign ones included
    uint64_t bytesSent = 0;        // UDP payload bytes of those
    uint64_t packetsDropped = 0;   // by the drop fault
    uint64_t packetsLostToMtu = 0; // do-not-fragment and larger than the emulated MTU
    uint64_t foreignPackets = 0;
    uint64_t sendErrors = 0;
    uint64_t resendRequests = 0; // PACKETRESEND commands queued to the sender
    uint64_t packetsResent = 0;
    uint64_t packetsUnavailable = 0; // asked for but no longer held: status-only packets sent
    uint16_t lastBlockId = 0;
    std::string lastError;
    // When the first frame of each acquisition had left (its trailer sent),
    // the latest ones; a client's share of its first image starts there.
    std::vector<std::chrono::steady_clock::time_point> firstFramesSent;
    // The latest frames' schedules, oldest first.
    std::vector<SFrameSchedule> schedule;
};

} // namespace ovra::test
