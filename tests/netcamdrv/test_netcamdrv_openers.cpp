// Openers of the device node: each open file owns the cameras it registered
// (and their images), so two processes that opened the node can never act on
// each other's cameras; and what one file's cameras make the kernel hold in
// image buffers is bounded and charged to the caller.
#include "NetcamdrvFixture.h"

#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>

namespace ovra {
namespace test {
namespace {

using host::CNetcamdrvLayer;

// A record's words with a caller's address after them, in this build's form
// of requests 2 and 18 (two words on a 64-bit build).
std::vector<uint32_t> WithAddress(std::vector<uint32_t> words, const void* pointer)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    words.push_back(static_cast<uint32_t>(value));
    if (sizeof(void*) == 8)
        words.push_back(static_cast<uint32_t>(value >> 32));
    return words;
}

size_t CountLines(const std::vector<std::string>& log, const std::string& part)
{
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Two processes, each with the device node open: process 2 registered
// camera A and has an image waiting; process 3 registered camera B.
class COpenerTest : public CNetcamdrvTest
{
protected:
    static constexpr uint32_t kFirst = 2;
    static constexpr uint32_t kSecond = 3;

    void SetUp() override
    {
        CNetcamdrvTest::SetUp();
        {
            CNetcamdrvLayer::CProcessScope process(kFirst);
            first = host.Layer().OpenFile();
        }
        {
            CNetcamdrvLayer::CProcessScope process(kSecond);
            second = host.Layer().OpenFile();
        }
    }

    // One request through a file as its process: 0, or errno.
    int As(GigEFile* file, unsigned long code, void* record)
    {
        CNetcamdrvLayer::CProcessScope process(file == first ? kFirst : kSecond);
        errno = 0;
        return host.Layer().Ioctl(file, code, record) == 0 ? 0 : errno;
    }

    bool Register(GigEFile* file, uint32_t camera, uint32_t count, uint32_t bufferSize)
    {
        _GevInitDeviceRequest init{camera, 0x0A000001, count};
        _GevAllocateBuffersRequest allocate{camera, bufferSize};
        return As(file, OVRA_GEV_INIT_DEVICE, &init) == 0 &&
               (bufferSize == 0 || As(file, OVRA_GEV_ALLOCATE_BUFFERS, &allocate) == 0);
    }

    // Camera of this file with a queue of count records waiting for caller
    // buffers.
    bool WaitForCallerBuffers(GigEFile* file, uint32_t camera, uint32_t count)
    {
        _GevInitDeviceRequest init{camera, 0x0A000001, count};
        _GevCameraRequest reset{camera};
        _GevInitImageQueueRequest queue{camera, count, OVRA_GEV_BUFFER_MODE_CALLER};
        return As(file, OVRA_GEV_INIT_DEVICE, &init) == 0 && As(file, OVRA_GEV_RESET_IMAGE_QUEUE, &reset) == 0 &&
               As(file, OVRA_GEV_INIT_IMAGE_QUEUE, &queue) == 0;
    }

    // Caller buffers attached to the camera so far.
    uint32_t Attached(uint32_t camera)
    {
        host.Layer().SpinLock();
        GigEDevice* device = GigEFindDevice(camera);
        const uint32_t count = device ? device->userBufferCount : ~0u;
        host.Layer().SpinUnlock();
        return count;
    }

    GigEFile* first = nullptr;
    GigEFile* second = nullptr;
};

TEST_F(COpenerTest, RequestsOnAnotherOpenersCameraAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(Register(first, kCameraA, 2, kBufferBytes));
    ASSERT_TRUE(Register(second, kCameraB, 2, kBufferBytes));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 64, 64), 1000);
    void* buffer = host.Layer().AllocateCallerBuffer(8192);
    callerBuffers.push_back(buffer);
    _ImageInfo info{};
    host.Layer().RegisterCallerRange(&info, sizeof(info));
    host.Layer().TakeLog();

