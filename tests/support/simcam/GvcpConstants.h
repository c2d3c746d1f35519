/*
 * Gives the numbers needed to build and read GVCP packets and to address the bootstrap registers.
 * They are host-order integers, while the protocol is big-endian, so code that puts them into a
 * packet has to write the high byte first. The size limits depend on each other and must be
 * changed together.
 */
#pragma once
// GVCP codes, status values and GigE Vision bootstrap addresses as the
// simulated camera speaks them. Tests use the same names to build their own
// raw packets.

#include <cstdint>

namespace ovra::test::gvcp {

constexpr uint16_t kPort = 3956;
constexpr uint8_t kKey = 0x42;
constexpr size_t kHeaderSize = 8;
// Header included, which leaves 548 - 8 = 540 bytes for the payload. The three limits below follow
// from that.
constexpr size_t kMaxMessage = 548;
// An address takes 4 bytes: 540 / 4 = 135.
constexpr size_t kMaxReadRegs = 135;
// An address with its value takes 8 bytes: 540 / 8 gives 67 whole pairs.
constexpr size_t kMaxWriteRegs = 67;
// The 4-byte start address comes out of the payload: 540 - 4 = 536.
constexpr size_t kMaxMemBytes = 536;
// The header plus the bootstrap block from 0x0000 to the end of the user name: 8 + 0xF8 = 256.
constexpr size_t kDiscoveryAckSize = 256;
constexpr size_t kForceIpSize = 64;

// The limited broadcast address: DISCOVERY and FORCEIP arrive on it and
// their broadcast acknowledges leave to it.
constexpr uint32_t kBroadcastIp = 0xFFFFFFFFu;
// PACKETRESEND names packets by their 24-bit GVSP packet id.
constexpr uint32_t kPacketIdMask = 0x00FFFFFFu;

// The two flags are separate bits, so one command can carry both as 0x11.
constexpr uint8_t kFlagAck = 0x01;
constexpr uint8_t kFlagBroadcastAck = 0x10;

// An acknowledge code is its command code plus one. Packet resend has a command code only.
constexpr uint16_t kDiscoveryCmd = 0x0002;
constexpr uint16_t kDiscoveryAck = 0x0003;
constexpr uint16_t kForceIpCmd = 0x0004;
constexpr uint16_t kForceIpAck = 0x0005;
constexpr uint16_t kReadRegCmd = 0x0080;
constexpr uint16_t kReadRegAck = 0x0081;
constexpr uint16_t kWriteRegCmd = 0x0082;
constexpr uint16_t kWriteRegAck = 0x0083;
constexpr uint16_t kReadMemCmd = 0x0084;
constexpr uint16_t kReadMemAck = 0x0085;
constexpr uint16_t kWriteMemCmd = 0x0086;
constexpr uint16_t kWriteMemAck = 0x0087;
constexpr uint16_t kPacketResendCmd = 0x0040;

constexpr uint16_t kStatusSuccess = 0x0000;
// The error codes all have the top bit set, which sets them apart from success.
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBadAlignment = 0x8005;
constexpr uint16_t kStatusAccessDenied = 0x8006;
constexpr uint16_t kStatusLocalProblem = 0x8008;
constexpr uint16_t kStatusPacketUnavailable = 0x800C;

// Bootstrap registers.
constexpr uint32_t kRegVersion = 0x0000;
constexpr uint32_t kRegDeviceMode = 0x0004;
// The high register carries the first two bytes of the MAC address in its lower half, the low
// register the other four.
constexpr uint32_t kRegMacHigh = 0x0008;
constexpr uint32_t kRegMacLow = 0x000C;
constexpr uint32_t kRegIpConfigOptions = 0x0010;
constexpr uint32_t kRegIpConfigCurrent = 0x0014;
constexpr uint32_t kRegCurrentIp = 0x0024;
constexpr uint32_t kRegCurrentMask = 0x0034;
constexpr uint32_t kRegCurrentGateway = 0x0044;
// The text fields from here to the user name adjoin (0x0048 + 32 = 0x0068), so a text longer than
// its field would run into the next.
constexpr uint32_t kRegManufacturerName = 0x0048; // 32 bytes
constexpr uint32_t kRegModelName = 0x0068;        // 32 bytes
constexpr uint32_t kRegDeviceVersion = 0x0088;    // 32 bytes
constexpr uint32_t kRegManufacturerInfo = 0x00A8; // 48 bytes
constexpr uint32_t kRegSerialNumber = 0x00D8;     // 16 bytes
constexpr uint32_t kRegUserName = 0x00E8;         // 16 bytes
constexpr uint32_t kRegFirstUrl = 0x0200;         // 512 bytes
constexpr uint32_t kRegSecondUrl = 0x0400;        // 512 bytes
constexpr uint32_t kRegNumInterfaces = 0x0600;
constexpr uint32_t kRegPersistentIp = 0x064C;
constexpr uint32_t kRegPersistentMask = 0x065C;
constexpr uint32_t kRegPersistentGateway = 0x066C;
constexpr uint32_t kRegNumMessageChannels = 0x0900;
constexpr uint32_t kRegNumStreamChannels = 0x0904;
constexpr uint32_t kRegNumActionSignals = 0x0908;
constexpr uint32_t kRegGvcpCapability = 0x0934;
constexpr uint32_t kRegHeartbeatTimeout = 0x0938;
// A 64-bit value in two registers. At 1000000000 ticks per second the high word is 0.
constexpr uint32_t kRegTickFrequencyHigh = 0x093C;
constexpr uint32_t kRegTickFrequencyLow = 0x0940;
constexpr uint32_t kRegTimestampControl = 0x0944;
constexpr uint32_t kRegTimestampValueHigh = 0x0948;
constexpr uint32_t kRegTimestampValueLow = 0x094C;
constexpr uint32_t kRegControlChannel = 0x0A00;
constexpr uint32_t kRegStreamPort = 0x0D00;
constexpr uint32_t kRegPacketSize = 0x0D04;
constexpr uint32_t kRegPacketDelay = 0x0D08;
constexpr uint32_t kRegStreamDestination = 0x0D18;

// The camera's timestamp counter and packet delay count nanoseconds.
constexpr uint64_t kTimestampTicksPerSecond = 1000000000ull;

constexpr uint32_t kCapWriteMem = 0x2;
constexpr uint32_t kCapPacketResend = 0x4;
// Flags and size share the packet size register: 0x400005DC asks for 1500 bytes with "do not
// fragment" set.
constexpr uint32_t kPacketSizeFireTest = 0x80000000u;
constexpr uint32_t kPacketSizeDoNotFragment = 0x40000000u;
constexpr uint32_t kPacketSizeMask = 0x0000FFFFu;

} // namespace ovra::test::gvcp
