// The simulated USB3 Vision camera's stream: leader, payload blocks cut by
// the programmed SIRM sizes, trailer, and the stream faults.
#include <gtest/gtest.h>

#include "U3VSimHost.h"

namespace ovra::test {
namespace {

// Reads the simulated camera's stream one unit at a time, the way a host with programmed SIRM
// sizes would. The fixture sets a small image and starts the stream; ReadFrame then gathers
// leader, blocks and trailer into an SFrame and joins the blocks into one payload to compare with
// ExpectedPayload. Reads must follow the order in which units are sent, so a test that leaves a
// frame half read has to drain it before the next ReadFrame. The accessors index straight into the
// bytes and need a leader of at least 16 bytes and a trailer of at least 18.
struct SFrame
{
    SAck leader;
    std::vector<SAck> blocks;
    SAck trailer;
    std::vector<uint8_t> payload;
    uint64_t BlockId() const { return LoadLE(&leader.bytes[8], 8); }
    uint64_t TrailerBlockId() const { return LoadLE(&trailer.bytes[8], 8); }
    uint16_t TrailerStatus() const { return static_cast<uint16_t>(LoadLE(&trailer.bytes[16], 2)); }
};

class U3VSimStream : public ::testing::Test
{
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 30;
    static constexpr uint32_t kPayload = kWidth * kHeight;
    // Chosen so that the payload does not divide evenly: 1920 bytes make 3 blocks of 512 and a
    // last one of 384.
    static constexpr uint32_t kTransfer = 512;

    void SetUp() override
    {
        // The geometry goes in before the stream starts, so the programmed sizes match the image
        // from the first frame on.
        host.WriteU32(CU3VSimCamera::kWidthRegister, kWidth);
        host.WriteU32(CU3VSimCamera::kHeightRegister, kHeight);
        host.StartStream(kPayload, kTransfer);
    }

    // Reads one frame as a host with the programmed sizes would.
    SFrame ReadFrame(size_t blocks = kPayload / kTransfer + 1)
    {
        SFrame frame;
        frame.leader = host.Stream(64);
        // The default of 4 blocks also fits the chunk layouts below: 1984 bytes end in a block of
        // 448, 1960 bytes in one of 424.
        for (size_t i = 0; i < blocks; ++i) {
            frame.blocks.push_back(host.Stream(kTransfer));
            frame.payload.insert(frame.payload.end(), frame.blocks.back().bytes.begin(),
                                 frame.blocks.back().bytes.end());
        }
        frame.trailer = host.Stream(64);
        return frame;
    }

