// GVSP parsing: golden assemblies, the image- and line-size formulas, and a
// table of malformed packets, each with its exact statistics and nothing
// read or written out of bounds (run under ASan).
#include "NetcamdrvFixture.h"

extern "C" {
#include "netcamdrv_priv.h"
}

namespace ovra {
namespace test {
namespace {

using CPacketTest = CNetcamdrvTest;

// The fourth hex digit pair group of each format, bits 16 to 23, holds the bits per pixel:
// 0x010C0006 gives 12 and 0x02180014 gives 24. The image size is paddingY plus paddingX for each
// line plus the pixel bits rounded up once to bytes over the whole image, while the line size
// rounds up for each line. For 641 by 3 at 12 bits with paddings 2 and 5 that is 5 + 6 + 2885 =
// 2896 bytes, and a line takes 964.
TEST(CNetcamdrvFormula, ImageAndLineSizes)
{
    struct SCase
    {
        // The rows near the end sit on the 32-bit edge. 0x10000 squared is exactly 2^32 and fails,
        // 0xFFFF squared is 0xFFFE0001 and still fits, and the same image fails once 0xFFFF
        // padding bytes are added to each of its 0xFFFF lines. A zero result is not a failure
        // here: 0 bits per pixel returns 1 with size 0.
        uint32_t format, sx, sy, padx, pady;
        int ok;
        uint32_t image, line;
    } cases[] = {
        {0x01080001, 640, 480, 0, 0, 1, 307200, 640},
        {0x010C0006, 640, 480, 0, 0, 1, 460800, 960}, // Mono12Packed
        {0x010C0006, 641, 3, 2, 5, 1, 5 + 3 * 2 + (641 * 3 * 12 + 7) / 8, (12 * 641 + 16 + 7) / 8},
        {0x02180014, 1, 1, 0, 0, 1, 3, 3},                     // RGB8
        {0x01000001, 100, 100, 0, 0, 1, 0, 0},                 // bpp 0
        {0x01200001, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0},   // overflows
        {0x01080001, 0x10000, 0x10000, 0, 0, 0, 0, 0},         // 4 GiB
        {0x01080001, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}, // padding tips it over
        {0x01080001, 0xFFFF, 0xFFFF, 0, 0, 1, 0xFFFE0001u, 0},
    };
    for (const auto& c : cases) {
        uint32_t image = 0;
        EXPECT_EQ(GigeImageSize(c.format, c.sx, c.sy, c.padx, c.pady, &image), c.ok) << c.sx << "x" << c.sy;
        // A failed calculation is checked by its return value alone, so no value is promised for
        // the output in that case.
        if (c.ok) {
            EXPECT_EQ(image, c.image) << c.sx << "x" << c.sy;
        }
    }
    uint32_t line = 0;
    EXPECT_EQ(GigeLineSize(0x010C0006, 641, 2, &line), 1);
    EXPECT_EQ(line, (12u * 641 + 16 + 7) / 8);
    // 255 bits times 0xFFFFFFFF pixels is about 137 billion bytes, too large for the 32-bit
    // result, so the call must report 0 instead of a wrapped line size.
    EXPECT_EQ(GigeLineSize(0x01FF0001, 0xFFFFFFFF, 0xFFFF, &line), 0);
}

TEST_F(CPacketTest, Mono12PackedWithPaddingAssemblesBitExact)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SGvspImage image = CGvspPacketBuilder::Pattern(9, 641, 3, 0x010C0006);
    image.paddingX = 2;
    image.paddingY = 5;
    // The resize brings the payload to the size the driver will work out from the leader, 2896
    // bytes. The padding is therefore part of the data sent and part of the comparison below, and
    // any bytes added here have the known value 0x5A.
    image.payload.resize(5 + 3 * 2 + (641 * 3 * 12 + 7) / 8, 0x5A);
    SendBlock(kCameraA, image, 1440);
    _ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    EXPECT_EQ(info.RawDataSize, image.payload.size());
    EXPECT_EQ(info.PaddingX, 2u);
    EXPECT_EQ(info.PaddingY, 5u);
    EXPECT_EQ(info.LineSize, (12u * 641 + 16 + 7) / 8);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(info.RawData)), image.payload.data(),
                          image.payload.size()),
              0);
    // 2896 bytes make two full packets of 1440 and one of 16, so 2896 / 1440 + 1 = 3 payload
    // packets. Slot 3 counts those three, and slot 0 counts every packet, with the leader and
    // trailer making 5.
    EXPECT_EQ(static_cast<uint64_t>(info.Statistics[0]), image.payload.size() / 1440 + 3);
    EXPECT_EQ(static_cast<uint64_t>(info.Statistics[2]), 1u);
    EXPECT_EQ(static_cast<uint64_t>(info.Statistics[3]), image.payload.size() / 1440 + 1);
}

