// The 'K' dispatcher on byte records: every request built byte for byte as
// the library encodes it, the answers in their bytes, the result rule, the
// tunables and counters, and the device node behind the system-call seam.
#include "NetcamdrvFixture.h"

#include "SystemCalls.h"

#include <cerrno>
#include <fcntl.h>

namespace ovra {
namespace test {
namespace {

class CRequestTest : public CNetcamdrvTest
{
protected:
    // Camera A with a queue of count records waiting for the caller's
    // buffers (request 16 in user-buffer mode).
    bool QueueForCallerBuffers(uint32_t count)
    {
        _GevCameraRequest reset{kCameraA};
        _GevInitImageQueueRequest queue{kCameraA, count, 0};
        return InitDevice(kCameraA, count) && K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset) == 0 &&
               K(OVRA_GEV_INIT_IMAGE_QUEUE, &queue) == 0;
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

// The tunables of request 9 act on every camera of every opener: only a
// caller with the privilege of a driver-wide tunable changes them; another
// is refused with EPERM and changes nothing, restoring defaults and clearing
// counters included. Reading them (request 10) needs nothing.
TEST_F(CRequestTest, OnlyAPrivilegedCallerChangesTheTunables)
{
    struct SCase
    {
        const char* name;
        bool privileged;
        int error;
        uint64_t after; // the resend retries then
    };
    const SCase cases[] = {
        {"privileged", true, 0, 7},
        {"unprivileged", false, EPERM, 5},
    };
    for (const SCase& c : cases) {
        host.Layer().ResetDriver();
        host.Layer().SetCallerMayTune(c.privileged);
        for (uint32_t id : {0xB005u, 0xB777u, 0xB666u}) {
            _GevSetApiParameterRequest set{};
            set.ParameterId = id;
            set.Value = 7;
            errno = 0;
            EXPECT_EQ(K(OVRA_GEV_SET_API_PARAMETER, &set), c.error ? -1 : 0) << c.name << " " << id;
            EXPECT_EQ(errno, c.error) << c.name << " " << id;
            if (id == 0xB005) {
                _GevGetApiParameterRequest get{};
                get.ParameterId = 0xB005;
                ASSERT_EQ(K(OVRA_GEV_GET_API_PARAMETER, &get), 0) << c.name;
                EXPECT_EQ(get.Value, c.after) << c.name;
            }
        }
    }
    host.Layer().SetCallerMayTune(true);
}

TEST_F(CRequestTest, RecordsOfEveryRequestReachTheirHandlersAndAnswerInTheirBytes)
{
    // 0: register, 16 refuses while the queue exists; 14 knows the camera.
    auto init = Bytes({kCameraA, 0x0A000001, 4});
    EXPECT_EQ(K(0x400C4B00, init.data()), 0);
    EXPECT_EQ(K(0x400C4B00, init.data()), -1) << "the same camera twice";
    std::vector<uint8_t> params = Bytes({kCameraA, 640, 0, 480, 0, 1500, 0});
    EXPECT_EQ(K(0x401C4B0E, params.data()), 0);
    params[0] ^= 1;
    EXPECT_EQ(K(0x401C4B0E, params.data()), -1);

    // 5, 6, 8: word 1 is the camera; answers at byte 8, byte 9, word 0; the
    // bytes not answered keep what the caller left there.
    auto state = Bytes({0xAAAAAAAA, kCameraA, 0xEEEEEEEE});
    EXPECT_EQ(K(0xC00C4B05, state.data()), 0);
    EXPECT_EQ(state, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0x0A, 0x0A, 0xA8, 0xC0, 1, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(K(0xC00C4B06, state.data()), 0);
    EXPECT_EQ(state[9], 0) << "four free records: not full";
    EXPECT_EQ(K(0xC00C4B08, state.data()), 0);
    EXPECT_EQ(Bytes({0}), std::vector<uint8_t>(state.begin(), state.begin() + 4));

    // 9 / 10: a tunable through its id; 11 / 12 per camera.
    auto set = Bytes({0xB005, 7, 0x12345678, 0x9ABCDEF0});
    EXPECT_EQ(K(0x40104B09, set.data()), 0);
    auto get = Bytes({0xB005, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_EQ(K(0xC0104B0A, get.data()), 0);
    EXPECT_EQ(get, Bytes({0xB005, 0xFFFFFFFF, 7, 0}));
    auto stat = Bytes({kCameraA, 0xC002, 0, 0});
    EXPECT_EQ(K(0xC0104B0B, stat.data()), 0);
    EXPECT_EQ(stat, Bytes({kCameraA, 0xC002, 0, 0}));
    auto clear = Bytes({kCameraA, 0xC666, 0, 0});
    EXPECT_EQ(K(0x40104B0C, clear.data()), 0);

    // 13: the version text, 8 bytes with the terminating zero.
    char version[8] = "0.0.0.0";
    EXPECT_EQ(K(0x80084B0D, version), 0);
    EXPECT_EQ(version[0], '3');
    EXPECT_EQ(version[1], '.');
    EXPECT_EQ(version[7], '\0');

    // Requests whose handler fails answer -1 with errno; 1, 7, 10-13 always 0,
    // and 9 for a caller with the privilege of a tunable.
    auto unknown = Bytes({0x01020304, 0});
    errno = 0;
    EXPECT_EQ(K(0x40084B03, unknown.data()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(K(0x40044B01, unknown.data()), 0) << "removing an unknown camera";
    EXPECT_EQ(K(0x40044B04, unknown.data()), -1);
    EXPECT_EQ(K(0x40044B0F, unknown.data()), -1);
    auto queue = Bytes({kCameraA, 4, 1});
    EXPECT_EQ(K(0x400C4B10, queue.data()), -1) << "a queue exists";
    auto reset = Bytes({kCameraA});
    EXPECT_EQ(K(0x40044B0F, reset.data()), 0);
    EXPECT_EQ(K(0x400C4B10, queue.data()), 0);
    auto alloc = Bytes({kCameraA, 4096});
    EXPECT_EQ(K(0x40084B13, alloc.data()), 0);
    auto exit = Bytes({kCameraA});
    EXPECT_EQ(K(0x40044B01, exit.data()), 0);

    const auto log = host.Layer().TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "GigEInitDevice\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "GigEAllocateBuffers \n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "GigEExitDevice\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "FreeDevice\n"), log.end());
}

TEST_F(CRequestTest, UnknownCodesAndMissingRecordsAreRefused)
{
    struct SCase
    {
        unsigned long code;
        int error;
    } cases[] = {
        {0x400C4B14, ENOTTY}, // number 20
        {0x40084B00, ENOTTY}, // request 0 with the wrong size
        {0x400C4C00, ENOTTY}, // another type
        {0xC0184B02, ENOTTY}, // request 2 of 24 bytes
#if !OVRA_RECORDS_LP64
        // A 32-bit driver has only the 12-byte forms of the requests that
        // carry a caller's address: the 16-byte ones would be cut down.
        {OVRA_GEV_GET_IMAGE_INFO_64, ENOTTY},
        {OVRA_GEV_ADD_USER_BUFFER_64, ENOTTY},
#endif
    };
    uint8_t record[32] = {};
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(K(c.code, record), -1) << std::hex << c.code;
        EXPECT_EQ(errno, c.error) << std::hex << c.code;
    }
    errno = 0;
    EXPECT_EQ(K(OVRA_GEV_INIT_DEVICE, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

// Request 18 carries the size in word 1 and the buffer in word 2: the words
// are mapped by name, not in the order of the handler's arguments.
TEST_F(CRequestTest, UserBufferRecordMapsSizeAndAddressByName)
{
    ASSERT_TRUE(QueueForCallerBuffers(2));
    for (int n = 0; n < 2; ++n) {
        void* buffer = host.Layer().AllocateCallerBuffer(8192);
        callerBuffers.push_back(buffer);
        _GevAddUserBufferRequest request{};
        request.CameraAddress = kCameraA;
        request.BufferSize = 6000;
        request.BufferAddress = reinterpret_cast<uintptr_t>(buffer) + 100;
        ASSERT_EQ(K(OVRA_GEV_ADD_USER_BUFFER, &request), 0);
    }
    host.Layer().SpinLock();
    GigEDevice* device = GigEFindDevice(kCameraA);
    const uint32_t mapped = device->imageAddrMap[1].mappedSize;
    const unsigned long user = device->imageAddrMap[1].userMemAddr;
    host.Layer().SpinUnlock();
    EXPECT_EQ(mapped, 6100u) << "size plus page offset";
    EXPECT_EQ(user, reinterpret_cast<unsigned long>(callerBuffers[1]) + 100);
    _GevAddUserBufferRequest extra{};
    extra.CameraAddress = kCameraA;
    extra.BufferSize = 10;
    extra.BufferAddress = reinterpret_cast<uintptr_t>(callerBuffers[0]);
    EXPECT_EQ(K(OVRA_GEV_ADD_USER_BUFFER, &extra), -1) << "every record has its buffer";
}

#if OVRA_RECORDS_LP64
// A 32-bit process on a 64-bit kernel sends the 12-byte forms of requests 2
// and 18 (a 32-bit address in word 2): the 64-bit driver serves them as it
// serves the 16-byte ones. The caller's memory lies below 4 GiB here, as a
// 32-bit process's does.
TEST_F(CRequestTest, TwelveByteFormsOfAThirtyTwoBitCallerAreServed)
{
    ASSERT_TRUE(QueueForCallerBuffers(1));
    void* buffer = host.Layer().AllocateCallerBuffer(8192);
    void* record = host.Layer().AllocateCallerBuffer(sizeof(_ImageInfo));
    callerBuffers.push_back(buffer);
    callerBuffers.push_back(record);
    const auto low = [](const void* address) {
        const auto value = reinterpret_cast<uintptr_t>(address);
        EXPECT_LE(value, 0xFFFFFFFFu);
        return static_cast<uint32_t>(value);
    };
    _GevAddUserBufferRequest32 add{kCameraA, 6000, low(buffer) + 100};
    ASSERT_EQ(K(OVRA_GEV_ADD_USER_BUFFER_32, &add), 0);
    _GevAllocateBuffersRequest sizes{kCameraA, 4096};
    ASSERT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &sizes), 0);
    const SGvspImage image = CGvspPacketBuilder::Pattern(1, 64, 32);
    SendBlock(kCameraA, image, 500);

    _GevGetImageInfoRequest32 get{0, kCameraA, low(record)};
    ASSERT_EQ(K(OVRA_GEV_GET_IMAGE_INFO_32, &get), 0);
    const auto* info = static_cast<const _ImageInfo*>(record);
    EXPECT_EQ(info->RawData, uint64_t{low(buffer)} + 100) << "the caller's own buffer, as the caller named it";
    EXPECT_EQ(info->SizeX, 64u);
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(buffer) + 100, image.payload.data(), image.payload.size()), 0);
    _GevGetImageInfoRequest32 bad{0, kCameraA, 0x10};
    errno = 0;
    EXPECT_EQ(K(OVRA_GEV_GET_IMAGE_INFO_32, &bad), -1);
    EXPECT_EQ(errno, EFAULT);
}
#endif

TEST_F(CRequestTest, TunablesAndCountersByIdAsOneTable)
{
    struct SCase
    {
        uint32_t id;
        uint32_t write;
        uint64_t read;
    } cases[] = {
        {0xA001, 123456, 123456},
        {0xB001, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull}, // sign-extended
        {0xB002, 0x80000000, 0xFFFFFFFF80000000ull}, // sign-extended
        {0xB003, 77, 0},                             // the gap reads 0
        {0xB004, 0xFFFFFFFF, 0xFFFFFFFFull},         // zero-extended
        {0xB009, 0x12345, 0x2345},                   // u16
        {0xB00B, 9, 9},
        {0xC001, 5, 0}, // not a tunable
    };
    for (const auto& c : cases) {
        SetApi(c.id, c.write);
        EXPECT_EQ(host.ApiParameter(c.id), c.read) << std::hex << c.id;
    }
    // 0xB777: every default back, resend enabled last.
    SetApi(0xB777, 0);
    const std::pair<uint32_t, uint64_t> defaults[] = {{0xA001, 30000000}, {0xB001, 1},   {0xB002, 0},  {0xB004, 5000},
                                                      {0xB005, 5},        {0xB006, 0},   {0xB007, 30}, {0xB008, 100},
                                                      {0xB009, 3},        {0xB00A, 500}, {0xB00B, 5}};
    for (const auto& d : defaults)
        EXPECT_EQ(host.ApiParameter(d.first), d.second) << std::hex << d.first;

    // 0xB666 clears the twelve counters, not the layer's own two.
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    injector.Deliver(kCameraA, builder.Header(0, 1, 7, 0));
    injector.Deliver(0x01010101, builder.Header(0, 1, 1, 0));
    EXPECT_EQ(host.ApiParameter(0xB181), 2u);
    EXPECT_EQ(host.ApiParameter(0xB182), 1u);
    SetApi(0xB666, 0);
    for (uint32_t id :
         {0xB101u, 0xB102u, 0xB103u, 0xB104u, 0xB105u, 0xB106u, 0xB181u, 0xB182u, 0xB183u, 0xB184u, 0xB185u, 0xB186u})
        EXPECT_EQ(host.ApiParameter(id), 0u) << std::hex << id;
    EXPECT_EQ(g_packetsAllDevicesTotal_PtReceive, 2u);
}

// The library's side: "/dev/netcamdrv" through the system-call seam, every
// other path and descriptor passing through to the kernel.
TEST_F(CRequestTest, DeviceNodeIsServedThroughTheSystemCallSeam)
{
    sys::CScopedSystemCalls calls(host.SystemCalls());
    const int fd = sys::Open("/dev/netcamdrv", O_RDWR);
    ASSERT_GE(fd, 0);
    char version[8] = "0.0.0.0";
    EXPECT_EQ(sys::Ioctl(fd, OVRA_GEV_GET_DRIVER_VERSION, version), 0);
    EXPECT_EQ(std::string(version).substr(0, 2), "3.");
    _GevInitDeviceRequest init{kCameraB, 1, 3};
    EXPECT_EQ(sys::Ioctl(fd, OVRA_GEV_INIT_DEVICE, &init), 0);
    _GevCameraRequest exit{kCameraB};
    EXPECT_EQ(sys::Ioctl(fd, OVRA_GEV_EXIT_DEVICE, &exit), 0);
    EXPECT_EQ(sys::Close(fd), 0);

    const int other = sys::Open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    errno = 0;
    EXPECT_EQ(sys::Ioctl(other, OVRA_GEV_GET_DRIVER_VERSION, version), -1) << "not the driver's descriptor";
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(sys::Close(other), 0);
    EXPECT_EQ(sys::Open("/dev/netcamdrv-not-here", O_RDONLY), -1);
}

} // namespace
} // namespace test
} // namespace ovra
