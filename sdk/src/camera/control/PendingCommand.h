#pragma once
// The GVCP command in flight: which device sent it under which request id,
// where it went, and what its acknowledge must hold. An acknowledge that
// carries the request id answers the device recorded here, whatever entry
// the device list holds at the sender's address by then: a camera that took
// over the address of another answers for itself, never for the other's
// handle.
//
// One command is in flight at a time; the record is guarded by the GVCP
// channel's lock (CGvcpChannel.h).

#include "GvcpTypes.h"

#include <array>
#include <cstdint>

namespace ovra {

class CDevice;

struct SPendingCommand
{
    std::int32_t kind = gvcp::kPendingNone;
    std::uint16_t requestId = 0;
    // The entry whose command this is; null for the commands no entry sends
    // (the discoveries).
    CDevice* device = nullptr;
    // Where it went: the acknowledge must come from there (0 or the
    // broadcast address: from anywhere), and from this port (0: any).
    std::uint32_t destination = 0;
    std::uint16_t destinationPort = 0;
    // Registers or memory bytes asked for; READMEM: the address asked.
    std::uint16_t expectedCount = 0;
    std::uint32_t expectedMemoryAddress = 0;
    // FORCEIP: the camera's old and new address, from which alone it answers.
    std::array<std::uint32_t, 2> forceIpFrom{};

    // A new command of this kind, sent by `sender` (null: no entry). What
    // its answer must hold the task has stored already.
    void Begin(std::int32_t newKind, CDevice* sender)
    {
        kind = newKind;
        device = sender;
    }
    // Whether the command of this request id still waits for its answer.
    bool Awaits(std::uint16_t id) const { return kind != gvcp::kPendingNone && requestId == id; }
    // Whether a datagram from this sender and port may answer the command:
    // after a directed command only the camera addressed answers.
    bool ComesFromDestination(std::uint32_t sender, std::uint16_t senderPort) const
    {
        if (destination != 0 && destination != gvcp::kBroadcastAddress && destination != sender)
            return false;
        return destinationPort == 0 || destinationPort == senderPort;
    }
};

} // namespace ovra
