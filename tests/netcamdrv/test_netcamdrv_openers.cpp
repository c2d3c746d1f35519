// Openers of the device node: each open file owns the cameras it registered
// (and their images) and names the stream port of its own cameras, so two
// processes that opened the node can never act on each other's cameras; one
// opener's requests never wait for another's; and what one file's cameras
// make the kernel hold in image buffers is bounded and charged to the
// caller.
#include "NetcamdrvFixture.h"

#include "SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <thread>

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

// Two processes, each with the device node open and its stream port named
// (process 2 at kStreamPort, process 3 at kSecondPort).
class COpenerTest : public CNetcamdrvTest
{
protected:
    static constexpr uint32_t kFirst = 2;
    static constexpr uint32_t kSecond = 3;
    static constexpr uint16_t kSecondPort = kStreamPort + 1;
    // How long a request that should not wait for another opener's may take
    // on a machine with every core busy.
    static constexpr std::chrono::seconds kDeadline{10};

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
        _GevPortRequest port{kStreamPort};
        ASSERT_EQ(As(first, OVRA_GEV_SET_PORT, &port), 0);
        port.Port = kSecondPort;
        ASSERT_EQ(As(second, OVRA_GEV_SET_PORT, &port), 0);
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

    uint32_t PendingOf(GigEFile* file, uint32_t camera)
    {
        _GevQueueStateRequest state{};
        state.CameraAddress = camera;
        EXPECT_EQ(As(file, OVRA_GEV_GET_PENDING_COUNT, &state), 0);
        return state.PendingCount;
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

// Requests of different openers run side by side. While process 2's
// request 19 sits in its allocation, process 3 registers a camera, gives it
// buffers and removes it again, and process 2's request still succeeds: a
// camera of another opener going is no change to its own. Each file is
// charged for its own buffers only. Process 2's own requests still run one
// at a time: its next request waits until the allocation is over.
TEST_F(COpenerTest, OneOpenersLongAllocationHoldsUpNoOtherOpener)
{
    ASSERT_TRUE(Register(first, kCameraA, 2, 0));
    host.Layer().HoldNextVmalloc();
    int allocated = -1;
    std::thread allocation([&] {
        _GevAllocateBuffersRequest allocate{kCameraA, 4096};
        allocated = As(first, OVRA_GEV_ALLOCATE_BUFFERS, &allocate);
    });
    int counted = -1;
    std::atomic<bool> countDone{false};
    std::thread count;
    std::vector<int> others;
    std::promise<void> othersDone;
    std::thread other;
    if (host.Layer().WaitForHeldVmalloc(kDeadline)) {
        count = std::thread([&] {
            _GevQueueStateRequest state{};
            state.CameraAddress = kCameraA;
            counted = As(first, OVRA_GEV_GET_PENDING_COUNT, &state);
            countDone = true;
        });
        EXPECT_TRUE(host.Layer().WaitForRequestsWaiting(first, 1, kDeadline));
        other = std::thread([&] {
            _GevInitDeviceRequest init{kCameraB, 0x0A000001, 2};
            _GevAllocateBuffersRequest allocate{kCameraB, 8192};
            _GevCameraRequest exit{kCameraB};
            others = {As(second, OVRA_GEV_INIT_DEVICE, &init), As(second, OVRA_GEV_ALLOCATE_BUFFERS, &allocate),
                      As(second, OVRA_GEV_EXIT_DEVICE, &exit)};
            othersDone.set_value();
        });
        EXPECT_EQ(othersDone.get_future().wait_for(kDeadline), std::future_status::ready)
            << "process 3 waited for process 2's allocation";
        EXPECT_FALSE(countDone.load()) << "process 2's next request ran inside its own allocation";
    } else {
        ADD_FAILURE() << "request 19 never reached its allocation";
    }
    host.Layer().ReleaseHeldVmalloc();
    allocation.join();
    if (count.joinable())
        count.join();
    if (other.joinable())
        other.join();
    EXPECT_EQ(others, (std::vector<int>{0, 0, 0})) << "register, request 19, exit of process 3";
    EXPECT_EQ(allocated, 0) << "process 3's camera exit failed process 2's allocation";
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(first->bufferBytes, 2u * 4096u);
    EXPECT_EQ(second->bufferBytes, 0u);
    EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, 2u);
    EXPECT_EQ(host.Layer().Ledger().lockedPages, 2u) << "process 2's two buffers, nothing of process 3";
}

// The stream port is each opener's own: a camera's packets are taken at the
// port its opener named and at no other, and an opener that moves its port
// changes nothing for another opener's camera.
TEST_F(COpenerTest, EachOpenerTakesItsCamerasStreamAtItsOwnPort)
{
    constexpr uint16_t kThirdPort = kStreamPort + 2;
    ASSERT_TRUE(Register(first, kCameraA, 4, kBufferBytes));
    ASSERT_TRUE(Register(second, kCameraB, 4, kBufferBytes));
    struct SCase
    {
        const char* name;
        uint32_t camera;
        uint16_t port;
        bool taken;
    };
    const SCase before[] = {
        {"A at its opener's port", kCameraA, kStreamPort, true},
        {"B at its opener's port", kCameraB, kSecondPort, true},
        {"A at the other opener's port", kCameraA, kSecondPort, false},
        {"B at the other opener's port", kCameraB, kStreamPort, false},
    };
    const SCase after[] = {
        {"A after the other opener moved", kCameraA, kStreamPort, true},
        {"B at its opener's new port", kCameraB, kThirdPort, true},
        {"B at its opener's old port", kCameraB, kSecondPort, false},
    };
    std::map<uint32_t, uint16_t> blocks{{kCameraA, 1}, {kCameraB, 1}};
    std::map<uint32_t, uint32_t> pending{{kCameraA, 0}, {kCameraB, 0}};
    auto run = [&](const SCase& c) {
        for (const auto& packet : builder.Block(CGvspPacketBuilder::Pattern(blocks[c.camera], 32, 32), 512))
            host.Inject(c.camera, c.port, packet.data(), packet.size());
        // A block that never reached its camera leaves no gap in its ids.
        if (c.taken) {
            ++blocks[c.camera];
            ++pending[c.camera];
        }
        EXPECT_EQ(PendingOf(first, kCameraA), pending[kCameraA]) << c.name;
        EXPECT_EQ(PendingOf(second, kCameraB), pending[kCameraB]) << c.name;
    };
    for (const auto& c : before)
        run(c);
    _GevPortRequest port{kThirdPort};
    ASSERT_EQ(As(second, OVRA_GEV_SET_PORT, &port), 0);
    for (const auto& c : after)
        run(c);
}

} // namespace
} // namespace test
} // namespace ovra