// One row per malformed packet: it follows a good leader of block 5 on a
// one-record queue, with resend switched off so that every packet reaches
// the parser. Slot deltas are exact.
TEST_F(CPacketTest, MalformedPacketsAreCountedAndNeverOverrun)
{
    struct SCase
    {
        const char* name;
        std::function<TDatagram(const CGvspPacketBuilder&)> make;
        // Slots left out of a row must not change at all, since the check below runs over all 24
        // with a default of 0.
        std::vector<std::pair<unsigned, uint64_t>> slots; // slot -> delta
    };
    // The datagram is taken by value, so cutting it leaves the builder's packet untouched. Lengths
    // include the 8 bytes of UDP header: a cut at 12 ends inside the GVSP header, while one at 20
    // leaves that header whole and ends inside the leader's own fields.
    auto truncated = [](TDatagram d, size_t length) {
        d.resize(length);
        return d;
    };
    const SGvspImage good = CGvspPacketBuilder::Pattern(5, 64, 16);
    // Changes the announced geometry while the payload stays that of the 64 by 16 image, which is
    // enough because the leader alone must be refused. 0x8000 by 0x8000 at 8 bits is 1 GiB: it
    // fits in 32 bits, so that row tests the 512 MiB cap and not the overflow check.
    auto leader = [&](uint32_t sx, uint32_t sy, uint32_t format = 0x01080001) {
        SGvspImage image = good;
        image.sizeX = sx;
        image.sizeY = sy;
        image.pixelFormat = format;
        return image;
    };
    const uint8_t bytes[64] = {1, 2, 3};
    const std::vector<SCase> cases = {
        {"status not 0",
         [&](auto& b) {
             auto d = b.Leader(good);
             // Byte 8 is the first byte after the UDP header and belongs to the GVSP status field;
             // setting it makes an otherwise good leader report an error.
             d[8] = 0x80;
             return d;
         },
         {{0, 1}, {1, 1}}},
        {"format 0", [&](auto& b) { return b.Header(0, 5, 0, 1); }, {{0, 1}, {1, 1}}},
        {"format 4", [&](auto& b) { return b.Header(0, 5, 4, 1); }, {{0, 1}, {1, 1}}},
        {"format 0x81",
         [&](auto& b) {
             auto d = b.Leader(good);
             // Byte 12 holds the packet format. 0x81 is the leader's 1 with the top bit set, so
             // the parser must compare the whole byte and not just its low bits.
             d[12] = 0x81;
             return d;
         },
         {{0, 1}, {1, 1}}},
        {"header cut", [&](auto& b) { return truncated(b.Leader(good), 12); }, {{0, 1}, {1, 1}}},
        {"leader cut", [&](auto& b) { return truncated(b.Leader(good), 20); }, {{0, 1}, {1, 1}, {5, 1}, {8, 1}}},
        {"image leader cut", [&](auto& b) { return truncated(b.Leader(good), 40); }, {{0, 1}, {1, 1}, {5, 1}, {8, 1}}},
        {"trailer cut", [&](auto& b) { return truncated(b.Trailer(5, 3, 1, 16), 17); }, {{0, 1}, {1, 1}, {7, 1}}},
        {"image trailer cut", [&](auto& b) { return truncated(b.Trailer(5, 3, 1, 16), 22); }, {{0, 1}, {1, 1}, {7, 1}}},
        {"payload id 0", [&](auto& b) { return b.Payload(5, 0, bytes, sizeof(bytes)); }, {{0, 1}, {3, 1}}},
        {"payload id 0xFFFFFF",
         [&](auto& b) { return b.Payload(5, 0xFFFFFF, bytes, sizeof(bytes)); },
         {{0, 1}, {3, 1}}},
        {"payload of another block",
         [&](auto& b) { return b.Payload(6, 1, bytes, 8); },
         {{0, 1}, {1, 1}, {6, 1}, {21, 1}}},
        {"trailer of another block", [&](auto& b) { return b.Trailer(4, 2, 1, 16); }, {{0, 1}, {1, 1}, {7, 1}}},
        {"leader payload type 2",
         [&](auto& b) {
             auto i = good;
             // The leader is complete and well formed here, so it is refused for its type alone.
             // Slots 5 and 8 move as they do for a cut leader, but slot 17 does not, as no size
             // was judged.
             i.payloadType = 2;
             return b.Leader(i);
         },
         {{0, 1}, {1, 1}, {5, 1}, {8, 1}}},
        {"image size 0", [&](auto& b) { return b.Leader(leader(0, 16)); }, {{0, 1}, {1, 1}, {5, 1}, {8, 1}, {17, 1}}},
        {"image size overflows",
         [&](auto& b) { return b.Leader(leader(0xFFFFFFFF, 0xFFFFFFFF, 0x01FF0001)); },
         {{0, 1}, {1, 1}, {5, 1}, {8, 1}, {17, 1}}},
        {"image above 512 MiB",
         [&](auto& b) { return b.Leader(leader(0x8000, 0x8000)); },
         {{0, 1}, {1, 1}, {5, 1}, {8, 1}, {17, 1}}},
        {"empty datagram", [&](auto&) { return TDatagram{}; }, {{0, 1}, {1, 1}}},
        {"udp header only", [&](auto& b) { return truncated(b.Leader(good), 8); }, {{0, 1}, {1, 1}}},
    };
    SetApi(0xB001, 0);
    for (const auto& c : cases) {
        // A fresh device for each row keeps a block left half assembled by one packet from
        // affecting the next.
        ASSERT_TRUE(InitDevice(kCameraA, 1)) << c.name;
        injector.Deliver(kCameraA, builder.Leader(good));
        // The snapshot comes after the good leader, so that packet's own counts stay out of the
        // deltas.
        std::vector<uint64_t> before(24);
        for (unsigned s = 0; s < 24; ++s)
            before[s] = Slot(kCameraA, s);
        injector.Deliver(kCameraA, c.make(builder));
        for (unsigned s = 0; s < 24; ++s) {
            uint64_t delta = 0;
            for (const auto& expected : c.slots)
                if (expected.first == s)
                    delta = expected.second;
            EXPECT_EQ(Slot(kCameraA, s) - before[s], delta) << c.name << ", slot " << s;
        }
        CheckQueueInvariant(kCameraA);
        ExitDevice(kCameraA);
        const host::SLedger ledger = host.Layer().Ledger();
        // Block 5 has had no valid trailer, so this also proves that closing a device in the
        // middle of a block gives back its buffers, mappings and packets.
        EXPECT_EQ(ledger.heapBlocks + ledger.vmallocBlocks + ledger.callerMappings + ledger.livePackets, 0u) << c.name;
    }
}

