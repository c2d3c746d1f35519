/*
 * Binary records shared by the library and the drivers.
 *
 * Every record here crosses the user/kernel boundary or is written by one
 * side and read by the other, so its bytes must be the same in a 32-bit and a
 * 64-bit compile and in C and C++:
 *   - fields are fixed-width integers only (no bool, long, enum or pointer);
 *   - the records are packed to 4 bytes, the i386 rule for 64-bit fields, so a
 *     u64 at offset 28 stays at 28 on x86_64 as well;
 *   - every size and every field offset is asserted at compile time;
 *   - request codes are literal constants (never built from sizeof or from a
 *     pointer type); a unit test recomputes each one from the record size.
 * Addresses of the caller's memory travel as u64 (or, in the 12-byte ILP32
 * request forms, as u32) and are turned back into pointers through uintptr_t.
 *
 * Little-endian host order throughout; the wire's big-endian fields are
 * converted before a record is written.
 */
#ifndef OVRA_OPTICORE_RECORDS_H
#define OVRA_OPTICORE_RECORDS_H

#if defined(__KERNEL__)
#include <linux/types.h>
#include <linux/stddef.h>
#include <linux/build_bug.h>
#define OVRA_RECORD_ASSERT(cond, msg) static_assert(cond, msg)
#else
#include <stddef.h>
#include <stdint.h>
#if defined(__cplusplus)
#define OVRA_RECORD_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define OVRA_RECORD_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#endif

#define OVRA_RECORD_SIZE(type, size) OVRA_RECORD_ASSERT(sizeof(type) == (size), #type " size")
#define OVRA_RECORD_OFFSET(type, field, offset) \
    OVRA_RECORD_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

/* True when pointers are 64 bits wide (LP64): selects the request forms that
 * carry a full caller address. */
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8
#define OVRA_RECORDS_LP64 1
#else
#define OVRA_RECORDS_LP64 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Packing to 4 bytes, in two spellings of one layout. gcc, clang and sparse
 * all honour the attribute, and sparse (make C=1) ignores #pragma pack, so
 * the kernel build, where sparse runs, uses the attribute; its members are
 * then byte-aligned inside a 4-aligned record (the kernel turns off the
 * warning about taking their addresses). The user-space builds keep the
 * pragma alone, under which a 32-bit field keeps its 4-byte alignment for
 * the library's code. Each build sees one spelling only, so what the
 * assertions prove of it holds as the compiler or checker reads it.
 * OVRA_RECORDS_ATTRIBUTE_PACKING selects the attribute
 * anywhere: scripts/records-m32-check.sh compiles both spellings in 32 and
 * 64 bits, and the assertions below hold for each. */
#if defined(__KERNEL__) || defined(__CHECKER__) || defined(OVRA_RECORDS_ATTRIBUTE_PACKING)
#define OVRA_RECORD_PACKING __attribute__((packed, aligned(4)))
#else
#define OVRA_RECORD_PACKING
#pragma pack(push, 4)
#define OVRA_RECORDS_PACK_PRAGMA 1
#endif

/* ------------------------------------------------------------------------
 * Image record: one received image, whatever path it took.
 * ------------------------------------------------------------------------ */

#define OVRA_IMAGEINFO_STATISTICS_COUNT 24
/* The filter driver's missing-packet count of the image is the low word of
 * statistics counter 18 (record offset 212). */
#define OVRA_IMAGEINFO_STAT_MISSING_PACKETS 18

#define OVRA_PAYLOAD_TYPE_IMAGE 0x0001u
#define OVRA_PAYLOAD_TYPE_CHUNK 0x0004u
#define OVRA_PAYLOAD_TYPE_U3V_CHUNK 0x4000u
#define OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK 0x4001u

