#pragma once
// GVSP as the simulated camera sends it: the standard 8-byte header, leader,
// payload and trailer packets, and the PFNC pixel format codes it streams.
// Offsets are written out by hand on purpose (no codec shared with the
// library under test).

#include <cstdint>

namespace ovra::test::gvsp {

constexpr uint32_t kIpUdpHeaders = 28; // IPv4 20 + UDP 8
constexpr uint32_t kHeaderSize = 8;    // status, block id, format, packet id
constexpr uint32_t kPacketOverhead = kIpUdpHeaders + kHeaderSize;
constexpr uint32_t kMaxPacketSize = 0xFFFF; // the packet-size field is 16 bits

// Header: u16 status, u16 block id, u8 packet format, u24 packet id.
constexpr size_t kOffStatus = 0;
constexpr size_t kOffBlockId = 2;
constexpr size_t kOffFormat = 4;
constexpr size_t kOffPacketId = 5;

constexpr uint8_t kFormatLeader = 1;
constexpr uint8_t kFormatTrailer = 2;
constexpr uint8_t kFormatPayload = 3;

constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadChunk = 0x0004;

// Leader: +10 payload type, +12/+16 timestamp high/low; the image leader
// adds +20 pixel format, +24 size x, +28 size y, +32 offset x, +36 offset y,
// +40 padding x (u16), +42 padding y (u16).
constexpr size_t kOffPayloadType = 10;
constexpr size_t kOffTimestampHigh = 12;
constexpr size_t kOffTimestampLow = 16;
constexpr size_t kOffPixelFormat = 20;
constexpr size_t kOffSizeX = 24;
constexpr size_t kOffSizeY = 28;
constexpr size_t kOffOffsetX = 32;
constexpr size_t kOffOffsetY = 36;
constexpr size_t kOffPaddingX = 40;
constexpr size_t kOffPaddingY = 42;
constexpr size_t kImageLeaderSize = 44;
constexpr size_t kChunkLeaderSize = 20;

// Trailer: +10 payload type, +12 size y (image) or chunk payload length.
constexpr size_t kOffTrailerValue = 12;
constexpr size_t kTrailerSize = 16;

// PFNC codes (bits 16..23 carry the bits per pixel).
constexpr uint32_t kMono8 = 0x01080001u;
constexpr uint32_t kMono10 = 0x01100003u;
constexpr uint32_t kMono12 = 0x01100005u;
constexpr uint32_t kMono12Packed = 0x010C0006u;
constexpr uint32_t kMono16 = 0x01100007u;
constexpr uint32_t kBayerRG8 = 0x01080009u;
constexpr uint32_t kBayerRG12 = 0x01100011u;
constexpr uint32_t kBayerGR12Packed = 0x010C002Au;
constexpr uint32_t kRGB8 = 0x02180014u;

// Chunk layout: each chunk is its data, then a 4-byte id and a 4-byte data
// length, both big-endian; a reader walks them from the end of the payload.
constexpr uint32_t kChunkTagSize = 8;
constexpr uint32_t kImageInfoChunkSize = 24; // width, height, offsets, format, line pitch
constexpr uint32_t kTimestampChunkSize = 16; // u64 ticks, float64 exposure in us

} // namespace ovra::test::gvsp
