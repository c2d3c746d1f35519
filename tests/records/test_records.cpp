// Request codes of the driver records: each literal must equal the Linux
// _IOC encoding of its direction, type, number and record size, so a record
// whose layout drifts no longer matches the code the driver dispatches on.
#include "OpticoreRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Checks the driver request codes and record layouts against values recomputed here. A table pairs
// codes with the direction, type, number and record size they should encode, and one loop
// re-encodes the rows and compares. Further tests cover a code whose size field differs from its
// record, the pointer width of the current build, and one byte offset. The three C-linkage
// functions are defined in test_records_c.c, which must be linked in so that sizes seen by a C
// compiler can be compared with those seen here.
extern "C" unsigned long RecordsImageInfoSizeInC(void);
extern "C" unsigned long RecordsFrameInfoSizeInC(void);
extern "C" unsigned long RecordsGenCPSizeInC(void);

namespace {

// The values land unchanged in the top two bits of a code: Write gives 0x40000000, Read 0x80000000
// and ReadWrite 0xC0000000.
enum Direction : uint32_t { None = 0, Write = 1, Read = 2, ReadWrite = 3 };

// Packs number into bits 0-7, type into 8-15, size into 16-29 and direction into 30-31. The fields
// are ORed without masking, so number and type must stay below 256 and size below 16384, or they
// spill into the neighbouring field. Example: ReadWrite, 's' (0x73), 7 and size 4 give 0xC0047307.
constexpr uint32_t Ioc(uint32_t direction, uint32_t type, uint32_t number, std::size_t size)
{
    return (direction << 30) | (static_cast<uint32_t>(size) << 16) | (type << 8) | number;
}

// One table row: the literal from the header beside the parts it should be made of. The name
// serves as the failure trace.
struct SCode
{
    const char* name;
    uint32_t literal;
    uint32_t direction;
    uint32_t type;
    uint32_t number;
    std::size_t size;
};

// K2 and K18 appear twice with the same number: the ILP32 and LP64 records differ in size, so
// their codes differ too, and both are checked whatever the width of this build. Requests with
// direction None carry no record and use size 0, which for s6 leaves just 0x7306.
const SCode kCodes[] = {
    {"K0 init device", OVRA_GEV_INIT_DEVICE, Write, 'K', 0, sizeof(_GevInitDeviceRequest)},
    {"K1 exit device", OVRA_GEV_EXIT_DEVICE, Write, 'K', 1, sizeof(_GevCameraRequest)},
    {"K2 image info ILP32", OVRA_GEV_GET_IMAGE_INFO_32, ReadWrite, 'K', 2, sizeof(_GevGetImageInfoRequest32)},
    {"K2 image info LP64", OVRA_GEV_GET_IMAGE_INFO_64, ReadWrite, 'K', 2, sizeof(_GevGetImageInfoRequest64)},
    {"K3 pop", OVRA_GEV_POP_IMAGE, Write, 'K', 3, sizeof(_GevImageIndexRequest)},
    {"K4 clear", OVRA_GEV_CLEAR_IMAGE_BUFFER, Write, 'K', 4, sizeof(_GevCameraRequest)},
    {"K5 empty", OVRA_GEV_IS_BUFFER_EMPTY, ReadWrite, 'K', 5, sizeof(_GevQueueStateRequest)},
    {"K6 full", OVRA_GEV_IS_BUFFER_FULL, ReadWrite, 'K', 6, sizeof(_GevQueueStateRequest)},
    {"K7 port", OVRA_GEV_SET_PORT, Write, 'K', 7, sizeof(_GevPortRequest)},
    {"K8 pending", OVRA_GEV_GET_PENDING_COUNT, ReadWrite, 'K', 8, sizeof(_GevQueueStateRequest)},
    {"K9 set api parameter", OVRA_GEV_SET_API_PARAMETER, Write, 'K', 9, sizeof(_GevSetApiParameterRequest)},
    {"K10 get api parameter", OVRA_GEV_GET_API_PARAMETER, ReadWrite, 'K', 10, sizeof(_GevGetApiParameterRequest)},
    {"K11 statistic", OVRA_GEV_GET_DEVICE_STATISTIC, ReadWrite, 'K', 11, sizeof(_GevDeviceStatisticRequest)},
    {"K12 device parameter", OVRA_GEV_SET_DEVICE_PARAMETER, Write, 'K', 12, sizeof(_GevSetDeviceParameterRequest)},
    {"K13 version", OVRA_GEV_GET_DRIVER_VERSION, Read, 'K', 13, sizeof(_GevDriverVersionRequest)},
    {"K14 device params", OVRA_GEV_INIT_DEVICE_PARAMS, Write, 'K', 14, sizeof(_GevInitDeviceParamsRequest)},
    {"K15 reset queue", OVRA_GEV_RESET_IMAGE_QUEUE, Write, 'K', 15, sizeof(_GevCameraRequest)},
    {"K16 init queue", OVRA_GEV_INIT_IMAGE_QUEUE, Write, 'K', 16, sizeof(_GevInitImageQueueRequest)},
    {"K17 hold", OVRA_GEV_HOLD_IMAGE, Write, 'K', 17, sizeof(_GevImageIndexRequest)},
    {"K18 user buffer ILP32", OVRA_GEV_ADD_USER_BUFFER_32, Write, 'K', 18, sizeof(_GevAddUserBufferRequest32)},
    {"K18 user buffer LP64", OVRA_GEV_ADD_USER_BUFFER_64, Write, 'K', 18, sizeof(_GevAddUserBufferRequest64)},
    {"K19 allocate", OVRA_GEV_ALLOCATE_BUFFERS, Write, 'K', 19, sizeof(_GevAllocateBuffersRequest)},
    {"s1 driver control", OVRA_U3V_DRIVER_CONTROL, ReadWrite, 's', 1, sizeof(_U3VDriverControl)},
    {"s6 control set-up", OVRA_U3V_SETUP_CONTROL, None, 's', 6, 0},
    {"s8 manifest", OVRA_U3V_MANIFEST, ReadWrite, 's', 8, sizeof(_U3VManifestRecord)},
    {"s9 init queue", OVRA_U3V_INIT_QUEUE, ReadWrite, 's', 9, sizeof(_U3VValue32)},
    {"s10 deinit queue", OVRA_U3V_DEINIT_QUEUE, None, 's', 10, 0},
    {"s11 reinit queue", OVRA_U3V_REINIT_QUEUE, None, 's', 11, 0},
    {"s12 allocate", OVRA_U3V_ALLOCATE_BUFFERS, Write, 's', 12, sizeof(_U3VValue32)},
    {"s13 free", OVRA_U3V_FREE_BUFFERS, None, 's', 13, 0},
    {"s15 get frame", OVRA_U3V_GET_FRAME, Read, 's', 15, sizeof(_U3VFrameInfo)},
    {"s16 put frame", OVRA_U3V_PUT_FRAME, Write, 's', 16, sizeof(_U3VFrameInfo)},
    {"s17 hold frame", OVRA_U3V_HOLD_FRAME, ReadWrite, 's', 17, sizeof(_U3VFrameInfo)},
    {"s18 queue info", OVRA_U3V_QUEUE_INFO, Read, 's', 18, sizeof(_U3VQueueInfo)},
    {"s19 statistics", OVRA_U3V_STREAM_STATISTICS, Read, 's', 19, sizeof(_U3VStreamStatistics)},
    {"s20 wait", OVRA_U3V_WAIT_EVENT, ReadWrite, 's', 20, sizeof(_U3VEventWait)},
    {"s21 end wait", OVRA_U3V_END_EVENT_WAIT, ReadWrite, 's', 21, sizeof(_U3VEventWait)},
};

TEST(RecordCodes, EveryLiteralIsTheIocEncodingOfItsRecord)
{
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every row
    // that drifted, identified by its trace.
    for (const SCode& code : kCodes) {
        SCOPED_TRACE(code.name);
        EXPECT_EQ(code.literal, Ioc(code.direction, code.type, code.number, code.size));
    }
}

// The GenCP request passes a pointer-sized argument in the driver's table:
// its code keeps the i386 size 4 whatever this build's pointer width is.
TEST(RecordCodes, GenCPRequestKeepsTheThirtyTwoBitCode)
{
    // The size is written as a plain 4 instead of a sizeof, so the expected code is 0xC0047307 on
    // 32-bit and 64-bit builds alike.
    EXPECT_EQ(OVRA_U3V_GENCP_REQUEST, Ioc(ReadWrite, 's', 7, 4));
    // At 65576 bytes the record itself would not fit the 14-bit size field, so this code says
    // nothing about its layout; the size is pinned separately.
    EXPECT_EQ(sizeof(_U3VGenCPRequest), 65576u);
}

TEST(RecordCodes, AddressCarryingRequestsHoldAFullPointerInThisBuild)
{
    // The operand of sizeof is not evaluated, so no request is built. The field may be wider than
    // a pointer but not narrower, or an address would be cut.
    EXPECT_GE(sizeof(_GevGetImageInfoRequest{}.ImageInfoAddress), sizeof(void*));
    EXPECT_GE(sizeof(_GevAddUserBufferRequest{}.BufferAddress), sizeof(void*));
    // The unsuffixed code and the unsuffixed record must select the same variant; a mismatch would
    // send a size the code does not describe.
    EXPECT_EQ(OVRA_GEV_GET_IMAGE_INFO, Ioc(ReadWrite, 'K', 2, sizeof(_GevGetImageInfoRequest)));
    EXPECT_EQ(OVRA_GEV_ADD_USER_BUFFER, Ioc(Write, 'K', 18, sizeof(_GevAddUserBufferRequest)));
}

TEST(RecordLayout, CAndCxxAgreeOnTheSizes)
{
    EXPECT_EQ(RecordsImageInfoSizeInC(), sizeof(_ImageInfo));
    EXPECT_EQ(RecordsFrameInfoSizeInC(), sizeof(_U3VFrameInfo));
    EXPECT_EQ(RecordsGenCPSizeInC(), sizeof(_U3VGenCPRequest));
}

// The missing-packet count is the low word of statistics counter 18: the
// bytes at record offset 212.
TEST(RecordLayout, MissingPacketsIsTheLowWordOfCounter18)
{
    _ImageInfo record{};
    // All eight bytes differ, so the value read back tells which half sits at the offset: the high
    // word would show 0x11223344. The expected result relies on little-endian storage, where the
    // low word comes first.
    record.Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] = 0x1122334455667788ull;
    uint32_t atOffset = 0;
    std::memcpy(&atOffset, reinterpret_cast<const uint8_t*>(&record) + 212, sizeof atOffset);
    EXPECT_EQ(atOffset, 0x55667788u);
}

} // namespace