typedef struct _ImageInfo
{
    uint32_t Index;       /* position in the queue's record array */
    uint32_t ImageId;     /* GVSP block id (zero-extended) */
    uint64_t RawData;     /* address of the image buffer in the caller's process */
    uint32_t PixelType;   /* GigE Vision pixel format; bits 16-23: bits per pixel */
    uint32_t RawDataSize; /* buffer size in bytes; 0 marks a refused buffer */
    uint32_t LineSize;    /* bytes per line, line padding included */
    uint64_t HostTimestamp;
    uint64_t CameraTimestamp;
    uint32_t SizeX;
    uint32_t SizeY;
    uint32_t OffsetX;
    uint32_t OffsetY;
    uint32_t PaddingX; /* bytes at the end of each line */
    uint32_t PaddingY; /* bytes after the last line */
    uint64_t Statistics[OVRA_IMAGEINFO_STATISTICS_COUNT];
    uint32_t Held;     /* 1 once the application has held the image */
    uint32_t GivenOut; /* 1 while the application has the record */
    uint16_t PayloadType;
    uint16_t Reserved;
} OVRA_RECORD_PACKING _ImageInfo;

OVRA_RECORD_SIZE(_ImageInfo, 272);
OVRA_RECORD_OFFSET(_ImageInfo, Index, 0);
OVRA_RECORD_OFFSET(_ImageInfo, ImageId, 4);
OVRA_RECORD_OFFSET(_ImageInfo, RawData, 8);
OVRA_RECORD_OFFSET(_ImageInfo, PixelType, 16);
OVRA_RECORD_OFFSET(_ImageInfo, RawDataSize, 20);
OVRA_RECORD_OFFSET(_ImageInfo, LineSize, 24);
OVRA_RECORD_OFFSET(_ImageInfo, HostTimestamp, 28);
OVRA_RECORD_OFFSET(_ImageInfo, CameraTimestamp, 36);
OVRA_RECORD_OFFSET(_ImageInfo, SizeX, 44);
OVRA_RECORD_OFFSET(_ImageInfo, SizeY, 48);
OVRA_RECORD_OFFSET(_ImageInfo, OffsetX, 52);
OVRA_RECORD_OFFSET(_ImageInfo, OffsetY, 56);
OVRA_RECORD_OFFSET(_ImageInfo, PaddingX, 60);
OVRA_RECORD_OFFSET(_ImageInfo, PaddingY, 64);
OVRA_RECORD_OFFSET(_ImageInfo, Statistics, 68);
OVRA_RECORD_ASSERT(offsetof(_ImageInfo, Statistics) + 8 * OVRA_IMAGEINFO_STAT_MISSING_PACKETS == 212,
                   "missing packets at 212");
OVRA_RECORD_OFFSET(_ImageInfo, Held, 260);
OVRA_RECORD_OFFSET(_ImageInfo, GivenOut, 264);
OVRA_RECORD_OFFSET(_ImageInfo, PayloadType, 268);
OVRA_RECORD_OFFSET(_ImageInfo, Reserved, 270);

/* ------------------------------------------------------------------------
 * GigE filter driver requests (ioctl type 'K' on /dev/netcamdrv).
 * ------------------------------------------------------------------------ */

#define OVRA_GEV_IOCTL_TYPE 0x4Bu

#define OVRA_GEV_INIT_DEVICE 0x400C4B00u
#define OVRA_GEV_EXIT_DEVICE 0x40044B01u
#define OVRA_GEV_GET_IMAGE_INFO_32 0xC00C4B02u
#define OVRA_GEV_GET_IMAGE_INFO_64 0xC0104B02u
#define OVRA_GEV_POP_IMAGE 0x40084B03u
#define OVRA_GEV_CLEAR_IMAGE_BUFFER 0x40044B04u
#define OVRA_GEV_IS_BUFFER_EMPTY 0xC00C4B05u
#define OVRA_GEV_IS_BUFFER_FULL 0xC00C4B06u
#define OVRA_GEV_SET_PORT 0x40044B07u
#define OVRA_GEV_GET_PENDING_COUNT 0xC00C4B08u
#define OVRA_GEV_SET_API_PARAMETER 0x40104B09u
#define OVRA_GEV_GET_API_PARAMETER 0xC0104B0Au
#define OVRA_GEV_GET_DEVICE_STATISTIC 0xC0104B0Bu
#define OVRA_GEV_SET_DEVICE_PARAMETER 0x40104B0Cu
#define OVRA_GEV_GET_DRIVER_VERSION 0x80084B0Du
#define OVRA_GEV_INIT_DEVICE_PARAMS 0x401C4B0Eu
#define OVRA_GEV_RESET_IMAGE_QUEUE 0x40044B0Fu
#define OVRA_GEV_INIT_IMAGE_QUEUE 0x400C4B10u
#define OVRA_GEV_HOLD_IMAGE 0x40084B11u
#define OVRA_GEV_ADD_USER_BUFFER_32 0x400C4B12u
#define OVRA_GEV_ADD_USER_BUFFER_64 0x40104B12u
#define OVRA_GEV_ALLOCATE_BUFFERS 0x40084B13u

