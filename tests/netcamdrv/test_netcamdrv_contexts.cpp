// The rules a kernel enforces on the driver, as the layer enforces them:
// nothing that may sleep under the driver lock or in the packet path, no
// large atomic allocations, caller mappings unmapped only by the process
// they belong to, and driver messages with a level and a rate limit.
#include "NetcamdrvFixture.h"

#include <algorithm>
#include <functional>

namespace ovra {
namespace test {
namespace {

using host::CNetcamdrvLayer;

bool HasFault(const std::vector<std::string>& faults, const std::string& part)
{
    return std::any_of(faults.begin(), faults.end(),
                       [&](const std::string& fault) { return fault.find(part) != std::string::npos; });
}

// The layer's own checks: a sleeping service called where a kernel may not
// sleep is reported as a kernel would ("BUG: sleeping function called from
// invalid context"), and so is an atomic allocation of more than a page.
using CContextRuleTest = CNetcamdrvTest;

TEST_F(CContextRuleTest, LayerReportsSleepingCallsInAtomicContextAndLargeAtomicAllocations)
{
    host.Layer().SpinLock();
    void* large = GigeKvzalloc(64);
    void* buffer = GigeVmalloc(64);
    void* page = GigeMallocK(4096);
    void* tooBig = GigeMallocK(4097);
    host.Layer().SpinUnlock();
    EXPECT_NE(page, nullptr) << "one page may be allocated atomically";
    EXPECT_EQ(tooBig, nullptr);
    const auto faults = host.Layer().Faults();
    EXPECT_EQ(faults.size(), 3u);
    EXPECT_TRUE(HasFault(faults, "sleeping function called from invalid context: GigeKvzalloc"));
    EXPECT_TRUE(HasFault(faults, "sleeping function called from invalid context: GigeVmalloc"));
    EXPECT_TRUE(HasFault(faults, "atomic allocation of 4097 bytes"));
    {
        CNetcamdrvLayer::CRequestScope request;
        GigeKvfree(large);
        GigeVfree(buffer, 64);
        GigeFreeK(page);
    }
    EXPECT_EQ(host.Layer().Faults().size(), 3u) << "releases without the lock are fine";
    host.Layer().ResetDriver();
}

// The handlers drop the driver lock around services that may sleep; no other
// handler of the same file may run meanwhile, because every handler runs
// under its file's request mutex, which the module's ioctl takes. A layer
// that calls a handler without it is reported at the first such service, and
// so is one that takes another file's mutex (the file's own handlers could
// then run in each other's windows).
TEST_F(CContextRuleTest, HandlerOutsideTheRequestMutexIsReported)
{
    GigEFile file{};
    EXPECT_EQ(GigEInitDevice(&file, kCameraB, 0x0A000001, 2), 1);
    EXPECT_TRUE(HasFault(host.Layer().Faults(), "GigeKvzalloc outside the request mutex"));
    host.Layer().ResetDriver();
    GigEFile* served = host.Layer().OpenFile();
    GigEFile* other = host.Layer().OpenFile();
    for (GigEFile* held : {other, static_cast<GigEFile*>(nullptr)}) {
        {
            CNetcamdrvLayer::CRequestScope request(held);
            CNetcamdrvLayer::CHandlerScope handler(served);
            EXPECT_EQ(GigEInitDevice(served, kCameraB, 0x0A000001, 2), 1);
        }
        EXPECT_TRUE(HasFault(host.Layer().Faults(), "GigeKvzalloc under the request mutex of another file"));
        host.Layer().ResetDriver();
        served = host.Layer().OpenFile();
        other = host.Layer().OpenFile();
    }
    host.Layer().ReleaseFile(served);
    host.Layer().ReleaseFile(other);
    EXPECT_TRUE(InitDevice(kCameraB, 2)) << "through the dispatcher";
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});
}

// GFP_ATOMIC allocations fail under memory pressure. The packet path moves a
// completed record to the filled list in softirq, and the requests move
// records back: each move relinks the record's own node, so no record is
// ever lost, whatever fails to allocate meanwhile.
TEST_F(CContextRuleTest, FailingAtomicAllocationsLoseNoImageRecord)
{
    ASSERT_TRUE(InitDevice(kCameraA, 3));
    host.Layer().FailNextAtomicAllocations(1000);
    for (uint16_t block = 1; block <= 3; ++block)
        SendBlock(kCameraA, CGvspPacketBuilder::Pattern(block, 32, 32), 512);
    CheckQueueInvariant(kCameraA);
    EXPECT_EQ(Pending(kCameraA), 3u);
    ASSERT_TRUE(Hold(kCameraA, 0));
    ASSERT_TRUE(Pop(kCameraA, 0));
    ASSERT_TRUE(Pop(kCameraA, 1));
    CheckQueueInvariant(kCameraA);
    EXPECT_EQ(Pending(kCameraA), 1u);
    host.Layer().FailNextAtomicAllocations(0);
}

// Leaders that once made the packet path allocate (or free) an image buffer
// in softirq under the driver lock: each is dropped and counted now, and
// nothing is allocated.
TEST_F(CContextRuleTest, LeadersNeverMakeThePacketPathAllocate)
{
    struct SCase
    {
        const char* name;
        uint32_t bufferBytes;
        uint32_t sizeX;
        uint32_t sizeY;
    };
    const SCase cases[] = {
        {"no buffer yet", 0, 64, 64},
        {"larger than the buffer", 1024, 64, 64},
        {"512 MiB on the wire's word", 4096, 32768, 16384},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InitDevice(kCameraA, 2, c.bufferBytes)) << c.name;
        const size_t buffers = host.Layer().Ledger().vmallocBlocks;
        SGvspImage image = CGvspPacketBuilder::Pattern(1, 8, 8);
        image.sizeX = c.sizeX;
        image.sizeY = c.sizeY;
        injector.Send(kCameraA, builder.Leader(image));
        EXPECT_EQ(Slot(kCameraA, 17), 1u) << c.name;
        EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, buffers) << c.name;
        EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{}) << c.name;
        ExitDevice(kCameraA);
    }
}

