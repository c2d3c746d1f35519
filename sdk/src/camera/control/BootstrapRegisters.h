// GigE Vision bootstrap registers and bits that the device object reads and
// writes on the connect road and in its register queries.
#pragma once

#include <cstdint>

namespace ovra::bootstrap {

constexpr std::uint32_t kRegDeviceMode = 0x0004;
constexpr std::uint32_t kRegGvcpCapability = 0x0934;
constexpr std::uint32_t kRegStreamPort = 0x0D00;
constexpr std::uint32_t kRegPacketSize = 0x0D04;
constexpr std::uint32_t kRegStreamDestination = 0x0D18;

constexpr std::uint32_t kDeviceModeBigEndian = 0x80000000u;
constexpr std::uint32_t kCapabilityWriteMem = 0x2;
constexpr std::uint32_t kCapabilityPacketResend = 0x4;
constexpr std::uint32_t kPacketSizeFireTest = 0x80000000u;
constexpr std::uint32_t kPacketSizeDoNotFragment = 0x40000000u;
constexpr std::uint32_t kPacketSizeMask = 0x0000FFFFu; // the size field of the packet-size register

} // namespace ovra::bootstrap