/* 0: register a camera. */
typedef struct _GevInitDeviceRequest
{
    uint32_t CameraAddress;
    uint32_t HostAddress;
    uint32_t RecordCount;
} OVRA_RECORD_PACKING _GevInitDeviceRequest;
OVRA_RECORD_SIZE(_GevInitDeviceRequest, 12);
OVRA_RECORD_OFFSET(_GevInitDeviceRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevInitDeviceRequest, HostAddress, 4);
OVRA_RECORD_OFFSET(_GevInitDeviceRequest, RecordCount, 8);

/* 1, 4, 15: requests that name only the camera. */
typedef struct _GevCameraRequest
{
    uint32_t CameraAddress;
} OVRA_RECORD_PACKING _GevCameraRequest;
OVRA_RECORD_SIZE(_GevCameraRequest, 4);
OVRA_RECORD_OFFSET(_GevCameraRequest, CameraAddress, 0);

/* 2: the driver fills the image record at the given address. The 12-byte
 * form is the ILP32 one; on LP64 the address needs all 64 bits. */
typedef struct _GevGetImageInfoRequest32
{
    uint32_t Unused;
    uint32_t CameraAddress;
    uint32_t ImageInfoAddress;
} OVRA_RECORD_PACKING _GevGetImageInfoRequest32;
OVRA_RECORD_SIZE(_GevGetImageInfoRequest32, 12);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest32, Unused, 0);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest32, CameraAddress, 4);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest32, ImageInfoAddress, 8);

typedef struct _GevGetImageInfoRequest64
{
    uint32_t Unused;
    uint32_t CameraAddress;
    uint64_t ImageInfoAddress;
} OVRA_RECORD_PACKING _GevGetImageInfoRequest64;
OVRA_RECORD_SIZE(_GevGetImageInfoRequest64, 16);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest64, Unused, 0);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest64, CameraAddress, 4);
OVRA_RECORD_OFFSET(_GevGetImageInfoRequest64, ImageInfoAddress, 8);

/* 3, 17: give back or hold the record with that index. */
typedef struct _GevImageIndexRequest
{
    uint32_t CameraAddress;
    uint32_t RecordIndex;
} OVRA_RECORD_PACKING _GevImageIndexRequest;
OVRA_RECORD_SIZE(_GevImageIndexRequest, 8);
OVRA_RECORD_OFFSET(_GevImageIndexRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevImageIndexRequest, RecordIndex, 4);

/* 5, 6, 8: queue state. */
typedef struct _GevQueueStateRequest
{
    uint32_t PendingCount;
    uint32_t CameraAddress;
    uint8_t Empty;
    uint8_t Full;
    uint8_t Unused[2];
} OVRA_RECORD_PACKING _GevQueueStateRequest;
OVRA_RECORD_SIZE(_GevQueueStateRequest, 12);
OVRA_RECORD_OFFSET(_GevQueueStateRequest, PendingCount, 0);
OVRA_RECORD_OFFSET(_GevQueueStateRequest, CameraAddress, 4);
OVRA_RECORD_OFFSET(_GevQueueStateRequest, Empty, 8);
OVRA_RECORD_OFFSET(_GevQueueStateRequest, Full, 9);
OVRA_RECORD_OFFSET(_GevQueueStateRequest, Unused, 10);

/* 7: the UDP stream port, host order. */
typedef struct _GevPortRequest
{
    uint32_t Port;
} OVRA_RECORD_PACKING _GevPortRequest;
OVRA_RECORD_SIZE(_GevPortRequest, 4);
OVRA_RECORD_OFFSET(_GevPortRequest, Port, 0);

