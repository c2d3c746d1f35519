// GVCP wire vocabulary of the camera API: status codes, the flags byte,
// command and acknowledge codes, message limits and the kinds of command that
// can be pending. Every multi-byte field on the wire is big-endian.
#pragma once

#include "ovra_types.h"

#include <cstddef>
#include <cstdint>

namespace ovra {

// _GEV_STATUS and GVCP_FLAGS are the C interface's own types (ovra_types.h).
using ::_GEV_STATUS;

// Name of a status code as the log texts show it; "GEV_STATUS_UNKNOWN" for
// any code not listed above.
const char* GevStatusName(std::uint32_t status);

// Flags byte of a command. Bit 0 asks the camera for an acknowledge.
using ::GVCP_FLAGS;
constexpr GVCP_FLAGS kGvcpFlagAcknowledge = 0x01;

namespace gvcp {

constexpr std::uint16_t kPort = 3956;
constexpr std::uint8_t kKey = 0x42;
constexpr std::size_t kHeaderSize = 8;
// The largest message: 8 header bytes and 540 payload bytes. Every command is
// built in, and every acknowledge copied into, a buffer of exactly this size.
constexpr std::size_t kMaxMessageSize = 548;
constexpr std::uint16_t kMaxWriteRegisters = 67;
constexpr std::uint16_t kMaxReadRegisters = 135;
constexpr std::uint16_t kMaxMemoryBytes = 536;
constexpr std::size_t kDiscoveryAckSize = 256;
constexpr std::size_t kForceIpMessageSize = 64;

constexpr std::uint16_t kDiscoveryCmd = 0x0002;
constexpr std::uint16_t kDiscoveryAck = 0x0003;
constexpr std::uint16_t kForceIpCmd = 0x0004;
constexpr std::uint16_t kForceIpAck = 0x0005;
constexpr std::uint16_t kReadRegCmd = 0x0080;
constexpr std::uint16_t kReadRegAck = 0x0081;
constexpr std::uint16_t kWriteRegCmd = 0x0082;
constexpr std::uint16_t kWriteRegAck = 0x0083;
constexpr std::uint16_t kReadMemCmd = 0x0084;
constexpr std::uint16_t kReadMemAck = 0x0085;
constexpr std::uint16_t kWriteMemCmd = 0x0086;
constexpr std::uint16_t kWriteMemAck = 0x0087;

// Bootstrap registers the command channel writes itself.
constexpr std::uint32_t kRegHeartbeatTimeout = 0x0938;
constexpr std::uint32_t kRegControlChannelPrivilege = 0x0A00;
constexpr std::uint32_t kRegPacketDelay = 0x0D08;

// Bits of the control-channel privilege register. Connect asks for
// exclusive access; a camera that grants plain control access instead holds
// the channel for us too. The switchover bit and the key in the upper half
// say nothing about who holds control.
constexpr std::uint32_t kPrivilegeExclusiveAccess = 0x1;
constexpr std::uint32_t kPrivilegeControlAccess = 0x2;
constexpr std::uint32_t kPrivilegeControlMask = kPrivilegeExclusiveAccess | kPrivilegeControlAccess;

constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFFu;

// Heartbeats a connected camera may leave unanswered before it is lost; an
// opened control channel and every proof of life restore them.
constexpr int kHeartbeatRetries = 3;

// What the single pending command is; the acknowledge dispatcher acts on it.
enum PendingKind : std::int32_t {
    kPendingNone = 0,
    kPendingDiscoveryAll = 1,
    kPendingDiscoveryOne = 2,
    kPendingForceIp = 3,
    kPendingClaimControl = 4,
    kPendingReleaseControl = 5,
    kPendingWriteRegister = 7,
    kPendingReadRegister = 8,
    kPendingWriteRegisters = 9,
    kPendingReadRegisters = 10,
    kPendingReadMemory = 11,
    kPendingWriteMemory = 12,
};

// Result of one attempt of a queued operation.
enum AttemptResult : int { kAttemptSuccess = 0, kAttemptFailure = 1, kAttemptTimeout = 2 };

inline void PutU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

inline void PutU32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// One READREG address, and the one value of its acknowledge (4 bytes).
constexpr std::uint16_t kReadRegisterLength = 4;

// One WRITEREG pair (8 bytes): the register's address, then its value.
constexpr std::uint16_t kWriteRegisterLength = 8;
inline void PutWriteRegister(std::uint8_t* payload, std::uint32_t address, std::uint32_t value)
{
    PutU32(payload, address);
    PutU32(payload + 4, value);
}

inline std::uint16_t GetU16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

inline std::uint32_t GetU32(const std::uint8_t* at)
{
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

} // namespace gvcp
} // namespace ovra
