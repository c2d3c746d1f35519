// PACKETRESEND as a receiver uses it: packets of the last blocks come again
// as they were built, packets of blocks no longer held are answered with
// PACKET_UNAVAILABLE, and only a refusal is acknowledged.

#include <gtest/gtest.h>

#include "GvspConstants.h"
#include "StreamFixture.h"

#include <atomic>
#include <thread>

namespace ovra::test::stream {
namespace {

using namespace std::chrono_literals;

// 64 x 16 Mono8 in packets of 100 payload bytes: payload packets 1 … 11,
// trailer id 12.
constexpr uint32_t kResendTestPacketSize = 136;
constexpr uint16_t kResendCommand = 0x0040;
constexpr uint16_t kResendAck = 0x0041;
constexpr uint16_t kStatusUnavailable = 0x800C;

std::vector<uint8_t> ResendBody(uint16_t channel, uint16_t block, uint32_t first, uint32_t last)
{
    std::vector<uint8_t> body(12, 0);
    body[0] = uint8_t(channel >> 8);
    body[1] = uint8_t(channel);
    body[2] = uint8_t(block >> 8);
    body[3] = uint8_t(block);
    for (int i = 0; i < 4; ++i) {
        body[4 + i] = uint8_t(first >> (24 - 8 * i));
        body[8 + i] = uint8_t(last >> (24 - 8 * i));
    }
    return body;
}

class CStreamResend : public CStreamTest
{
protected:
    void StreamBlocks(uint32_t count)
    {
        Configure({64, 16, 0, 0, gvsp::kMono8}, kResendTestPacketSize);
        Stream(count, count);
    }

    // Sends without waiting: a served resend has no acknowledge.
    void AskResend(uint16_t block, uint32_t first, uint32_t last)
    {
        host.Transact(kResendCommand, ResendBody(0, block, first, last), 0ms);
    }

    bool Whole(uint16_t block) const
    {
        auto it = receiver->Frames().find(block);
        return it != receiver->Frames().end() && it->second.Complete() &&
               it->second.data == ExpectedImage(geometry, block);
    }

    size_t Count(uint16_t block, uint32_t packetId, uint16_t status) const
    {
        size_t n = 0;
        for (const auto& p : receiver->Packets())
            n += p.HasHeader() && p.BlockId() == block && p.PacketId() == packetId && p.Status() == status ? 1 : 0;
        return n;
    }

    // A READREG after the commands under test: its acknowledge must be the
    // next one, so none of them was answered.
    void ExpectNoAcknowledgeSoFar()
    {
        const auto ack = host.Transact(0x0080, {0, 0, 0x09, 0x04});
        ASSERT_TRUE(ack);
        EXPECT_EQ(host.StrayAcks(), 0u) << "PACKETRESEND was acknowledged";
    }