/* 9 */
typedef struct _GevSetApiParameterRequest
{
    uint32_t ParameterId;
    uint32_t Value;
    uint8_t Unused[8];
} OVRA_RECORD_PACKING _GevSetApiParameterRequest;
OVRA_RECORD_SIZE(_GevSetApiParameterRequest, 16);
OVRA_RECORD_OFFSET(_GevSetApiParameterRequest, ParameterId, 0);
OVRA_RECORD_OFFSET(_GevSetApiParameterRequest, Value, 4);
OVRA_RECORD_OFFSET(_GevSetApiParameterRequest, Unused, 8);

/* 10 */
typedef struct _GevGetApiParameterRequest
{
    uint32_t ParameterId;
    uint32_t Unused;
    uint64_t Value;
} OVRA_RECORD_PACKING _GevGetApiParameterRequest;
OVRA_RECORD_SIZE(_GevGetApiParameterRequest, 16);
OVRA_RECORD_OFFSET(_GevGetApiParameterRequest, ParameterId, 0);
OVRA_RECORD_OFFSET(_GevGetApiParameterRequest, Unused, 4);
OVRA_RECORD_OFFSET(_GevGetApiParameterRequest, Value, 8);

/* 11 */
typedef struct _GevDeviceStatisticRequest
{
    uint32_t CameraAddress;
    uint32_t StatisticId;
    uint64_t Value;
} OVRA_RECORD_PACKING _GevDeviceStatisticRequest;
OVRA_RECORD_SIZE(_GevDeviceStatisticRequest, 16);
OVRA_RECORD_OFFSET(_GevDeviceStatisticRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevDeviceStatisticRequest, StatisticId, 4);
OVRA_RECORD_OFFSET(_GevDeviceStatisticRequest, Value, 8);

/* 12 */
typedef struct _GevSetDeviceParameterRequest
{
    uint32_t CameraAddress;
    uint32_t ParameterId;
    uint32_t Value;
    uint32_t Zero;
} OVRA_RECORD_PACKING _GevSetDeviceParameterRequest;
OVRA_RECORD_SIZE(_GevSetDeviceParameterRequest, 16);
OVRA_RECORD_OFFSET(_GevSetDeviceParameterRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevSetDeviceParameterRequest, ParameterId, 4);
OVRA_RECORD_OFFSET(_GevSetDeviceParameterRequest, Value, 8);
OVRA_RECORD_OFFSET(_GevSetDeviceParameterRequest, Zero, 12);

/* 13 */
typedef struct _GevDriverVersionRequest
{
    char Version[8];
} OVRA_RECORD_PACKING _GevDriverVersionRequest;
OVRA_RECORD_SIZE(_GevDriverVersionRequest, 8);
OVRA_RECORD_OFFSET(_GevDriverVersionRequest, Version, 0);

/* 14: the u64 values follow the camera address without a gap. */
typedef struct _GevInitDeviceParamsRequest
{
    uint32_t CameraAddress;
    uint64_t SensorWidth;
    uint64_t SensorHeight;
    uint64_t PacketSize;
} OVRA_RECORD_PACKING _GevInitDeviceParamsRequest;
OVRA_RECORD_SIZE(_GevInitDeviceParamsRequest, 28);
OVRA_RECORD_OFFSET(_GevInitDeviceParamsRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevInitDeviceParamsRequest, SensorWidth, 4);
OVRA_RECORD_OFFSET(_GevInitDeviceParamsRequest, SensorHeight, 12);
OVRA_RECORD_OFFSET(_GevInitDeviceParamsRequest, PacketSize, 20);

/* 16: buffer mode 1 = driver buffers, 0 = caller buffers through 18. */
#define OVRA_GEV_BUFFER_MODE_CALLER 0u
#define OVRA_GEV_BUFFER_MODE_DRIVER 1u
typedef struct _GevInitImageQueueRequest
{
    uint32_t CameraAddress;
    uint32_t RecordCount;
    uint32_t BufferMode;
} OVRA_RECORD_PACKING _GevInitImageQueueRequest;
OVRA_RECORD_SIZE(_GevInitImageQueueRequest, 12);
OVRA_RECORD_OFFSET(_GevInitImageQueueRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevInitImageQueueRequest, RecordCount, 4);
OVRA_RECORD_OFFSET(_GevInitImageQueueRequest, BufferMode, 8);

