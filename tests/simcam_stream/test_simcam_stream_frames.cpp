// The camera's GVSP stream as a receiver sees it: complete, byte-exact
// frames in every format it offers at several packet sizes, the chunk
// layout, block id wrap, the emulated MTU, a camera closed mid-stream, and
// the pace and rate the camera keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CLinkPacer.h"
#include "GvspConstants.h"
#include "StreamFixture.h"

namespace ovra::test::stream {
namespace {

using namespace std::chrono_literals;

struct SFrameCase
{
    uint32_t format;
    uint32_t packetSize;
};

class CStreamFrames : public CStreamTest, public ::testing::WithParamInterface<SFrameCase>
{
};

TEST_P(CStreamFrames, ArriveCompleteAndByteExact)
{
    const SFrameCase c = GetParam();
    Configure({160, 120, 8, 4, c.format}, c.packetSize);
    Stream(3, 3);

    ASSERT_EQ(receiver->Frames().size(), 3u);
    uint16_t expectedBlock = 1;
    for (const auto& [block, f] : receiver->Frames()) {
        SCOPED_TRACE("block " + std::to_string(block));
        EXPECT_EQ(block, expectedBlock++);
        ASSERT_TRUE(f.Complete());
        EXPECT_EQ(f.payloadType, gvsp::kPayloadImage);
        EXPECT_EQ(f.pixelFormat, c.format);
        EXPECT_EQ(f.sizeX, 160u);
        EXPECT_EQ(f.sizeY, 120u);
        EXPECT_EQ(f.offsetX, 8u);
        EXPECT_EQ(f.offsetY, 4u);
        EXPECT_EQ(f.paddingX, 0);
        EXPECT_EQ(f.paddingY, 0);
        EXPECT_EQ(f.trailerValue, 120u);
        EXPECT_TRUE(f.data == ExpectedImage(geometry, block)) << "image bytes differ";
    }
    // Every payload packet but a block's last one fills the packet size.
    const uint32_t full = c.packetSize - 28;
    for (const auto& p : receiver->Packets()) {
        ASSERT_TRUE(p.HasHeader());
        EXPECT_LE(p.bytes.size(), full);
        const auto& f = receiver->Frames().at(p.BlockId());
        if (p.Format() == gvsp::kFormatPayload && p.PacketId() + 1 < f.trailerId) {
            EXPECT_EQ(p.bytes.size(), full);
        }
    }
}

std::vector<SFrameCase> FrameCases()
{
    std::vector<SFrameCase> cases;
    for (const auto& f : StreamablePixelFormats())
        for (uint32_t size : {576u, 1500u, 9000u})
            cases.push_back({f.code, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FormatsAndPacketSizes, CStreamFrames, ::testing::ValuesIn(FrameCases()), [](const auto& info) {
    return std::string(FindPixelFormat(info.param.format)->name) + "_" + std::to_string(info.param.packetSize);
});

TEST_F(CStreamTest, DescriptionMapsTheStreamingFeatures)
{
    const SStreamRegisters& r = camera->StreamRegisters();
    EXPECT_EQ(r.acquisitionStart, 0xA034u);
    EXPECT_EQ(r.acquisitionStop, 0xA038u);
    EXPECT_EQ(r.width, 0xA008u);
    EXPECT_EQ(r.pixelFormat, 0xA018u);
    EXPECT_EQ(r.tlParamsLocked, 0xA020u);
    EXPECT_EQ(r.chunkModeActive, 0xA100u);
    EXPECT_EQ(r.chunkEnableImageInfo, 0xA104u);
    EXPECT_EQ(r.chunkEnableTimestamp, 0xA108u);
    EXPECT_EQ(r.imageInfoChunkId, 0x4F560001u);
    EXPECT_EQ(r.timestampChunkId, 0x4F560002u);
    EXPECT_TRUE(r.IsLocked(0xA008) && r.IsLocked(0xA018) && r.IsLocked(0xA100) && r.IsLocked(0xA104));
    EXPECT_FALSE(r.IsLocked(0xA010)) << "OffsetX is not locked by the description";
    // A fresh camera streams the description's defaults.
    EXPECT_EQ(camera->GetRegister(0xA008), 1280u);
    EXPECT_EQ(camera->GetRegister(0xA00C), 1024u);
    EXPECT_EQ(camera->GetRegister(0xA018), gvsp::kMono8);
}

TEST_F(CStreamTest, ChunkModeLaysOutGigEVisionChunks)
{
    Configure({64, 32, 0, 2, gvsp::kMono12Packed}, 1500);
    const SStreamRegisters& r = camera->StreamRegisters();
    SetFeature(r.chunkModeActive, 1);
    SetFeature(r.chunkEnableImageInfo, 1);
    SetFeature(r.chunkEnableTimestamp, 1);
    Stream(2, 2);

    const uint32_t imageBytes = 64 * 32 * 12 / 8;
    for (const auto& [block, f] : receiver->Frames()) {
        SCOPED_TRACE("block " + std::to_string(block));
        ASSERT_TRUE(f.Complete());
        EXPECT_EQ(f.payloadType, gvsp::kPayloadChunk);
        // PayloadSize of the description: image + 8 + 32 + 24.
        ASSERT_EQ(f.data.size(), imageBytes + 8 + 32 + 24);
        EXPECT_EQ(f.trailerValue, f.data.size());
        // Walk from the end: data, then id and big-endian length.
        const uint8_t* p = f.data.data();
        size_t end = f.data.size();
        EXPECT_EQ(Be32(p + end - 8), 0x4F560002u);
        EXPECT_EQ(Be32(p + end - 4), 16u);
        end -= 8 + 16;
        EXPECT_EQ(uint64_t(Be32(p + end)) << 32 | Be32(p + end + 4), f.timestamp) << "chunk and leader timestamps";
        double exposure = 0;
        const uint64_t bits = uint64_t(Be32(p + end + 8)) << 32 | Be32(p + end + 12);
        std::memcpy(&exposure, &bits, 8);
        EXPECT_DOUBLE_EQ(exposure, 20000 * 500 / 1000.0);
        EXPECT_EQ(Be32(p + end - 8), 0x4F560001u);
        EXPECT_EQ(Be32(p + end - 4), 24u);
        end -= 8 + 24;
        const uint32_t info[6] = {64, 32, 0, 2, gvsp::kMono12Packed, 96};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Be32(p + end + 4 * i), info[i]) << "ImageInfo word " << i;
        EXPECT_EQ(Be32(p + end - 8), 0x4F560000u);
        EXPECT_EQ(Be32(p + end - 4), imageBytes);
        end -= 8;
        ASSERT_EQ(end, imageBytes);
        const auto expected = ExpectedImage(geometry, block);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.data.begin())) << "image chunk bytes differ";
    }
}

TEST_F(CStreamTest, ChunkModeWithoutEnabledChunksCarriesTheImageChunkOnly)
{
    Configure({32, 8, 0, 0, gvsp::kMono8}, 1500);
    SetFeature(camera->StreamRegisters().chunkModeActive, 1);
    Stream(1, 1);
    const SFrame& f = receiver->Frames().at(1);
    ASSERT_TRUE(f.Complete());
    ASSERT_EQ(f.data.size(), 32u * 8 + 8);
    EXPECT_EQ(Be32(&f.data[256]), 0x4F560000u);
    EXPECT_EQ(Be32(&f.data[260]), 256u);
}

TEST_F(CStreamTest, BlockIdsWrapToOneNeverZero)
{
    Configure({32, 8, 0, 0, gvsp::kMono8}, 1500);
    camera->SetNextBlockId(65534);
    Stream(3, 3);
    EXPECT_EQ(receiver->TrailerOrder(), (std::vector<uint16_t>{65534, 65535, 1}));
    for (const auto& [block, f] : receiver->Frames())
        EXPECT_TRUE(f.Complete() && f.data == ExpectedImage(geometry, block)) << block;
}

TEST_F(CStreamTest, DoNotFragmentLosesPacketsAboveTheEmulatedMtu)
{
    Configure({320, 20, 0, 0, gvsp::kMono8}, 1500);
    ASSERT_TRUE(camera->SetRegister(0x0D04, 0x40000000u | 3000)); // MTU 1500
    receiver->SetPayloadPerPacket(3000 - kPacketOverhead);
    Stream(1, 1);
    const SFrame& f = receiver->Frames().at(1);
    EXPECT_TRUE(f.leader);
    EXPECT_TRUE(f.trailer);
    // 6400 bytes in packets of 2964: the two full ones exceed the MTU, the
    // short last one (and leader and trailer) fit.
    EXPECT_EQ(f.packets, (std::set<uint32_t>{3}));
    EXPECT_EQ(camera->StreamStats().packetsLostToMtu, 2u);
}

TEST_F(CStreamTest, WithoutDoNotFragmentLargePacketsPass)
{
    Configure({320, 20, 0, 0, gvsp::kMono8}, 3000);
    Stream(1, 1);
    EXPECT_TRUE(receiver->Frames().at(1).Complete());
    EXPECT_EQ(camera->StreamStats().packetsLostToMtu, 0u);
}

TEST_F(CStreamTest, RefusesToStreamWithoutDestinationOrWithAnUnknownFormat)
{
    ASSERT_TRUE(camera->StartStreaming(1));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    EXPECT_EQ(camera->StreamStats().framesStarted, 0u);
    EXPECT_NE(camera->StreamStats().lastError.find("destination"), std::string::npos);

    Configure({32, 8, 0, 0, gvsp::kMono8}, 1500);
    SetFeature(camera->StreamRegisters().pixelFormat, 0x01080FFF);
    ASSERT_TRUE(camera->StartStreaming(1));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    EXPECT_EQ(camera->StreamStats().framesStarted, 0u);
    EXPECT_NE(camera->StreamStats().lastError.find("pixel format"), std::string::npos);
}

TEST_F(CStreamTest, TooSmallPacketSizeIsReportedNotSent)
{
    Configure({32, 8, 0, 0, gvsp::kMono8}, 1500);
    ASSERT_TRUE(camera->SetRegister(0x0D04, 36));
    ASSERT_TRUE(camera->StartStreaming(1));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    EXPECT_EQ(camera->StreamStats().packetsSent, 0u);
    EXPECT_NE(camera->StreamStats().lastError.find("packet size"), std::string::npos);
}

TEST_F(CStreamTest, StopEndsAContinuousAcquisitionAfterACompleteFrame)
{
    Configure({64, 16, 0, 0, gvsp::kMono8}, 1500);
    camera->SetStreamFrameRate(1000);
    ASSERT_TRUE(camera->StartStreaming(0));
    ASSERT_TRUE(receiver->WaitForTrailers(3));
    camera->StopStreaming();
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    receiver->Drain(std::chrono::milliseconds(50));
    const SStreamStats stats = camera->StreamStats();
    EXPECT_FALSE(stats.streaming);
    EXPECT_EQ(stats.framesStarted, stats.framesCompleted);
    EXPECT_EQ(receiver->TrailerOrder().size(), stats.framesCompleted);
    for (const auto& [block, f] : receiver->Frames())
        EXPECT_TRUE(f.Complete() && f.data == ExpectedImage(geometry, block)) << block;
}

TEST_F(CStreamTest, ClosingMidStreamJoinsTheSender)
{
    Configure({640, 480, 0, 0, gvsp::kMono8}, 576);
    ASSERT_TRUE(camera->StartStreaming(0));
    ASSERT_TRUE(receiver->ReceiveUntil([&] { return receiver->Packets().size() > 10; }, 5s));
    camera->Close();
    EXPECT_FALSE(camera->StreamStats().streaming);
    EXPECT_FALSE(camera->StartStreaming(1)) << "a closed camera does not stream";
    camera.reset(); // destruction after close is safe too
}

// A camera that is told nothing about its link is a 1 Gbit/s one: on its own
// clock, a frame's last datagram leaves no earlier than the wire takes for
// the ones before it. A late or slow host only makes the frame longer; the
// allowance is the camera's own: one run of packets that may leave at once
// (its credit), and the run handed over with the first packet.
TEST_F(CStreamTest, ByDefaultTheCameraSendsNoFasterThanAGigabitLink)
{
    const double kAllowanceSeconds = 2.0 * CLinkPacer::kRunPackets *
                                     std::chrono::duration<double>(CLinkPacer::Cost(1538 * 8, kGigabitLink, {}))
                                         .count();
    Configure({1280, 1024, 0, 0, gvsp::kMono8}, 1500);
    Stream(4, 4);
    const SStreamStats stats = camera->StreamStats();
    ASSERT_EQ(stats.schedule.size(), 4u);
    for (const SFrameSchedule& f : stats.schedule) {
        const double handedOver = std::chrono::duration<double>(f.lastHanded - f.firstHanded).count();
        const double wire = double(f.wireBitsBeforeLast) / 1e9;
        EXPECT_GT(wire, 0.010) << "a 1280 x 1024 Mono8 frame takes over 10 ms on a gigabit wire";
        EXPECT_GE(handedOver + kAllowanceSeconds, wire) << "handed over in " << handedOver << " s";
    }
    EXPECT_EQ(receiver->TrailerOrder().size(), 4u);
}

// The rate the camera reports is one it keeps with the picture a person sees
// (the moving ramp at the full sensor): its work per frame as measured by
// the wall clock (drawing, packing, sending as the machine let it) and the
// frame's time on its link fit in the period. A camera that reckoned with
// its drawing's processor time alone reported 60 frames a second on a busy
// machine that let it send 30 to 40.
TEST_F(CStreamTest, TheReportedFrameRateFitsTheCamerasOwnWorkAndItsLink)
{
    SSimCameraConfig config;
    config.stream.testPattern = ETestPattern::MovingRamp;
    OpenCamera(config);
    Configure({1280, 1024, 0, 0, gvsp::kMono8}, 1500);
    constexpr double kRateHz = 60.0;
    camera->SetStreamFrameRate(kRateHz);
    StreamForTheCamerasRecords(5);
    const SStreamStats stats = camera->StreamStats();
    ASSERT_EQ(stats.schedule.size(), 5u);
    // A build that draws slowly (a sanitizer's, an emulator's) reports less
    // than it was asked, never more than its work allows.
    for (const SFrameSchedule& f : stats.schedule) {
        EXPECT_LE(f.frameRateHz, kRateHz);
        const double work = std::max(f.workSmoothed.count(), double(f.wireBitsBeforeLast) / 1e9);
        EXPECT_LE(work, 1.0 / f.frameRateHz + 1e-9) << "worked " << f.workSmoothed.count() << " s a frame";
    }
    EXPECT_EQ(ReportedRate(), static_cast<float>(stats.schedule.back().frameRateHz))
        << "AcquisitionResultingFrameRate says what the last frame was sent at";
}

// Bits a Mono8 frame of the given size takes on an Ethernet wire at a packet
// size: leader, payload packets, trailer, each with its GVSP, IP, UDP and
// Ethernet framing (header, FCS, preamble, gap).
double WireBitsOfMono8Frame(uint32_t width, uint32_t height, uint32_t packetSize)
{
    constexpr uint32_t kEthernet = 14 + 4 + 8 + 12;
    const uint32_t perPacket = packetSize - kPacketOverhead;
    const uint32_t payload = width * height;
    const uint32_t full = payload / perPacket, rest = payload % perPacket;
    double bytes = double(full) * (packetSize + kEthernet);
    if (rest != 0)
        bytes += rest + kPacketOverhead + kEthernet;
    bytes += gvsp::kImageLeaderSize + gvsp::kIpUdpHeaders + kEthernet;
    bytes += gvsp::kTrailerSize + gvsp::kIpUdpHeaders + kEthernet;
    return bytes * 8;
}

// A camera reports the rate it delivers: asked for more than it can send it
// reports what it sends, and its writable rate still reads as written. This
// camera draws a frame, then sends it: a frame takes at least its time on
// the link (by the frame's layout, at the link rate), and as long as its
// measured work by the wall clock, as its records say. At 1280 x 1024 Mono8 a
// gigabit link alone carries about 90 frames a second; unpaced, the camera
// reports what it was asked. Before it streamed, its read-only
// AcquisitionResultingFrameRate gives the asked rate as the link limits it.
TEST_F(CStreamTest, TheReportedFrameRateIsTheAskedOneLimitedByTheLinkAndTheWork)
{
    constexpr uint32_t kWidth = 1280, kHeight = 1024, kPacketSize = 1500;
    const double frameBits = WireBitsOfMono8Frame(kWidth, kHeight, kPacketSize);
    struct SCase
    {
        uint64_t linkBitsPerSecond;
        float askedHz;
        bool limited; // by the link and the drawing
    };
    const SCase cases[] = {
        {kGigabitLink, 120.0f, true},
        {kGigabitLink, 30.0f, false},
        {0, 120.0f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("link " + std::to_string(c.linkBitsPerSecond) + " bit/s, asked " + std::to_string(c.askedHz));
        SSimCameraConfig config;
        config.stream.linkBitsPerSecond = c.linkBitsPerSecond;
        OpenCamera(config);
        Configure({kWidth, kHeight, 0, 0, gvsp::kMono8}, kPacketSize);
        const auto& rateAt = camera->StreamRegisters().acquisitionFrameRate;
        uint32_t asked = 0;
        std::memcpy(&asked, &c.askedHz, sizeof(asked));
        SetFeature(rateAt, asked);
        camera->SetStreamFrameRate(-1); // as a client asks: through the register
        const double linkHz = c.linkBitsPerSecond != 0 ? double(c.linkBitsPerSecond) / frameBits : 0.0;
        const double before = ReportedRate();
        EXPECT_NEAR(before, c.limited ? linkHz : c.askedHz, 0.01) << "before the first frame: asked and link";
        StreamForTheCamerasRecords(3);
        const SStreamStats stats = camera->StreamStats();
        ASSERT_EQ(stats.schedule.size(), 3u);
        const double linkSeconds = c.linkBitsPerSecond != 0 ? frameBits / double(c.linkBitsPerSecond) : 0.0;
        for (const SFrameSchedule& f : stats.schedule) {
            const double work = std::max(linkSeconds, f.workSmoothed.count());
            EXPECT_NEAR(f.frameRateHz, 1.0 / std::max(1.0 / c.askedHz, work), 0.01);
            if (c.limited) {
                EXPECT_LE(f.frameRateHz, linkHz + 1e-6) << "no more than the link carries";
            } else if (work <= 1.0 / c.askedHz) { // a machine that works slowly reports less
                EXPECT_EQ(f.frameRateHz, c.askedHz) << "worked " << f.workSmoothed.count() << " s a frame";
            }
        }
        EXPECT_EQ(camera->GetRegister(*rateAt), asked) << "the written rate reads back as written";
        EXPECT_EQ(ReportedRate(), static_cast<float>(stats.schedule.back().frameRateHz));
    }
    EXPECT_NEAR(double(kGigabitLink) / frameBits, 90.76, 0.01) << "the link's share at this size";
}

} // namespace
} // namespace ovra::test::stream
