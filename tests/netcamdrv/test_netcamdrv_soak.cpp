// Long runs: a seeded lossy, reordering and duplicating channel across the
// block-id wrap, and injector, timer and request threads at once (TSan).
#include "ResendFixture.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace ovra {
namespace test {
namespace {

using CSoakTest = CResendTest;

// Order of the sent blocks (65530 ... 65535, 1, 2, ...).
bool BlockBefore(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>(a + 6) < static_cast<uint16_t>(b + 6);
}

void CheckRings(host::CNetcamdrvLayer& layer, uint32_t camera)
{
    layer.SpinLock();
    GigEDevice* device = GigEFindDevice(camera);
    const uint32_t missing = GigeRingCount(device->missingWrite, device->missingRead, device->missingSize);
    const uint32_t stored = GigeRingCount(device->storedWrite, device->storedRead, device->storedSize);
    EXPECT_LE(missing, device->missingSize - 1);
    EXPECT_LE(stored, device->storedSize - 1);
    layer.SpinUnlock();
}

struct SChannel
{
    int lossPermille;
    int swapPermille;
    int duplicatePermille;
};

struct SChannelResult
{
    std::vector<uint16_t> sent;
    std::vector<uint16_t> delivered;
    uint64_t packets = 0;
};

class CChannelSoakTest : public CResendTest
{
protected:
    // Blocks from 65530 on through a seeded channel; the responder answers
    // one tick after each request and its answers are never lost.
    SChannelResult Run(const SChannel& channel, int blocks, uint32_t seed)
    {
        SetApi(0xB006, 20); // wait up to 10 ticks for missing packets
        SetApi(0xB004, 4);  // repeat a request after 2 ticks
        EXPECT_TRUE(InitDevice(kCameraA, 8));
        injector.SetResendDelay(1);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> permille(0, 999);
        SChannelResult result;
        uint16_t block = 65530;
        for (int n = 0; n < blocks; ++n, block = GigeNextBlockId(block)) {
            result.sent.push_back(block);
            auto datagrams = Packets(block);
            for (size_t i = 0; i < datagrams.size(); ++i) {
                const int roll = permille(random);
                if (roll < channel.lossPermille) {
                    injector.Lose(kCameraA, datagrams[i]);
                } else if (roll < channel.lossPermille + channel.swapPermille && i + 1 < datagrams.size()) {
                    injector.Send(kCameraA, datagrams[i + 1]);
                    injector.Send(kCameraA, datagrams[i]);
                    ++i;
                } else if (roll < channel.lossPermille + channel.swapPermille + channel.duplicatePermille) {
                    injector.Send(kCameraA, datagrams[i]);
                    injector.Send(kCameraA, datagrams[i]);
                } else {
                    injector.Send(kCameraA, datagrams[i]);
                }
                if (++result.packets % 4 == 0)
                    injector.Tick();
            }
            CheckRings(host.Layer(), kCameraA);
            for (uint16_t id : TakeImages(kCameraA))
                result.delivered.push_back(id);
        }
        injector.Tick(40);
        for (uint16_t id : TakeImages(kCameraA))
            result.delivered.push_back(id);
        return result;
    }
};

// Every block sent ends once: delivered complete (TakeImages compares the
// pixels), or counted lost; blocks end in order.
void ExpectEveryBlockCompleteOrCounted(const SChannelResult& result, const CResendTest::SCounters& counters)
{
    EXPECT_TRUE(std::includes(result.sent.begin(), result.sent.end(), result.delivered.begin(), result.delivered.end(),
                              BlockBefore));
    EXPECT_EQ(result.delivered.size() + counters.lostBlocks, result.sent.size()) << counters;
    EXPECT_EQ(counters.incomplete, 0u);
    EXPECT_NE(std::find(result.delivered.begin(), result.delivered.end(), 65535), result.delivered.end());
    EXPECT_NE(std::find(result.delivered.begin(), result.delivered.end(), 1), result.delivered.end());
}

TEST_F(CChannelSoakTest, LossyChannelAcrossTheWrapDeliversCompleteImagesOrCountsThem)
{
    const SChannelResult result = Run({20, 0, 0}, 700, 20261214);
    const SCounters counters = Counters(kCameraA);
    EXPECT_GT(result.packets, 9000u);
    EXPECT_GT(counters.resends, 100u);
    ExpectEveryBlockCompleteOrCounted(result, counters);
    EXPECT_GE(result.delivered.size(), result.sent.size() * 95 / 100) << counters;
}

// Loss, reordering and duplication: a late original next to its resent
// copy, or a duplicated packet, counts once; stale answers are ignored, and
// a run of them that switches tracking off in an open block counts it lost.
TEST_F(CChannelSoakTest, ReorderingDuplicatingChannelDeliversCompleteImagesOrCountsThem)
{
    for (uint32_t seed : {4242u, 7u, 11u}) {
        SCOPED_TRACE(seed);
        const SChannelResult result = Run({10, 10, 10}, 700, seed);
        const SCounters counters = Counters(kCameraA);
        EXPECT_GT(result.packets, 9000u);
        ExpectEveryBlockCompleteOrCounted(result, counters);
        EXPECT_GE(result.delivered.size(), result.sent.size() * 98 / 100) << counters;
        EXPECT_GT(counters.ignored, 0u);
        std::printf("[ channel ] seed %u: %zu blocks sent, %zu delivered complete, %llu counted lost, %llu packets\n",
                    seed, result.sent.size(), result.delivered.size(),
                    static_cast<unsigned long long>(counters.lostBlocks),
                    static_cast<unsigned long long>(result.packets));
        ExitDevice(kCameraA);
        SetApi(0xB777, 0);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// Packet 4 arrives late after its resent copy, and the last payload packet
// 11 is lost: the late original is a duplicate and does not count, so the
// trailer shows packet 11 missing, it is asked for, and the image completes.
TEST_F(CResendTest, LateOriginalAfterItsCopyCountsOnce)
{
    injector.SetResendDelay(0);
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    SendLosing(kCameraA, 1, {});
    const auto two = Packets(2);
    for (const auto& packet : two) {
        const uint32_t id = GvspPacketId(packet);
        if (id == 4) {
            injector.Lose(kCameraA, packet); // late: its copy comes first
        } else if (id == 11) {
            injector.Lose(kCameraA, packet);
        } else {
            injector.Send(kCameraA, packet);
            if (id == 5)
                injector.Deliver(kCameraA, two[4]);
        }
    }
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 4, 4, 0}, TRun{2, 11, 11, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2}));
}

// Injector, timer and request threads against one driver; ThreadSanitizer
// runs this, and the ledger checks of the fixture follow.
TEST_F(CSoakTest, InjectorTimerAndRequestThreadsTogether)
{
    host.Layer().SetStrictCallerMemory(false);
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    ASSERT_TRUE(InitDevice(kCameraB, 4));
    std::atomic<bool> done{false};
    std::thread timer([&] {
        while (!done)
            host.Tick();
    });
    std::thread requests([&] {
        _ImageInfo info{};
        uint32_t round = 0;
        while (!done) {
            for (uint32_t camera : {kCameraA, kCameraB}) {
                _GevGetImageInfoRequest get{};
                get.CameraAddress = camera;
                get.ImageInfoAddress = reinterpret_cast<uintptr_t>(&info);
                if (K(OVRA_GEV_GET_IMAGE_INFO, &get) == 0)
                    Pop(camera, info.Index);
                _GevQueueStateRequest state{};
                state.CameraAddress = camera;
                K(OVRA_GEV_IS_BUFFER_EMPTY, &state);
                host.ApiParameter(0xB102);
                if (++round % 50 == 0) {
                    _GevAllocateBuffersRequest alloc{camera, 1024};
                    K(OVRA_GEV_ALLOCATE_BUFFERS, &alloc);
                }
            }
            host.TakeResendRequests();
        }
    });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    uint16_t block = 1;
    for (int n = 0; n < 300; ++n, block = GigeNextBlockId(block)) {
        for (uint32_t camera : {kCameraA, kCameraB}) {
            for (const auto& packet : Packets(block)) {
                if (percent(random) < 2)
                    continue;
                host.Inject(camera, kStreamPort, packet.data(), packet.size());
            }
        }
        if (n == 150)
            SetApi(0xB777, 0);
    }
    done = true;
    timer.join();
    requests.join();
    EXPECT_GT(host.ApiParameter(0xB183), 0u);
}

} // namespace
} // namespace test
} // namespace ovra