/* 18: one caller buffer for the queue of the camera named in word 0. */
typedef struct _GevAddUserBufferRequest32
{
    uint32_t CameraAddress;
    uint32_t BufferSize;
    uint32_t BufferAddress;
} OVRA_RECORD_PACKING _GevAddUserBufferRequest32;
OVRA_RECORD_SIZE(_GevAddUserBufferRequest32, 12);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest32, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest32, BufferSize, 4);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest32, BufferAddress, 8);

typedef struct _GevAddUserBufferRequest64
{
    uint32_t CameraAddress;
    uint32_t BufferSize;
    uint64_t BufferAddress;
} OVRA_RECORD_PACKING _GevAddUserBufferRequest64;
OVRA_RECORD_SIZE(_GevAddUserBufferRequest64, 16);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest64, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest64, BufferSize, 4);
OVRA_RECORD_OFFSET(_GevAddUserBufferRequest64, BufferAddress, 8);

/* 19 */
typedef struct _GevAllocateBuffersRequest
{
    uint32_t CameraAddress;
    uint32_t BufferSize;
} OVRA_RECORD_PACKING _GevAllocateBuffersRequest;
OVRA_RECORD_SIZE(_GevAllocateBuffersRequest, 8);
OVRA_RECORD_OFFSET(_GevAllocateBuffersRequest, CameraAddress, 0);
OVRA_RECORD_OFFSET(_GevAllocateBuffersRequest, BufferSize, 4);

/* The address-carrying requests in the form of this build: the caller's
 * address must never be narrowed on LP64. */
#if OVRA_RECORDS_LP64
typedef _GevGetImageInfoRequest64 _GevGetImageInfoRequest;
typedef _GevAddUserBufferRequest64 _GevAddUserBufferRequest;
#define OVRA_GEV_GET_IMAGE_INFO OVRA_GEV_GET_IMAGE_INFO_64
#define OVRA_GEV_ADD_USER_BUFFER OVRA_GEV_ADD_USER_BUFFER_64
#else
typedef _GevGetImageInfoRequest32 _GevGetImageInfoRequest;
typedef _GevAddUserBufferRequest32 _GevAddUserBufferRequest;
#define OVRA_GEV_GET_IMAGE_INFO OVRA_GEV_GET_IMAGE_INFO_32
#define OVRA_GEV_ADD_USER_BUFFER OVRA_GEV_ADD_USER_BUFFER_32
#endif

/* ------------------------------------------------------------------------
 * USB3 Vision driver requests (ioctl type 's' on a u3v device node). The
 * driver serves request n as its operation n - 1.
 * ------------------------------------------------------------------------ */

#define OVRA_U3V_IOCTL_TYPE 0x73u

#define OVRA_U3V_DRIVER_CONTROL 0xC00C7301u
#define OVRA_U3V_SETUP_CONTROL 0x00007306u
/* Its size field says 4, not the 65,576 bytes of _U3VGenCPRequest, and
 * stays so: the field has 14 bits (at most 16,383 bytes), so no request
 * number can carry this record's size; the driver's table has a
 * pointer-sized argument there, the library and the driver both dispatch
 * on this literal, and a number changed now would part a library from the
 * drivers already installed. The driver copies the record with
 * sizeof(_U3VGenCPRequest), never with the size in the number; the literal
 * is never computed from a pointer type. */
#define OVRA_U3V_GENCP_REQUEST 0xC0047307u
#define OVRA_U3V_MANIFEST 0xC0447308u
#define OVRA_U3V_INIT_QUEUE 0xC0047309u
#define OVRA_U3V_DEINIT_QUEUE 0x0000730Au
#define OVRA_U3V_REINIT_QUEUE 0x0000730Bu
#define OVRA_U3V_ALLOCATE_BUFFERS 0x4004730Cu
#define OVRA_U3V_FREE_BUFFERS 0x0000730Du
#define OVRA_U3V_GET_FRAME 0x805C730Fu
#define OVRA_U3V_PUT_FRAME 0x405C7310u
#define OVRA_U3V_HOLD_FRAME 0xC05C7311u
#define OVRA_U3V_QUEUE_INFO 0x800C7312u
#define OVRA_U3V_STREAM_STATISTICS 0x80207313u
#define OVRA_U3V_WAIT_EVENT 0xC0087314u
#define OVRA_U3V_END_EVENT_WAIT 0xC0087315u