    CGvcpWriter host{IpOf("127.0.0.1"), cameraIp};
};

TEST_F(CStreamResend, DroppedPacketsOfAHeldBlockComeAgainAsBuilt)
{
    camera->AddStreamFault({EStreamFault::Drop, 2, 3});
    camera->AddStreamFault({EStreamFault::Drop, 2, 7});
    StreamBlocks(3);
    ASSERT_FALSE(Whole(2));
    AskResend(2, 3, 3);
    AskResend(2, 7, 7);
    ASSERT_TRUE(receiver->ReceiveUntil([&] { return Whole(2); }, 5s)) << "the resent packets did not complete it";
    ExpectNoAcknowledgeSoFar();
    const SStreamStats stats = camera->StreamStats();
    EXPECT_EQ(stats.resendRequests, 2u);
    EXPECT_EQ(stats.packetsResent, 2u);
    EXPECT_EQ(stats.packetsUnavailable, 0u);
}

TEST_F(CStreamResend, PacketsNoLongerHeldAreAnsweredUnavailable)
{
    SSimCameraConfig config;
    config.stream.heldBlocks = 4;
    OpenCamera(config);
    StreamBlocks(6); // blocks 3 … 6 are held
    AskResend(1, 2, 4);
    AskResend(6, 11, 13); // 11 and the trailer exist, 13 does not
    ASSERT_TRUE(receiver->ReceiveUntil([&] { return Count(6, 13, kStatusUnavailable) == 1; }, 5s));
    receiver->Drain(20ms);
    for (uint32_t id : {2u, 3u, 4u})
        EXPECT_EQ(Count(1, id, kStatusUnavailable), 1u) << "block 1 packet " << id;
    EXPECT_EQ(Count(6, 11, 0), 2u) << "payload packet sent again";
    EXPECT_EQ(Count(6, 12, 0), 2u) << "trailer sent again";
    EXPECT_TRUE(Whole(6));
    EXPECT_EQ(camera->StreamStats().packetsUnavailable, 4u);
}

TEST_F(CStreamResend, RefusalsAreAcknowledgedAndIgnoredCommandsAreNot)
{
    StreamBlocks(1);
    const struct
    {
        const char* name;
        std::optional<SStreamFault> fault;
        std::vector<uint8_t> body;
        std::optional<uint16_t> status; // none: no acknowledge
    } cases[] = {
        {"ignored by the fault", SStreamFault{EStreamFault::ResendIgnored}, ResendBody(0, 1, 1, 1), std::nullopt},
        {"refused by the fault", SStreamFault{EStreamFault::ResendRefused}, ResendBody(0, 1, 1, 1), 0x8001},
        {"refused with a chosen status", SStreamFault{EStreamFault::ResendRefused, 1, kAnyPacket, 1.0, 0x8006},
         ResendBody(0, 1, 1, 1), 0x8006},
        {"stream channel 1 does not exist", std::nullopt, ResendBody(1, 1, 1, 1), 0x8002},
        {"first after last", std::nullopt, ResendBody(0, 1, 5, 4), 0x8002},
        {"short body", std::nullopt, std::vector<uint8_t>(8, 0), 0x8002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera->ClearStreamFaults();
        if (c.fault)
            camera->AddStreamFault(*c.fault);
        if (c.status) {
            const auto ack = host.Transact(kResendCommand, c.body);
            ASSERT_TRUE(ack);
            EXPECT_EQ(Be16(&(*ack)[0]), *c.status);
            EXPECT_EQ(Be16(&(*ack)[2]), kResendAck);
        } else {
            host.Transact(kResendCommand, c.body, 0ms);
            ExpectNoAcknowledgeSoFar();
        }
    }
    receiver->Drain(20ms);
    EXPECT_EQ(Count(1, 1, 0), 1u) << "nothing was resent";
    EXPECT_EQ(camera->StreamStats().resendRequests, 0u);
}

// Resent packets go out on the camera's one link at its pace, and the rate
// the camera reports follows what it delivers. A receiver asks for each
// frame three times again as soon as it has left (three frames' time on the
// link): the camera, asked for 60 frames a second, delivers fewer and says
// so. A camera that sent its resends beside the link's pace delivered
// nearly 60 frames a second all the same.
TEST_F(CStreamResend, ResentFramesTakeTheirLinkTimeAndTheReportedRateFollows)
{
    constexpr uint32_t kWidth = 320, kHeight = 256, kPacketSize = 1500;
    constexpr uint32_t kPayloadPackets = (kWidth * kHeight + kPacketSize - kPacketOverhead - 1) /
                                         (kPacketSize - kPacketOverhead);
    constexpr double kAskedHz = 60.0;
    // Enough frames for the camera's smoothed work to settle on its period.
    constexpr uint32_t kFrames = 24;
    SSimCameraConfig config;
    config.stream.linkBitsPerSecond = 100000000ull; // a frame takes about 6.6 ms
    OpenCamera(config);
    Configure({kWidth, kHeight, 0, 0, gvsp::kMono8}, kPacketSize);
    camera->SetStreamFrameRate(kAskedHz);
    std::atomic<bool> asking{true};
    std::thread asker([&] {
        uint64_t seen = 0;
        while (asking) {
            const SStreamStats stats = camera->StreamStats();
            for (; seen < stats.framesCompleted; ++seen) {
                for (int again = 0; again < 3; ++again)
                    AskResend(stats.lastBlockId, 1, kPayloadPackets);
            }
            std::this_thread::sleep_for(200us);
        }
    });
    StreamForTheCamerasRecords(kFrames);
    asking = false;
    asker.join();
    const SStreamStats stats = camera->StreamStats();
    // Over the last eight frames, as the camera's own records say they left.
    constexpr size_t kIntervals = 8;
    ASSERT_GT(stats.schedule.size(), kIntervals);
    const auto& last = stats.schedule.back();
    const auto& first = stats.schedule[stats.schedule.size() - 1 - kIntervals];
    const double delivered = kIntervals / std::chrono::duration<double>(last.lastHanded - first.lastHanded).count();
    EXPECT_LT(delivered, 0.8 * kAskedHz) << "the resends took link time between the frames";
    EXPECT_LE(last.frameRateHz, 1.25 * delivered) << "reported " << last.frameRateHz << ", delivered " << delivered;
    EXPECT_GE(stats.packetsResent, uint64_t(kPayloadPackets) * 3 * (kFrames / 2));
}

} // namespace
} // namespace ovra::test::stream