    struct SCase
    {
        const char* name;
        unsigned long code;
        std::vector<uint32_t> words; // the record, camera A where it names one
        int error;
    };
    const SCase cases[] = {
        {"register it again", OVRA_GEV_INIT_DEVICE, {kCameraA, 1, 4}, EBUSY},
        {"remove it", OVRA_GEV_EXIT_DEVICE, {kCameraA}, EPERM},
        {"take its image", OVRA_GEV_GET_IMAGE_INFO, WithAddress({0, kCameraA}, &info), EPERM},
        {"give back its image", OVRA_GEV_POP_IMAGE, {kCameraA, 0}, EPERM},
        {"empty its queue", OVRA_GEV_CLEAR_IMAGE_BUFFER, {kCameraA}, EPERM},
        {"ask whether it is empty", OVRA_GEV_IS_BUFFER_EMPTY, {0, kCameraA, 0}, EPERM},
        {"ask whether it is full", OVRA_GEV_IS_BUFFER_FULL, {0, kCameraA, 0}, EPERM},
        {"count its images", OVRA_GEV_GET_PENDING_COUNT, {0, kCameraA, 0}, EPERM},
        {"read its statistics", OVRA_GEV_GET_DEVICE_STATISTIC, {kCameraA, 0xC001, 0, 0}, EPERM},
        {"clear its counters", OVRA_GEV_SET_DEVICE_PARAMETER, {kCameraA, 0xC666, 0, 0}, EPERM},
        {"set its parameters", OVRA_GEV_INIT_DEVICE_PARAMS, {kCameraA, 64, 0, 64, 0, 1500, 0}, EPERM},
        {"free its queue", OVRA_GEV_RESET_IMAGE_QUEUE, {kCameraA}, EPERM},
        {"build its queue", OVRA_GEV_INIT_IMAGE_QUEUE, {kCameraA, 2, 1}, EPERM},
        {"hold its image", OVRA_GEV_HOLD_IMAGE, {kCameraA, 0}, EPERM},
        {"give it a buffer", OVRA_GEV_ADD_USER_BUFFER, WithAddress({kCameraA, 4096}, buffer), EPERM},
        {"free its buffers", OVRA_GEV_ALLOCATE_BUFFERS, {kCameraA, 0}, EPERM},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> record = c.words;
        EXPECT_EQ(As(second, c.code, record.data()), c.error) << c.name;
    }
    host.Layer().UnregisterCallerRange(&info);
    EXPECT_EQ(info.RawData, 0u) << "nothing was mapped into or copied to process 3";
    EXPECT_EQ(host.Layer().ExitProcess(kSecond), 0u);

    // Camera A is as process 2 left it, image and buffers included.
    _GevQueueStateRequest state{};
    state.CameraAddress = kCameraA;
    EXPECT_EQ(As(first, OVRA_GEV_GET_PENDING_COUNT, &state), 0);
    EXPECT_EQ(state.PendingCount, 1u);
    _ImageInfo mine{};
    host.Layer().RegisterCallerRange(&mine, sizeof(mine));
    _GevGetImageInfoRequest get{};
    get.CameraAddress = kCameraA;
    get.ImageInfoAddress = reinterpret_cast<uintptr_t>(&mine);
    EXPECT_EQ(As(first, OVRA_GEV_GET_IMAGE_INFO, &get), 0);
    host.Layer().UnregisterCallerRange(&mine);
    EXPECT_EQ(mine.SizeX, 64u);
    EXPECT_EQ(host.Layer().MappingOwner(static_cast<unsigned long>(mine.RawData)), kFirst);

    // Each refusal is logged, rate-limited as every message the driver
    // prints on a caller's behalf.
    const auto log = host.Layer().TakeLog();
    const size_t refusals = CountLines(log, "belongs to another opener");
    EXPECT_GT(refusals, 0u);
    EXPECT_LE(refusals, GIGE_RATELIMIT_BURST);
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});
    EXPECT_EQ(host.Layer().ExitProcess(kFirst), 1u);
}

// Request 18 names its camera: a buffer goes to that camera's queue, never
// to the queue some other opener built last.
TEST_F(COpenerTest, CallerBuffersGoToTheCameraTheRequestNames)
{
    ASSERT_TRUE(WaitForCallerBuffers(first, kCameraA, 1));
    ASSERT_TRUE(WaitForCallerBuffers(second, kCameraB, 1)) << "the last queue built is process 3's";
    void* buffer = host.Layer().AllocateCallerBuffer(8192);
    callerBuffers.push_back(buffer);
    _GevAddUserBufferRequest add{};
    add.CameraAddress = kCameraA;
    add.BufferSize = 4096;
    add.BufferAddress = reinterpret_cast<uintptr_t>(buffer);
    EXPECT_EQ(As(first, OVRA_GEV_ADD_USER_BUFFER, &add), 0);
    EXPECT_EQ(Attached(kCameraA), 1u);
    EXPECT_EQ(Attached(kCameraB), 0u) << "process 3's camera got no buffer of process 2";
}

// The last close of a file removes every camera it still has, and gives back
// every charge: no camera is left that no opener can reach.
TEST_F(COpenerTest, ClosingAFileRemovesItsCamerasOnly)
{
    ASSERT_TRUE(Register(first, kCameraA, 2, kBufferBytes));
    ASSERT_TRUE(Register(second, kCameraB, 2, kBufferBytes));
    const size_t open = host.Layer().Ledger().openFiles;
    {
        CNetcamdrvLayer::CProcessScope process(kFirst);
        host.Layer().ReleaseFile(first);
    }
    EXPECT_EQ(host.Layer().Ledger().openFiles, open - 1);
    host.Layer().SpinLock();
    const bool aLeft = GigEFindDevice(kCameraA) != nullptr;
    const bool bLeft = GigEFindDevice(kCameraB) != nullptr;
    host.Layer().SpinUnlock();
    EXPECT_FALSE(aLeft);
    EXPECT_TRUE(bLeft);
    _GevCameraRequest exit{kCameraA};
    EXPECT_EQ(As(first, OVRA_GEV_EXIT_DEVICE, &exit), EBADF) << "a closed file serves no request";
    EXPECT_TRUE(Register(second, kCameraA, 1, 0)) << "the address is free for another opener";
}