/* 1: driver control. */
#define OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK 0u
#define OVRA_U3V_CONTROL_SYNCHRONOUS_CAPTURE 1u
#define OVRA_U3V_CONTROL_CLEAR_STATISTICS 2u
#define OVRA_U3V_CONTROL_READ_PARAMETER 3u
typedef struct _U3VDriverControl
{
    uint32_t Operation;
    uint32_t Selector;
    uint32_t Value;
} OVRA_RECORD_PACKING _U3VDriverControl;
OVRA_RECORD_SIZE(_U3VDriverControl, 12);
OVRA_RECORD_OFFSET(_U3VDriverControl, Operation, 0);
OVRA_RECORD_OFFSET(_U3VDriverControl, Selector, 4);
OVRA_RECORD_OFFSET(_U3VDriverControl, Value, 8);

/* 7: one GenCP request. */
#define OVRA_U3V_GENCP_DATA_SIZE 65536u
typedef struct _U3VGenCPRequest
{
    uint32_t Command;
    uint32_t Flags;
    uint32_t AddressSpace;
    uint64_t Address;
    uint32_t Length;
    uint8_t Data[OVRA_U3V_GENCP_DATA_SIZE];
    uint8_t Unused[12];
    uint32_t EventDataLength;
} OVRA_RECORD_PACKING _U3VGenCPRequest;
OVRA_RECORD_SIZE(_U3VGenCPRequest, 65576);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Command, 0);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Flags, 4);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, AddressSpace, 8);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Address, 12);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Length, 20);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Data, 24);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, Unused, 65560);
OVRA_RECORD_OFFSET(_U3VGenCPRequest, EventDataLength, 65572);

/* 8: manifest table and one of its entries. */
typedef struct _U3VManifestRecord
{
    uint64_t TableAddress;
    uint64_t EntryCount;
    uint64_t EntryIndex;
    uint32_t FileVersion;
    uint32_t FileTypeSchema; /* byte 29 of the record: file format */
    uint64_t RegisterAddress;
    uint64_t FileSize;
    uint8_t Sha1[20];
} OVRA_RECORD_PACKING _U3VManifestRecord;
OVRA_RECORD_SIZE(_U3VManifestRecord, 68);
OVRA_RECORD_OFFSET(_U3VManifestRecord, TableAddress, 0);
OVRA_RECORD_OFFSET(_U3VManifestRecord, EntryCount, 8);
OVRA_RECORD_OFFSET(_U3VManifestRecord, EntryIndex, 16);
OVRA_RECORD_OFFSET(_U3VManifestRecord, FileVersion, 24);
OVRA_RECORD_OFFSET(_U3VManifestRecord, FileTypeSchema, 28);
OVRA_RECORD_OFFSET(_U3VManifestRecord, RegisterAddress, 32);
OVRA_RECORD_OFFSET(_U3VManifestRecord, FileSize, 40);
OVRA_RECORD_OFFSET(_U3VManifestRecord, Sha1, 48);

/* 9: frame count; 12: payload size. */
typedef struct _U3VValue32
{
    uint32_t Value;
} OVRA_RECORD_PACKING _U3VValue32;
OVRA_RECORD_SIZE(_U3VValue32, 4);
OVRA_RECORD_OFFSET(_U3VValue32, Value, 0);