// The largest queue and rings a camera may have: megabytes that a kernel
// cannot take atomically under a spin lock.
TEST_F(CContextRuleTest, LargestQueuesAndRingsAreAllocatedOutsideTheLock)
{
    SetApi(0xB008, 65535);
    SetApi(0xB00A, 65535);
    ASSERT_TRUE(InitDevice(kCameraA, GIGE_MAX_IMAGE_COUNT, 0));
    _GevCameraRequest reset{kCameraA};
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    _GevInitImageQueueRequest queue{kCameraA, GIGE_MAX_IMAGE_COUNT, 1};
    ASSERT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &queue), 0);
    EXPECT_FALSE(InitDevice(kCameraA, 4, 0)) << "registered already";
    CheckQueueInvariant(kCameraA);
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});
}

// A camera's image is mapped into process 2; then a request of another
// process (or of process 2 itself) replaces or frees the buffer. Only
// process 2 may unmap its mapping; any other leaves it, with the pages it
// shows, to process 2 until it exits.
class CProcessMappingTest : public CNetcamdrvTest
{
protected:
    static constexpr uint32_t kOwner = 2;

    // Process 2 takes an image; returns its address there.
    const uint8_t* MapInOwner(const SGvspImage& image)
    {
        CNetcamdrvLayer::CProcessScope owner(kOwner);
        _ImageInfo info{};
        EXPECT_TRUE(GetImageInfo(kCameraA, &info));
        EXPECT_EQ(host.Layer().MappingOwner(static_cast<unsigned long>(info.RawData)), kOwner);
        EXPECT_EQ(info.RawDataSize, image.payload.size());
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.RawData));
    }
};