// A payload packet whose place lies past the buffer is accepted with
// nothing copied; one that overlaps the end is clipped.
TEST_F(CPacketTest, PayloadPastTheBufferIsClipped)
{
    ASSERT_TRUE(InitDevice(kCameraA, 1));
    SetApi(0xB001, 0);
    const SGvspImage image = CGvspPacketBuilder::Pattern(3, 100, 1);
    injector.Deliver(kCameraA, builder.Leader(image));
    std::vector<uint8_t> slice(64, 0xAB);
    injector.Deliver(kCameraA, builder.Payload(3, 1, slice.data(), slice.size())); // fixes 64 per packet
    injector.Deliver(kCameraA, builder.Payload(3, 2, slice.data(), slice.size())); // 64..127, clipped to 100
    // With 64 bytes per packet, packet n starts at (n - 1) * 64, so this one would land more than
    // 500 million bytes past a 100-byte image.
    injector.Deliver(kCameraA, builder.Payload(3, 0x7FFFFF, slice.data(), slice.size()));
    injector.Deliver(kCameraA, builder.Trailer(3, 3, 1, 1));
    // All three payload packets are counted, the clipped one and the one that copied nothing
    // included, and the trailer still completes the image.
    EXPECT_EQ(Slot(kCameraA, 3), 3u);
    _ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    EXPECT_EQ(info.RawDataSize, 100u);
}

// Unlike an image, a chunk block of payload type 4 gets its size from the record's buffer. The 300
// bytes sent here are reported as 512, so a reader can't take RawDataSize as the amount received.
TEST_F(CPacketTest, ChunkBlocksUseTheRecordsBuffer)
{
    // The third argument of 0 leaves the record without a buffer until the allocation request
    // below, which makes the first chunk leader fail in slot 17.
    ASSERT_TRUE(InitDevice(kCameraA, 1, 0));
    SGvspImage chunk;
    chunk.blockId = 2;
    chunk.payloadType = 4;
    chunk.payload.assign(300, 0x11);
    SendBlock(kCameraA, chunk, 100);
    EXPECT_EQ(Slot(kCameraA, 17), 1u) << "no buffer yet: the chunk leader is refused";
    _GevAllocateBuffersRequest alloc{kCameraA, 512};
    ASSERT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &alloc), 0);
    chunk.blockId = 3;
    SendBlock(kCameraA, chunk, 100);
    _ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    EXPECT_EQ(info.PayloadType, 4u);
    EXPECT_EQ(info.RawDataSize, 512u) << "a chunk block keeps the buffer's size";
}

} // namespace
} // namespace test
} // namespace ovra