/* 15, 16, 17: one frame of the driver's queue. */
typedef struct _U3VFrameInfo
{
    uint8_t Reserved[12];
    uint32_t FrameId;
    uint32_t BlockId;
    uint64_t DataAddress;
    uint32_t ValidPayloadSize;
    uint32_t PixelFormat;
    uint32_t BytesPerLine;
    uint64_t HostTimestamp;
    uint64_t CameraTimestamp;
    uint32_t SizeX;
    uint32_t SizeY;
    uint32_t OffsetX;
    uint32_t OffsetY;
    uint32_t PaddingX;
    uint32_t PaddingY;
    uint16_t PayloadType;
    uint16_t Reserved2;
    uint32_t Held;
    uint32_t Mapped;
} OVRA_RECORD_PACKING _U3VFrameInfo;
OVRA_RECORD_SIZE(_U3VFrameInfo, 92);
OVRA_RECORD_OFFSET(_U3VFrameInfo, Reserved, 0);
OVRA_RECORD_OFFSET(_U3VFrameInfo, FrameId, 12);
OVRA_RECORD_OFFSET(_U3VFrameInfo, BlockId, 16);
OVRA_RECORD_OFFSET(_U3VFrameInfo, DataAddress, 20);
OVRA_RECORD_OFFSET(_U3VFrameInfo, ValidPayloadSize, 28);
OVRA_RECORD_OFFSET(_U3VFrameInfo, PixelFormat, 32);
OVRA_RECORD_OFFSET(_U3VFrameInfo, BytesPerLine, 36);
OVRA_RECORD_OFFSET(_U3VFrameInfo, HostTimestamp, 40);
OVRA_RECORD_OFFSET(_U3VFrameInfo, CameraTimestamp, 48);
OVRA_RECORD_OFFSET(_U3VFrameInfo, SizeX, 56);
OVRA_RECORD_OFFSET(_U3VFrameInfo, SizeY, 60);
OVRA_RECORD_OFFSET(_U3VFrameInfo, OffsetX, 64);
OVRA_RECORD_OFFSET(_U3VFrameInfo, OffsetY, 68);
OVRA_RECORD_OFFSET(_U3VFrameInfo, PaddingX, 72);
OVRA_RECORD_OFFSET(_U3VFrameInfo, PaddingY, 76);
OVRA_RECORD_OFFSET(_U3VFrameInfo, PayloadType, 80);
OVRA_RECORD_OFFSET(_U3VFrameInfo, Reserved2, 82);
OVRA_RECORD_OFFSET(_U3VFrameInfo, Held, 84);
OVRA_RECORD_OFFSET(_U3VFrameInfo, Mapped, 88);

/* 18: queue info. */
typedef struct _U3VQueueInfo
{
    uint32_t Empty;
    uint32_t Full;
    uint32_t Count;
} OVRA_RECORD_PACKING _U3VQueueInfo;
OVRA_RECORD_SIZE(_U3VQueueInfo, 12);
OVRA_RECORD_OFFSET(_U3VQueueInfo, Empty, 0);
OVRA_RECORD_OFFSET(_U3VQueueInfo, Full, 4);
OVRA_RECORD_OFFSET(_U3VQueueInfo, Count, 8);

/* 19: stream statistics. */
typedef struct _U3VStreamStatistics
{
    uint64_t LeadersReceived;
    uint64_t PayloadsCompleted;
    uint64_t TrailersReceived;
    uint64_t Resynchronisations;
} OVRA_RECORD_PACKING _U3VStreamStatistics;
OVRA_RECORD_SIZE(_U3VStreamStatistics, 32);
OVRA_RECORD_OFFSET(_U3VStreamStatistics, LeadersReceived, 0);
OVRA_RECORD_OFFSET(_U3VStreamStatistics, PayloadsCompleted, 8);
OVRA_RECORD_OFFSET(_U3VStreamStatistics, TrailersReceived, 16);
OVRA_RECORD_OFFSET(_U3VStreamStatistics, Resynchronisations, 24);

/* 20, 21: event wait. */
#define OVRA_U3V_WAIT_REMOVAL 0u
#define OVRA_U3V_WAIT_EVENT_KIND 1u
#define OVRA_U3V_WAIT_BOTH 2u
#define OVRA_U3V_WAIT_RESULT_REMOVED 1u
#define OVRA_U3V_WAIT_RESULT_EVENT 2u
#define OVRA_U3V_WAIT_RESULT_ENDED 3u
#define OVRA_U3V_WAIT_RESULT_INTERRUPTED 4u
typedef struct _U3VEventWait
{
    uint32_t Request;
    uint32_t Result;
} OVRA_RECORD_PACKING _U3VEventWait;
OVRA_RECORD_SIZE(_U3VEventWait, 8);
OVRA_RECORD_OFFSET(_U3VEventWait, Request, 0);
OVRA_RECORD_OFFSET(_U3VEventWait, Result, 4);

#ifdef OVRA_RECORDS_PACK_PRAGMA
#pragma pack(pop)
#undef OVRA_RECORDS_PACK_PRAGMA
#endif

#ifdef __cplusplus
}
#endif

#endif /* OVRA_OPTICORE_RECORDS_H */