// The library's side: each descriptor of "/dev/netcamdrv" is an open file of
// its own, and its close removes what it registered.
TEST_F(COpenerTest, EachDescriptorOfTheNodeIsAnOpenerOfItsOwn)
{
    sys::CScopedSystemCalls calls(host.SystemCalls());
    const int mine = sys::Open("/dev/netcamdrv", O_RDWR);
    const int other = sys::Open("/dev/netcamdrv", O_RDWR);
    ASSERT_GE(mine, 0);
    ASSERT_GE(other, 0);
    _GevInitDeviceRequest init{kCameraB, 1, 2};
    ASSERT_EQ(sys::Ioctl(mine, OVRA_GEV_INIT_DEVICE, &init), 0);
    _GevCameraRequest exit{kCameraB};
    errno = 0;
    EXPECT_EQ(sys::Ioctl(other, OVRA_GEV_EXIT_DEVICE, &exit), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(sys::Close(mine), 0);
    EXPECT_EQ(sys::Ioctl(other, OVRA_GEV_INIT_DEVICE, &init), 0) << "the closed descriptor's camera went with it";
    EXPECT_EQ(sys::Close(other), 0);
}

// Image buffers of request 19 are charged to the caller's locked-memory limit
// and bounded per open file; past either, the request is refused with
// ENOMEM and says why once: the records after the refused one are not tried.
// Every charge is given back with the buffers.
TEST_F(COpenerTest, DriverBuffersAreChargedBoundedAndRefusedBeyond)
{
    struct SCase
    {
        const char* name;
        uint64_t memlockLimit;
        uint32_t records;
        uint32_t bufferSize;
        int error;
        size_t buffersLeft; // buffers allocated before the refusal
        const char* message;
        unsigned failedVmallocs = 0; // the system has no memory for these
    };
    const SCase cases[] = {
        {"within the limit", 4 * 4096, 4, 4096, 0, 4, nullptr},
        {"past the locked-memory limit", 3 * 4096, 6, 4000, ENOMEM, 3, "locked-memory limit"},
        {"past the file's bound", ~uint64_t{0}, GIGE_MAX_FILE_BUFFER_BYTES / GIGE_MAX_BUFFER_SIZE + 1,
         GIGE_MAX_BUFFER_SIZE, ENOMEM, GIGE_MAX_FILE_BUFFER_BYTES / GIGE_MAX_BUFFER_SIZE,
         "image buffers of one opener"},
        {"the system out of memory", 4 * 4096, 4, 4096, ENOMEM, 0, "no memory for an image buffer", 1},
    };
    const size_t page = 4096;
    for (const auto& c : cases) {
        // The file's bound lies past what a 32-bit process can hold at all
        // (its buffers are real allocations in the host): there the
        // allocation fails before the bound is reached.
        if (sizeof(void*) < 8 && c.memlockLimit == ~uint64_t{0})
            continue;
        host.Layer().SetMemlockLimit(c.memlockLimit);
        host.Layer().TakeLog();
        _GevInitDeviceRequest init{kCameraA, 0x0A000001, c.records};
        ASSERT_EQ(As(first, OVRA_GEV_INIT_DEVICE, &init), 0) << c.name;
        host.Layer().FailNextVmallocs(c.failedVmallocs);
        _GevAllocateBuffersRequest allocate{kCameraA, c.bufferSize};
        EXPECT_EQ(As(first, OVRA_GEV_ALLOCATE_BUFFERS, &allocate), c.error) << c.name;
        const host::SLedger ledger = host.Layer().Ledger();
        EXPECT_EQ(ledger.vmallocBlocks, c.buffersLeft) << c.name;
        EXPECT_EQ(ledger.lockedPages, c.buffersLeft * ((c.bufferSize + page - 1) / page)) << c.name;
        if (c.message) {
            EXPECT_EQ(CountLines(host.Layer().TakeLog(), c.message), 1u) << c.name;
        }
        // Another opener's bound and charge are its own.
        EXPECT_TRUE(Register(second, kCameraB, 1, c.error ? 0 : 4096)) << c.name;
        _GevCameraRequest exit{kCameraA};
        EXPECT_EQ(As(first, OVRA_GEV_EXIT_DEVICE, &exit), 0) << c.name;
        exit.CameraAddress = kCameraB;
        EXPECT_EQ(As(second, OVRA_GEV_EXIT_DEVICE, &exit), 0) << c.name;
        EXPECT_EQ(host.Layer().Ledger().lockedPages, 0u) << c.name;
        EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, 0u) << c.name;
    }
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});
}

} // namespace
} // namespace test
} // namespace ovra