    // Declared before the host, which is initialised with a reference to it.
    CU3VSimCamera camera;
    CGenCPHost host{camera};
};

TEST_F(U3VSimStream, SendsLeaderProgrammedBlocksAndTrailerWithThePattern)
{
    // Block ids start at 1, not 0.
    for (uint64_t expectedId = 1; expectedId <= 3; ++expectedId) {
        SFrame frame = ReadFrame();
        ASSERT_EQ(frame.leader.result, 52);
        EXPECT_EQ(LoadLE(frame.leader.bytes.data(), 4), 0x4C563355u);
        EXPECT_EQ(frame.BlockId(), expectedId);
        EXPECT_EQ(LoadLE(&frame.leader.bytes[18], 2), 1u);
        // The pixel format code for Mono8, one byte per pixel, which is why the payload is width
        // times height.
        EXPECT_EQ(LoadLE(&frame.leader.bytes[28], 4), 0x01080001u);
        EXPECT_EQ(LoadLE(&frame.leader.bytes[32], 4), kWidth);
        EXPECT_EQ(LoadLE(&frame.leader.bytes[36], 4), kHeight);
        for (size_t i = 0; i + 1 < frame.blocks.size(); ++i)
            EXPECT_EQ(frame.blocks[i].result, static_cast<int>(kTransfer));
        EXPECT_EQ(frame.blocks.back().result, static_cast<int>(kPayload % kTransfer));
        EXPECT_EQ(frame.payload, camera.ExpectedPayload(expectedId));
        ASSERT_EQ(frame.trailer.result, 36);
        EXPECT_EQ(LoadLE(frame.trailer.bytes.data(), 4), 0x54563355u);
        EXPECT_EQ(frame.TrailerBlockId(), expectedId);
        EXPECT_EQ(LoadLE(&frame.trailer.bytes[20], 8), kPayload);
        EXPECT_EQ(LoadLE(&frame.trailer.bytes[28], 4), kHeight);
    }
    // A short read takes part of a unit; the rest follows in the next read.
    EXPECT_EQ(host.Stream(20).result, 20);
    // 20 + 32 gives the full 52-byte leader.
    EXPECT_EQ(host.Stream(64).result, 32);

    // SI Control 0 stops the stream after what was queued.
    host.WriteU32(kU3VSirmAddress + 0x04, 0);
    // Empties whatever was queued; the first negative result, here a timeout, ends the loop.
    while (host.Stream(kTransfer, 20).result >= 0) {}
    EXPECT_EQ(host.Stream(64, 20).result, -ETIMEDOUT);
    // Three frames were read whole and the fourth had its leader read in two parts; no fifth was
    // made ahead.
    EXPECT_EQ(camera.FramesSent(), 4u);
}

TEST_F(U3VSimStream, FaultsBendTheNextFrame)
{
    // Each frame takes one fault in the order of injection, so these bend blocks 1 to 5.
    camera.InjectStreamFault({EU3VStreamFault::BadLeaderMagic});
    camera.InjectStreamFault({EU3VStreamFault::TrailerBlockId});
    camera.InjectStreamFault({EU3VStreamFault::TrailerStatus, 0xA101});
    camera.InjectStreamFault({EU3VStreamFault::TrailerSizeY, 11});
    camera.InjectStreamFault({EU3VStreamFault::ZeroLengthLeader});
    SFrame badMagic = ReadFrame();
    EXPECT_NE(LoadLE(badMagic.leader.bytes.data(), 4), 0x4C563355u);
    SFrame badId = ReadFrame();
    EXPECT_NE(badId.TrailerBlockId(), badId.BlockId());
    EXPECT_EQ(ReadFrame().TrailerStatus(), 0xA101);
    // The fault's value is added to the height: 30 + 11 = 41.
    EXPECT_EQ(LoadLE(&ReadFrame().trailer.bytes[28], 4), kHeight + 11);
    EXPECT_EQ(host.Stream(64).result, 0) << "zero-length leader";
    // Skips the rest of block 5, its 4 payload blocks and the trailer, so that the next read meets
    // the leader of block 6.
    for (int i = 0; i < 5; ++i)
        host.Stream(kTransfer);
    SFrame clean = ReadFrame();
    EXPECT_EQ(clean.BlockId(), 6u);
    EXPECT_EQ(clean.payload, camera.ExpectedPayload(6));
}

// Chunk mode: the image becomes the first chunk and the enabled chunks follow,
// every chunk trailed by its id and length, little-endian; the payload size
// (and so the SIRM the host programs) grows by them.
TEST_F(U3VSimStream, ChunkModeSendsTheImageAndTheEnabledChunksAsOneChunkLayout)
{
    // Both sizes are the chunk's data plus its 8-byte id and length.
    constexpr uint32_t kImageInfo = 24 + 8;
    constexpr uint32_t kTimestamp = 16 + 8;
    host.WriteU32(CU3VSimCamera::kChunkModeRegister, 1);
    // 1920 + 8 + 32 + 24 = 1984 bytes; the single 8 is the image chunk's own id and length.
    const uint32_t size = kPayload + 8 + kImageInfo + kTimestamp;
    EXPECT_EQ(camera.PeekU32(CU3VSimCamera::kPayloadSizeRegister), size);
    // The sizes from SetUp are too small for the chunks and must be programmed again. No frame has
    // been read yet, so this one is still block 1.
    host.StartStream(size, kTransfer);
    SFrame extended = ReadFrame();
    // The image type 1 with the chunk flag 0x4000 added.
    EXPECT_EQ(LoadLE(&extended.leader.bytes[18], 2), 0x4001u);
    ASSERT_EQ(extended.payload, camera.ExpectedPayload(1));
    // Chunks are found from the back, because the id and length follow the data: the timestamp
    // chunk comes last, then the image information, then the image.
    const uint8_t* end = extended.payload.data() + extended.payload.size();
    EXPECT_EQ(LoadLE(end - 8, 4), 0x4F560002u);
    EXPECT_EQ(LoadLE(end - 4, 4), 16u);
    EXPECT_EQ(LoadLE(end - 8 - 16, 8), 1000000u) << "the leader's timestamp";
    EXPECT_EQ(LoadLE(end - kTimestamp - 8, 4), 0x4F560001u);
    // Steps back over the whole timestamp and image information chunks to the latter's first data
    // field.
    EXPECT_EQ(LoadLE(end - kTimestamp - kImageInfo, 4), kWidth);
    EXPECT_EQ(LoadLE(&extended.payload[kPayload], 4), 0x4F560000u);
    EXPECT_EQ(LoadLE(&extended.payload[kPayload + 4], 4), kPayload);

    host.WriteU32(CU3VSimCamera::kChunkEnableTimestampRegister, 0);
    EXPECT_EQ(camera.PeekU32(CU3VSimCamera::kPayloadSizeRegister), size - kTimestamp);
    camera.SetPayloadType(0x4000);
    host.StartStream(size - kTimestamp, kTransfer);
    SFrame chunk = ReadFrame();
    // A pure chunk leader stops at byte 28, just where an image leader's pixel format, width and
    // height would begin.
    EXPECT_EQ(chunk.leader.result, 28);
    EXPECT_EQ(chunk.payload, camera.ExpectedPayload(chunk.BlockId()));
    EXPECT_EQ(LoadLE(&chunk.payload[chunk.payload.size() - 8], 4), 0x4F560001u);

    camera.InjectStreamFault({EU3VStreamFault::ChunkLength, 0xFFFFFFF0u});
    SFrame broken = ReadFrame();
    // The length field is the last 4 bytes of the payload, so the bent value reaches a host that
    // walks back from the end.
    EXPECT_EQ(LoadLE(&broken.payload[broken.payload.size() - 4], 4), 0xFFFFFFF0u);
}

TEST_F(U3VSimStream, SilenceStallAndUnplugMidFrame)
{
    camera.InjectStreamFault({EU3VStreamFault::Silence});
    EXPECT_EQ(host.Stream(64, 30).result, -ETIMEDOUT);
    camera.ClearStreamFaults();
    EXPECT_EQ(host.Stream(64).result, 52);
    // Drains the frame: its blocks of 512 and 384 bytes keep the loop going, and the 36-byte
    // trailer ends it.
    while (host.Stream(kTransfer, 20).result > 36) {}

    camera.InjectStreamFault({EU3VStreamFault::Stall});
    EXPECT_EQ(host.Stream(64).result, -EPIPE);
    EXPECT_EQ(camera.EndpointStatus(kU3VStreamIn), 1);
    // The stall stays on the endpoint until it is cleared; only then does the next leader come
    // through.
    EXPECT_EQ(camera.ClearHalt(kU3VStreamIn), 0);
    EXPECT_EQ(host.Stream(64).result, 52);
    while (host.Stream(kTransfer, 20).result > 36) {}

    bool unplugged = false;
    camera.SetUnplugHandler([&unplugged] { unplugged = true; });
    // The value 2 counts units: the leader and one block arrive, then the device is gone.
    camera.InjectStreamFault({EU3VStreamFault::UnplugMidFrame, 2});
    EXPECT_EQ(host.Stream(64).result, 52);
    EXPECT_EQ(host.Stream(kTransfer).result, static_cast<int>(kTransfer));
    EXPECT_TRUE(unplugged);
    EXPECT_EQ(host.Stream(kTransfer).result, -ENODEV);
}

} // namespace
} // namespace ovra::test