TEST_F(CProcessMappingTest, OnlyTheOwningProcessUnmapsItsMapping)
{
    struct SCase
    {
        const char* name;
        uint32_t process; // the one that sends the request
        std::function<void()> request;
        size_t leftToOwner; // mappings that process 2 still holds
    };
    const SCase cases[] = {
        {"exit by another process", 3, [this] { ExitDevice(kCameraA); }, 1},
        {"reset by another process", 3,
         [this] {
             _GevCameraRequest r{kCameraA};
             EXPECT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &r), 0);
         },
         1},
        {"new buffer size by another process", 3,
         [this] {
             _GevAllocateBuffersRequest r{kCameraA, 2 * kBufferBytes};
             EXPECT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &r), 0);
         },
         1},
        {"image taken by another process", 3,
         [this] {
             _ImageInfo info{};
             EXPECT_TRUE(GetImageInfo(kCameraA, &info));
             EXPECT_EQ(host.Layer().MappingOwner(static_cast<unsigned long>(info.RawData)), 3u)
                 << "a process is given a mapping of its own, never another's address";
         },
         1},
        {"exit by the owner", kOwner, [this] { ExitDevice(kCameraA); }, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InitDevice(kCameraA, 1)) << c.name;
        const SGvspImage image = CGvspPacketBuilder::Pattern(1, 64, 64);
        SendBlock(kCameraA, image, 1000);
        const uint8_t* pixels = MapInOwner(image);
        {
            CNetcamdrvLayer::CProcessScope process(c.process);
            c.request();
        }
        EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{}) << c.name;
        if (c.leftToOwner != 0) {
            EXPECT_EQ(std::memcmp(pixels, image.payload.data(), image.payload.size()), 0)
                << c.name << ": the owner's mapping still shows its pages";
        }
        ExitDevice(kCameraA);
        EXPECT_EQ(host.Layer().ExitProcess(3), c.name == std::string("image taken by another process") ? 1u : 0u)
            << c.name;
        EXPECT_EQ(host.Layer().ExitProcess(kOwner), c.leftToOwner) << c.name;
        EXPECT_EQ(host.Layer().Ledger().callerMappings, 0u) << c.name;
        EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, 0u) << c.name;
    }
}

// A poll must not flood the kernel log: every message has a level, and each
// call site prints at most a burst per window of driver time, then says how
// many it left out.
using CMessageTest = CNetcamdrvTest;

// A context that finds a call site's rate limit busy is left out at once and
// counted, as the kernel's ratelimit leaves out a caller that misses its
// trylock: it never waits (the packet hook interrupting a handler inside the
// limit on the same CPU would wait for good), and it never decides alongside
// (both would open the window and print). Here the other context arrives
// while the limit prints its report of what it left out.
TEST_F(CMessageTest, ARateLimitFoundBusyLeavesTheMessageOutAtOnce)
{
    GigeRatelimitState state{};
    state.missed = 1; // the next window opens with a report
    std::atomic<int> other{-1};
    std::atomic<bool> answeredAtOnce{false};
    std::thread arriving;
    host.Layer().OnNextMessage([&] {
        arriving = std::thread([&] { other = GigeRatelimit(&state); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (other.load() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answeredAtOnce = other.load() >= 0;
    });
    EXPECT_EQ(GigeRatelimit(&state), 1);
    ASSERT_TRUE(arriving.joinable()) << "the limit printed no report";
    arriving.join();
    EXPECT_TRUE(answeredAtOnce.load()) << "the arriving context waited for the busy limit";
    EXPECT_EQ(other.load(), 0) << "the arriving context decided alongside";
    EXPECT_EQ(__atomic_load_n(&state.missed, __ATOMIC_RELAXED), 1u) << "the message left out is counted";
    EXPECT_EQ(state.printed, 1u);
}

TEST_F(CMessageTest, PollingPrintsABoundedNumberOfMessagesEachWithALevel)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 16, 4), 64);
    host.Layer().TakeLog();
    const uint64_t infoBefore = host.Layer().Ledger().messages[6];
    constexpr int kPolls = 1000;
    _GevQueueStateRequest poll{};
    poll.CameraAddress = kCameraA;
    for (int n = 0; n < kPolls; ++n)
        ASSERT_EQ(K(OVRA_GEV_IS_BUFFER_EMPTY, &poll), 0);
    EXPECT_EQ(poll.Empty, 0u);
    const uint64_t printed = host.Layer().Ledger().messages[6] - infoBefore;
    EXPECT_GT(printed, 0u);
    EXPECT_LE(printed, 3u * GIGE_RATELIMIT_BURST) << "three messages per poll, each site limited";

    host.Tick(GIGE_RATELIMIT_MS / 2 + 1); // a tick is 2 ms of driver time
    host.Layer().TakeLog();
    ASSERT_EQ(K(OVRA_GEV_IS_BUFFER_EMPTY, &poll), 0);
    const auto log = host.Layer().TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "in is buffer empty\n"), log.end()) << "a new window prints again";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("messages suppressed") != std::string::npos;
    })) << "the messages left out are reported";
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{}) << "every message carries a level";
}

} // namespace
} // namespace test
} // namespace ovra
