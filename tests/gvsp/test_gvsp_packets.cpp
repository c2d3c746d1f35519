// GVSP reception without sockets: datagrams from the builder go straight into
// the packet handler of one stream, or into the engine with a sender address.
#include "GvspBuilder.h"
#include "GvspWait.h"

#include "stream/CImageQueue.h"
#include "stream/CSocketImageEngine.h"
#include "stream/GvspPacket.h"
#include "stream/IImageStream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace {

using test::Datagram;
using test::SImageLeader;

using Stream = CSocketImageEngine::Stream;

const uint8_t* Bytes(const _ImageInfo& record)
{
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.RawData));
}

class GvspStream : public ::testing::Test
{
protected:
    void SetUp() override { Build(4); }

    void Build(uint32_t records)
    {
        m_stream = std::make_unique<Stream>();
        m_stream->active = true;
        m_stream->ownBuffers = true;
        ASSERT_TRUE(m_stream->queue.Init(records, true));
    }

    void Feed(const Datagram& d) { CSocketImageEngine::ProcessGvspPacket(*m_stream, d.data(), d.size()); }
    void Feed(const std::vector<Datagram>& datagrams)
    {
        for (const Datagram& d : datagrams)
            Feed(d);
    }

    CImageQueue& Queue() { return m_stream->queue; }

    std::unique_ptr<Stream> m_stream;
};

TEST_F(GvspStream, ImageLeaderSizesTheBufferAndFillsTheRecord)
{
    SImageLeader leader;
    leader.blockId = 17;
    leader.offsetX = 8;
    leader.offsetY = 4;
    leader.timestamp = 0x0000000100000002ull;
    Feed(test::ImageLeader(leader));

    _ImageInfo* record = Queue().FindFilling(17);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->RawDataSize, 307200u);
    EXPECT_EQ(record->LineSize, 640u);
    EXPECT_NE(record->RawData, 0u);
    EXPECT_EQ(record->SizeX, 640u);
    EXPECT_EQ(record->SizeY, 480u);
    EXPECT_EQ(record->OffsetX, 8u);
    EXPECT_EQ(record->OffsetY, 4u);
    EXPECT_EQ(record->PixelType, 0x01080001u);
    EXPECT_EQ(record->PayloadType, 1u);
    EXPECT_EQ(uint64_t{record->CameraTimestamp}, 0x0000000100000002ull);
    EXPECT_TRUE(Queue().IsConsistent());
}

struct SLayoutCase
{
    const char* name;
    uint32_t pixelFormat, sizeX, sizeY;
    uint16_t paddingX, paddingY;
    uint32_t buffer, line;
};

TEST(GvspLayout, BufferAndLineSizesOfImageLeaders)
{
    const SLayoutCase cases[] = {
        {"Mono8 640 × 480", 0x01080001, 640, 480, 0, 0, 307200, 640},
        {"Mono8 with padding", 0x01080001, 100, 10, 4, 16, 100 * 10 + 4 * 10 + 16, 104},
        {"Mono12Packed 640 × 2", 0x010C0006, 640, 2, 0, 0, 1920, 960},
        {"RGB8 3 × 3", 0x02180014, 3, 3, 0, 0, 27, 9},
    };
    for (const SLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        gvsp::SLeader leader;
        leader.pixelFormat = c.pixelFormat;
        leader.sizeX = c.sizeX;
        leader.sizeY = c.sizeY;
        leader.paddingX = c.paddingX;
        leader.paddingY = c.paddingY;
        const gvsp::SImageLayout layout = gvsp::ComputeImageLayout(leader);
        ASSERT_TRUE(layout.valid);
        EXPECT_EQ(layout.bufferSize, c.buffer);
        EXPECT_EQ(layout.lineSize, c.line);
    }
}

TEST_F(GvspStream, CompleteFrameIsReadyAndByteExact)
{
    SImageLeader leader;
    leader.sizeX = 100;
    leader.sizeY = 33;
    const std::vector<uint8_t> image = test::PatternImage(1, 3300);
    Feed(test::Frame(leader, image, 1000));
    _ImageInfo* record = Queue().ReadyHead();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->RawDataSize, 3300u);
    EXPECT_EQ(std::memcmp(Bytes(*record), image.data(), image.size()), 0);
    EXPECT_EQ(m_stream->droppedPackets, 0u);
}

// A block id names the block that is filling, not an image already ready:
// late copies of a completed block's packets are dropped and counted, and
// the ready image keeps its bytes.
TEST_F(GvspStream, LatePacketsOfAReadyBlockAreDroppedAndLeaveItsImage)
{
    SImageLeader leader;
    leader.blockId = 5;
    leader.sizeX = 10;
    leader.sizeY = 10;
    const std::vector<Datagram> frame = test::Frame(leader, test::PatternImage(5, 100), 50);
    Feed(frame);
    ASSERT_EQ(Queue().ReadyCount(), 1u);
    std::vector<Datagram> late(frame.begin() + 1, frame.end());
    std::vector<uint8_t> other(late[0].begin(), late[0].end());
    std::fill(other.begin() + 8, other.end(), 0xEE); // a payload packet with other bytes
    late.push_back(other);
    Feed(late);
    EXPECT_EQ(m_stream->droppedPackets, late.size());
    EXPECT_EQ(Queue().ReadyCount(), 1u);
    const _ImageInfo* record = Queue().ReadyHead();
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> image = test::PatternImage(5, 100);
    EXPECT_EQ(std::memcmp(Bytes(*record), image.data(), image.size()), 0);
    EXPECT_TRUE(Queue().IsConsistent());
}

// Packets are placed by (packet id − 1) × the size of packet 1 of the latest
// block, so order does not matter once that size is known.
TEST_F(GvspStream, PayloadsOutOfOrderAcrossTwoBlocks)
{
    SImageLeader first;
    first.blockId = 1;
    first.sizeX = 100;
    first.sizeY = 25;
    const std::vector<uint8_t> imageA = test::PatternImage(1, 2500);
    Feed(test::Frame(first, imageA, 1000));

    SImageLeader second = first;
    second.blockId = 2;
    const std::vector<uint8_t> imageB = test::PatternImage(2, 2500);
    std::vector<Datagram> frame = test::Frame(second, imageB, 1000);
    // leader, p3, p2, p1, trailer: packets 3 and 2 use the size from block 1.
    Feed({frame[0], frame[3], frame[2], frame[1], frame[4]});

    ASSERT_EQ(Queue().ReadyCount(), 2u);
    _ImageInfo* b = Queue().RecordAt(1);
    ASSERT_EQ(b->ImageId, 2u);
    EXPECT_EQ(std::memcmp(Bytes(*b), imageB.data(), imageB.size()), 0);
}

// A block with smaller packets: its packet 2, arriving before its packet 1,
// lands where the old size puts it; packets after packet 1 are right.
TEST_F(GvspStream, PacketSizeChangeMovesPacketsUntilPacketOneArrives)
{
    SImageLeader first;
    first.sizeX = 100;
    first.sizeY = 20;
    Feed(test::Frame(first, test::PatternImage(1, 2000), 1000));

    SImageLeader second = first;
    second.blockId = 2;
    const std::vector<uint8_t> image = test::PatternImage(2, 2000);
    std::vector<Datagram> frame = test::Frame(second, image, 500); // leader, p1..p4, trailer
    Feed({frame[0], frame[2], frame[1], frame[3], frame[4], frame[5]});

    _ImageInfo* record = Queue().RecordAt(1);
    ASSERT_EQ(record->ImageId, 2u);
    // Packet 2 went to offset 1000 (the old stride), where packet 3 then
    // overwrote it; its own place stays as the fresh buffer was.
    const std::vector<uint8_t> zeros(500, 0);
    EXPECT_EQ(std::memcmp(Bytes(*record) + 500, zeros.data(), 500), 0);
    EXPECT_EQ(std::memcmp(Bytes(*record), image.data(), 500), 0);
    EXPECT_EQ(std::memcmp(Bytes(*record) + 1000, image.data() + 1000, 1000), 0);
    // Copied out of the packed record: a reference to the field would be misaligned.
    EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, 1u)
        << "packet 2 never reached its place";
}

// The one record of the queue always holds the previous image when the next
// block starts: a payload packet that never arrives must leave zeros, and the
// record must say how many packets are missing. 201 packets of 100 bytes (the
// last of 50) span four words of the received-packet map.
TEST_F(GvspStream, LostPayloadPacketsAreCountedAndZeroed)
{
    struct SCase
    {
        const char* name;
        std::set<uint32_t> lost;
        bool sentTwice;
    };
    std::set<uint32_t> every;
    for (uint32_t packet = 1; packet <= 201; ++packet)
        every.insert(packet);
    const SCase cases[] = {
        {"nothing lost", {}, false},
        {"packet 1", {1}, false},
        {"a run across a word of the map", {63, 64, 65}, false},
        {"the first packet of a word", {128}, false},
        {"the short last packet", {201}, false},
        {"two lost, the others sent twice", {2, 100}, true},
        {"every payload packet", every, false},
        {"nothing lost again", {}, false},
    };
    constexpr std::size_t kSize = 50 * 401;
    Build(1);
    SImageLeader leader;
    leader.sizeX = 50;
    leader.sizeY = 401;
    Feed(test::Frame(leader, test::PatternImage(1, kSize), 100));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Queue().Pop(0));
        ++leader.blockId;
        const std::vector<uint8_t> image = test::PatternImage(leader.blockId, kSize);
        const std::vector<Datagram> frame = test::Frame(leader, image, 100); // leader, p1 … p201, trailer
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const bool payload = i > 0 && i + 1 < frame.size();
            if (payload && c.lost.count(static_cast<uint32_t>(i)))
                continue;
            Feed(frame[i]);
            if (payload && c.sentTwice)
                Feed(frame[i]);
        }
        const _ImageInfo* record = Queue().ReadyHead();
        ASSERT_NE(record, nullptr) << "a frame with holes is still delivered";
        EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, c.lost.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kSize; ++i) {
            const uint8_t expected = c.lost.count(static_cast<uint32_t>(i / 100 + 1)) ? 0 : image[i];
            wrong += Bytes(*record)[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Packet 1 is lost where its size cannot be known from an earlier block: on
// the stream's first frame, or when the packets grew since the last one.
// Every other full packet shows the stride, so each packet that arrived is
// in its place and only the lost ones are zeros.
TEST_F(GvspStream, PacketsOfABlockWithoutItsPacketOneAreStillPlaced)
{
    struct SCase
    {
        const char* name;
        std::size_t earlierStride; // 0: no earlier block
        std::set<uint32_t> lost;
    };
    std::set<uint32_t> allButLastThree;
    for (uint32_t packet = 1; packet <= 198; ++packet)
        allButLastThree.insert(packet);
    const SCase cases[] = {
        {"first frame, packet 1 lost", 0, {1}},
        {"first frame, packets 1, 2 and 150 lost", 0, {1, 2, 150}},
        {"first frame, only the last three packets arrive", 0, allButLastThree},
        {"packets grew since the last block, packet 1 lost", 60, {1}},
    };
    // 50 × 401 Mono8 in packets of 100 bytes: 201 packets, the last of 50.
    constexpr std::size_t kSize = 50 * 401;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(2);
        SImageLeader leader;
        leader.sizeX = 50;
        leader.sizeY = 401;
        if (c.earlierStride != 0) {
            Feed(test::Frame(leader, test::PatternImage(leader.blockId, kSize), c.earlierStride));
            ASSERT_TRUE(Queue().Pop(Queue().ReadyHead()->Index));
            ++leader.blockId;
        }
        const std::vector<uint8_t> image = test::PatternImage(leader.blockId, kSize);
        const std::vector<Datagram> frame = test::Frame(leader, image, 100); // leader, p1 … p201, trailer
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const bool payload = i > 0 && i + 1 < frame.size();
            if (!payload || !c.lost.count(static_cast<uint32_t>(i)))
                Feed(frame[i]);
        }
        const _ImageInfo* record = Queue().ReadyHead();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->ImageId, leader.blockId);
        EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, c.lost.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kSize; ++i) {
            const uint8_t expected = c.lost.count(static_cast<uint32_t>(i / 100 + 1)) ? 0 : image[i];
            wrong += Bytes(*record)[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "bytes that are neither the camera's nor zero in the lost packets' place";
    }
}

// A block without its packet 1 whose first packet to arrive is its short
// last one: that packet's length is no stride. It waits until a lower
// packet of the block shows the stride, or until the trailer names it the
// last, when the image's size places it.
TEST_F(GvspStream, TheShortLastPacketNeverSetsTheStride)
{
    struct SCase
    {
        const char* name;
        std::size_t earlierStride; // 0: no earlier block
        uint32_t sizeY;            // 16 bytes a line; packets of 1,000 bytes
        std::vector<uint32_t> fed; // payload packets in the order they arrive
    };
    const SCase cases[] = {
        {"first frame of two packets, packet 1 lost", 0, 67, {2}},
        {"packets grew since the last block, two packets, packet 1 lost", 60, 67, {2}},
        {"first frame, packet 1 lost, the last packet before packet 2", 0, 130, {3, 2}},
        {"first frame, packet 1 lost, packets 3 and 2 before the last", 0, 192, {3, 2, 4}},
    };
    constexpr std::size_t kStride = 1000;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(2);
        SImageLeader leader;
        leader.sizeX = 16;
        leader.sizeY = c.sizeY;
        const std::size_t size = 16 * std::size_t{c.sizeY};
        if (c.earlierStride != 0) {
            Feed(test::Frame(leader, test::PatternImage(leader.blockId, size), c.earlierStride));
            ASSERT_TRUE(Queue().Pop(Queue().ReadyHead()->Index));
            ++leader.blockId;
        }
        const std::vector<uint8_t> image = test::PatternImage(leader.blockId, size);
        const std::vector<Datagram> frame = test::Frame(leader, image, kStride);
        const std::size_t payloadPackets = frame.size() - 2;
        Feed(frame.front());
        for (uint32_t packet : c.fed)
            Feed(frame[packet]);
        Feed(frame.back());

        const _ImageInfo* record = Queue().ReadyHead();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->ImageId, leader.blockId);
        EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, payloadPackets - c.fed.size());
        const std::set<uint32_t> arrived(c.fed.begin(), c.fed.end());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const uint8_t expected = arrived.count(static_cast<uint32_t>(i / kStride + 1)) ? image[i] : 0;
            wrong += Bytes(*record)[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "bytes that are neither the camera's nor zero in the lost packets' place";
    }
}

// A chunk payload fills its buffer (the camera's largest payload) only in
// part: it ends where its trailer says, and the rest of the buffer is no
// part of it either.
TEST_F(GvspStream, ChunkPayloadEndsAtItsTrailer)
{
    Build(1);
    _ImageInfo* record = Queue().RecordAt(0);
    ASSERT_TRUE(Queue().EnsureOwnBuffer(record, 4000));
    std::memset(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record->RawData)), 0xAB, 4000); // an earlier payload
    const std::vector<uint8_t> data = test::PatternImage(7, 2500);
    Feed(test::ChunkLeader(7));
    Feed(test::Payload(7, 1, data.data(), 1000));
    Feed(test::Payload(7, 3, data.data() + 2000, 500)); // packet 2 lost
    Feed(test::Trailer(7, 4, 4));
    ASSERT_EQ(Queue().ReadyHead(), record);
    EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, 1u);
    std::vector<uint8_t> expected(4000, 0);
    std::memcpy(expected.data(), data.data(), 1000);
    std::memcpy(expected.data() + 2000, data.data() + 2000, 500);
    EXPECT_EQ(std::memcmp(Bytes(*record), expected.data(), expected.size()), 0);
}

// Blocks whose trailer never comes never jam the queue: each one is given
// up, and counted, when the next block's leader is taken, also when that
// leader finds no free record.
TEST_F(GvspStream, FullQueueRecyclesImagesStillFilling)
{
    auto leaderOf = [](uint16_t block) {
        SImageLeader leader;
        leader.blockId = block;
        leader.sizeX = 10;
        leader.sizeY = 10;
        return leader;
    };
    for (uint16_t block = 1; block <= 4; ++block)
        Feed(test::ImageLeader(leaderOf(block)));
    EXPECT_EQ(Queue().FillingCount(), 1u);
    EXPECT_EQ(Queue().FreeCount(), 3u);
    EXPECT_EQ(m_stream->lostBlocks, 3u);
    EXPECT_EQ(m_stream->lastLostBlock, 3u);

    // Three ready images and block 8 filling: the queue is full.
    for (uint16_t block = 5; block <= 7; ++block)
        Feed(test::Frame(leaderOf(block), test::PatternImage(block, 100), 40));
    Feed(test::ImageLeader(leaderOf(8)));
    ASSERT_TRUE(Queue().IsFull());
    ASSERT_EQ(Queue().FillingCount(), 1u);
    EXPECT_EQ(m_stream->lostBlocks, 4u) << "block 4";

    Feed(test::ImageLeader(leaderOf(9)));
    EXPECT_EQ(Queue().FillingCount(), 1u);
    EXPECT_NE(Queue().FindFilling(9), nullptr);
    EXPECT_EQ(Queue().FindFilling(8), nullptr);
    EXPECT_EQ(Queue().ReadyCount(), 3u);
    EXPECT_EQ(m_stream->lostBlocks, 5u);
    EXPECT_EQ(m_stream->lastLostBlock, 8u);
    EXPECT_TRUE(Queue().IsConsistent());
}

TEST_F(GvspStream, LeaderWithoutAFreeRecordIsDroppedWithItsPacketsAndTrailer)
{
    Build(1);
    SImageLeader leader;
    leader.sizeX = 10;
    leader.sizeY = 10;
    Feed(test::Frame(leader, test::PatternImage(1, 100), 50));
    ASSERT_EQ(Queue().ReadyCount(), 1u);
    ASSERT_TRUE(Queue().Hold(0));
    const uint64_t dropped = m_stream->droppedPackets;
    leader.blockId = 2;
    Feed(test::Frame(leader, test::PatternImage(2, 100), 50));
    EXPECT_EQ(m_stream->droppedPackets, dropped + 4);
    EXPECT_EQ(Queue().HeldCount(), 1u);
    EXPECT_EQ(Bytes(*Queue().RecordAt(0))[0], test::PatternByte(1, 0));
}

TEST_F(GvspStream, TrailerOfALostLeaderIsDropped)
{
    SImageLeader leader;
    leader.blockId = 9;
    leader.sizeX = 10;
    leader.sizeY = 10;
    std::vector<Datagram> frame = test::Frame(leader, test::PatternImage(9, 100), 100);
    Feed({frame[1], frame[2]});
    EXPECT_EQ(Queue().GetPayloadType(9), CImageQueue::NoSuchBlock);
    EXPECT_EQ(Queue().ReadyCount(), 0u);
    EXPECT_EQ(m_stream->droppedPackets, 2u);
}

TEST_F(GvspStream, RepeatedLeaderAndTrailerComplete)
{
    SImageLeader leader;
    leader.blockId = 3;
    leader.sizeX = 10;
    leader.sizeY = 10;
    const std::vector<uint8_t> image = test::PatternImage(3, 100);
    std::vector<Datagram> frame = test::Frame(leader, image, 40); // leader, p1..p3, trailer
    Feed({frame[0], frame[1], frame[0], frame[2], frame[2], frame[3], frame[4], frame[4]});
    EXPECT_EQ(Queue().ReadyCount(), 1u) << "one image, not a second empty one";
    EXPECT_EQ(Queue().FillingCount(), 0u);
    EXPECT_EQ(std::memcmp(Bytes(*Queue().ReadyHead()), image.data(), image.size()), 0);
    EXPECT_TRUE(Queue().IsConsistent());
}

TEST_F(GvspStream, ChunkLeaderNeedsAnAllocatedBuffer)
{
    Feed(test::ChunkLeader(1));
    EXPECT_EQ(Queue().FillingCount(), 0u) << "no buffer yet: size 0";
    EXPECT_EQ(m_stream->droppedPackets, 1u);

    for (uint32_t i = 0; i < Queue().RecordCount(); ++i)
        ASSERT_TRUE(Queue().EnsureOwnBuffer(Queue().RecordAt(i), 64));
    // A record left over from an image must not keep its geometry.
    Queue().FreeHead()->SizeX = 5000;
    Queue().FreeHead()->LineSize = 5000;
    const std::vector<uint8_t> payload = test::PatternImage(2, 64);
    Feed(test::ChunkLeader(2, 99));
    Feed(test::Payload(2, 1, payload.data(), 40));
    Feed(test::Payload(2, 2, payload.data() + 40, 24));
    Feed(test::Trailer(2, 3, 4));
    _ImageInfo* record = Queue().ReadyHead();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->PayloadType, 4u);
    EXPECT_EQ(uint64_t{record->CameraTimestamp}, 99u);
    EXPECT_EQ(record->RawDataSize, 64u);
    EXPECT_EQ(record->SizeX, 0u);
    EXPECT_EQ(record->LineSize, 0u);
    EXPECT_EQ(std::memcmp(Bytes(*record), payload.data(), 64), 0);
}

// Hostile datagrams: each is dropped without writing outside the buffer
// (ASan watches the exact-size buffer) and without moving a record.
TEST_F(GvspStream, RobustnessTable)
{
    SImageLeader small;
    small.blockId = 5;
    small.sizeX = 8;
    small.sizeY = 8;
    Feed(test::ImageLeader(small));
    _ImageInfo* filling = Queue().FindFilling(5);
    ASSERT_NE(filling, nullptr);
    ASSERT_EQ(filling->RawDataSize, 64u);
    const std::vector<uint8_t> before(Bytes(*filling), Bytes(*filling) + 64);
    const uint8_t junk[64] = {0xEE};

    auto leaderWith = [](auto change) {
        SImageLeader l;
        l.blockId = 6;
        change(l);
        return test::ImageLeader(l);
    };
    struct SCase
    {
        const char* name;
        Datagram datagram;
    };
    std::vector<SCase> cases;
    for (std::size_t n = 0; n < 8; ++n)
        cases.push_back({"shorter than a header", Datagram(n, 0x01)});
    cases.push_back({"20-byte image leader", leaderWith([](SImageLeader& l) { l.length = 20; })});
    cases.push_back({"43-byte image leader", leaderWith([](SImageLeader& l) { l.length = 43; })});
    cases.push_back({"19-byte chunk leader", [] {
                         Datagram d = test::ChunkLeader(6);
                         d.resize(19);
                         return d;
                     }()});
    cases.push_back({"status not 0 (leader)", test::GvspHeader(6, 1, 0, 44, 0x8001)});
    cases.push_back({"status not 0 (payload)", test::GvspHeader(5, 3, 1, 40, 0x0100)});
    cases.push_back({"status not 0 (trailer)", test::GvspHeader(5, 2, 2, 16, 0x8003)});
    cases.push_back({"extended-id payload 0x83", test::GvspHeader(5, 0x83, 1, 40)});
    Datagram extendedLeader = leaderWith([](SImageLeader&) {});
    extendedLeader[4] = 0x81;
    cases.push_back({"extended-id leader 0x81", extendedLeader});
    cases.push_back({"format 4 (all-in)", test::GvspHeader(5, 4, 1, 40)});
    cases.push_back({"format 0", test::GvspHeader(5, 0, 1, 40)});
    cases.push_back({"payload type 6 leader", leaderWith([](SImageLeader& l) { l.payloadType = 6; })});
    cases.push_back({"payload type 0x4001 leader", leaderWith([](SImageLeader& l) { l.payloadType = 0x4001; })});
    cases.push_back({"payload packet id 0", test::Payload(5, 0, junk, 64)});
    cases.push_back({"payload packet 2 before any packet 1", test::Payload(5, 2, junk, 64)});
    cases.push_back({"payload packet id huge", test::Payload(5, 0xFFFFFF, junk, 64)});
    cases.push_back({"payload of an unknown block", test::Payload(77, 1, junk, 64)});
    cases.push_back({"trailer of an unknown block", test::Trailer(77, 2)});
    cases.push_back({"sizes overflowing 32 bits", leaderWith([](SImageLeader& l) {
                         l.sizeX = 0xFFFFFFFF;
                         l.sizeY = 0xFFFFFFFF;
                         l.pixelFormat = 0x01FF0001;
                     })});
    cases.push_back({"buffer just above 32 bits", leaderWith([](SImageLeader& l) {
                         l.sizeX = 0x10000;
                         l.sizeY = 0x10000;
                     })});
    cases.push_back({"lines longer than the buffer", leaderWith([](SImageLeader& l) {
                         l.pixelFormat = 0x010C0006; // 12 bits: 1 × 2 image is 3 bytes, lines 2 × 2
                         l.sizeX = 1;
                         l.sizeY = 2;
                     })});
    cases.push_back({"empty image", leaderWith([](SImageLeader& l) { l.sizeX = 0; })});

    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t dropped = m_stream->droppedPackets;
        Feed(c.datagram);
        EXPECT_EQ(m_stream->droppedPackets, dropped + 1);
        EXPECT_EQ(Queue().FillingCount(), 1u);
        EXPECT_EQ(Queue().FindFilling(5), filling);
        EXPECT_EQ(filling->RawDataSize, 64u);
        EXPECT_EQ(std::memcmp(Bytes(*filling), before.data(), 64), 0);
        EXPECT_TRUE(Queue().IsConsistent());
    }

    // A packet partly beyond the end is clipped at the buffer's last byte.
    const uint8_t tail[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Feed(test::Payload(5, 1, tail, 16));
    Feed(test::Payload(5, 4, tail, 16)); // offset 48: fits exactly
    Feed(test::Payload(5, 5, tail, 16)); // offset 64: nothing left
    Feed(test::Payload(5, 0xFFFFFF, tail, 16));
    EXPECT_EQ(Bytes(*filling)[63], 16);
    EXPECT_EQ(Bytes(*filling)[0], 1);
}

// ---- the engine: sender selection and the application's side --------------------

constexpr uint32_t kCamera = 0x0A4D0002;
constexpr uint32_t kForeign = 0x0A4D0003;

class GvspEngine : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_engine.InitDevice(kCamera, 0x0A4D0001, 3)); }

    void Send(const std::vector<Datagram>& datagrams, uint32_t sender = kCamera)
    {
        for (const Datagram& d : datagrams)
            m_engine.DeliverDatagram(sender, d.data(), d.size());
    }

    void SendFrame(uint16_t block, uint32_t sender = kCamera)
    {
        SImageLeader leader;
        leader.blockId = block;
        leader.sizeX = 32;
        leader.sizeY = 8;
        Send(test::Frame(leader, test::PatternImage(block, 256), 100), sender);
    }

    CSocketImageEngine m_engine;
};

TEST_F(GvspEngine, BlocksFromAForeignSenderAreDropped)
{
    SendFrame(1, kForeign);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
    EXPECT_FALSE(m_engine.HasStream(kForeign));
    SendFrame(2);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u);
}

TEST_F(GvspEngine, GetHoldPopKeepEveryRecordInOneList)
{
    SendFrame(1);
    SendFrame(2);
    _ImageInfo* first = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, first));
    EXPECT_EQ(first->GivenOut, 1u);
    EXPECT_EQ(first->ImageId, 1u);
    ASSERT_TRUE(m_engine.HoldImage(kCamera, first));
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));

    _ImageInfo* second = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, second));
    EXPECT_EQ(second->ImageId, 2u);
    ASSERT_TRUE(m_engine.PopImage(kCamera, second));
    EXPECT_EQ(second->GivenOut, 0u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));

    _ImageInfo* none = second;
    EXPECT_FALSE(m_engine.GetImageInfo(kCamera, none));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(m_engine.IsBufferEmpty(kCamera));

    ASSERT_TRUE(m_engine.PopImage(kCamera, first)); // the held one
    EXPECT_EQ(first->Held, 0u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
    EXPECT_FALSE(m_engine.PopImage(kCamera, first)) << "already free";
    EXPECT_FALSE(m_engine.PopImage(kCamera, nullptr));
    _ImageInfo stranger{};
    EXPECT_FALSE(m_engine.PopImage(kCamera, &stranger));
}

TEST_F(GvspEngine, ExitDeviceWithAnImageOutKeepsTheStreamUntilItComesBack)
{
    SendFrame(1);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    ASSERT_TRUE(m_engine.ExitDevice(kCamera));
    EXPECT_TRUE(m_engine.HasStream(kCamera));
    // The buffer is still readable (ASan would report a freed one).
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(out->RawData))[255], test::PatternByte(1, 255));
    _ImageInfo* another = nullptr;
    EXPECT_FALSE(m_engine.GetImageInfo(kCamera, another)) << "inactive";
    SendFrame(2);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
    EXPECT_TRUE(m_engine.PopImage(kCamera, out));
    EXPECT_FALSE(m_engine.HasStream(kCamera));
    EXPECT_FALSE(m_engine.PopImage(kCamera, out));
    EXPECT_FALSE(m_engine.ExitDevice(kCamera));
}

TEST_F(GvspEngine, ExitDeviceWithoutAnImageOutRemovesAtOnce)
{
    SendFrame(1);
    ASSERT_TRUE(m_engine.ExitDevice(kCamera));
    EXPECT_FALSE(m_engine.HasStream(kCamera));
    EXPECT_TRUE(m_engine.IsBufferEmpty(kCamera));
    EXPECT_FALSE(m_engine.IsBufferFull(kCamera));
}

TEST_F(GvspEngine, HoldAfterExitRemovesTheStream)
{
    SendFrame(1);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    ASSERT_TRUE(m_engine.ExitDevice(kCamera));
    EXPECT_TRUE(m_engine.HoldImage(kCamera, out));
    EXPECT_FALSE(m_engine.HasStream(kCamera));
}

TEST_F(GvspEngine, ClearImageBufferKeepsTheImageThatIsOut)
{
    SendFrame(1);
    SendFrame(2);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    ASSERT_TRUE(m_engine.ClearImageBuffer(kCamera));
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u);
    EXPECT_TRUE(m_engine.PopImage(kCamera, out));
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
}

// Reset leaves the queue not set up, so a queue of the caller's buffers can
// be built: init, add every buffer, allocate.
TEST_F(GvspEngine, UserBufferQueueAfterReset)
{
    ASSERT_TRUE(m_engine.ResetImageQueue(kCamera));
    EXPECT_TRUE(m_engine.IsBufferEmpty(kCamera));
    ASSERT_TRUE(m_engine.InitImageQueue(kCamera, 2, false));
    EXPECT_FALSE(m_engine.InitImageQueue(kCamera, 2, false)) << "already set up";
    SendFrame(1);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u) << "buffers incomplete";

    std::vector<uint8_t> a(256), b(300);
    EXPECT_FALSE(m_engine.AllocateBuffers(kCamera, 256));
    ASSERT_TRUE(m_engine.AddToUserImageQueue(kCamera, reinterpret_cast<uintptr_t>(a.data()), 256));
    ASSERT_TRUE(m_engine.AddToUserImageQueue(kCamera, reinterpret_cast<uintptr_t>(b.data()), 300));
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, 256));

    SendFrame(2);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    EXPECT_EQ(out->RawData, reinterpret_cast<uintptr_t>(a.data()));
    EXPECT_EQ(a[255], test::PatternByte(2, 255));
    ASSERT_TRUE(m_engine.PopImage(kCamera, out));

    // An image larger than the smallest buffer is refused.
    SImageLeader big;
    big.blockId = 3;
    big.sizeX = 33;
    big.sizeY = 8;
    Send(test::Frame(big, test::PatternImage(3, 264), 100));
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
    EXPECT_EQ(m_engine.GetRefusedImages(kCamera), 1u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
    m_engine.Stop(); // the caller's buffers are never freed by the engine
}

TEST_F(GvspEngine, OwnBuffersFollowAllocateBuffers)
{
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, 1024));
    Send({test::ChunkLeader(4)});
    const std::vector<uint8_t> data = test::PatternImage(4, 1024);
    Send({test::Payload(4, 1, data.data(), 1000), test::Payload(4, 2, data.data() + 1000, 24), test::Trailer(4, 3, 4)});
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    EXPECT_EQ(out->PayloadType, 4u);
    EXPECT_EQ(std::memcmp(Bytes(*out), data.data(), data.size()), 0);
    EXPECT_FALSE(m_engine.AllocateBuffers(0x01020304, 1024));
}

// Resident memory of the whole process, in bytes.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The buffer the first image fills is in memory when AllocateBuffers
// returns: written page by page by reception, a fault a page, it took the
// first image several times as long as its packets. The other buffers wait
// for that image.
TEST_F(GvspEngine, TheFirstImagesBufferIsInMemoryWhenTheBuffersAreMade)
{
    constexpr uint32_t kSize = 16u << 20;
    if (!CImageQueue::CanPrefault())
        GTEST_SKIP() << "the system cannot fault pages in ahead";
    const std::size_t before = ResidentBytes();
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, kSize));
    const std::size_t after = ResidentBytes();
    EXPECT_GE(after, before + kSize * 9 / 10) << "resident before: " << before << ", after: " << after;
    EXPECT_LT(after, before + 2 * std::size_t(kSize)) << "the other buffers wait for the first image";
}

// The engine brings the pages of the buffers AllocateBuffers made into
// memory on its own thread once the first image is in, without the caller
// waiting for it: the first image is not held up by a thread faulting in
// the buffers of the images after it, and those do not fault their pages
// in one by one.
TEST_F(GvspEngine, OwnBuffersComeIntoMemoryOnceTheFirstImageIsIn)
{
    constexpr uint32_t kSize = 16u << 20;
    // The fixture's three records; the small image's leader sizes the first
    // one's buffer down to the image.
    constexpr std::size_t kAll = 2 * std::size_t(kSize);
    if (!CImageQueue::CanPrefault())
        GTEST_SKIP() << "the system cannot fault pages in ahead";
    const std::size_t before = ResidentBytes();
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, kSize));
    SendFrame(1);
    ASSERT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u);
    EXPECT_TRUE(test::WaitFor([&] { return ResidentBytes() >= before + kAll * 9 / 10; }, std::chrono::seconds(30)))
        << "resident before: " << before << ", now: " << ResidentBytes();
    // A second call with the same size keeps the buffers, and the engine
    // stops with its prefault thread idle or busy alike.
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, kSize));
    SendFrame(2);
    m_engine.Stop();
}

// The image-ready handler hears of every image the moment it is ready, once
// per image, after the engine has let go of its locks: the handler sees the
// image queued. Packets of an unfinished image or of another sender say
// nothing.
TEST_F(GvspEngine, ImageReadyHandlerHearsOfEachImageWithTheImageQueued)
{
    std::vector<uint32_t> pendingAtCall;
    m_engine.SetImageReadyHandler([&] { pendingAtCall.push_back(m_engine.GetPendingImagesCount(kCamera)); });
    SImageLeader leader;
    leader.blockId = 1;
    leader.sizeX = 32;
    leader.sizeY = 8;
    std::vector<Datagram> frame = test::Frame(leader, test::PatternImage(1, 256), 100);
    const Datagram trailer = frame.back();
    frame.pop_back();
    Send(frame);
    EXPECT_TRUE(pendingAtCall.empty()) << "the trailer has not come";
    Send({trailer});
    EXPECT_EQ(pendingAtCall, std::vector<uint32_t>{1});
    SendFrame(2, kForeign);
    SendFrame(3);
    EXPECT_EQ(pendingAtCall, (std::vector<uint32_t>{1, 2}));
}

// GigE Vision's 16-bit block ids run 1 … 65535 and wrap to 1: a packet of
// block 0 belongs to no frame, whether it starts one or lands in the middle
// of another.
TEST_F(GvspEngine, PacketsOfBlockZeroAreDroppedAndCounted)
{
    constexpr uint64_t kDatagramsPerFrame = 5; // leader, 3 payload packets, trailer
    std::set<uint32_t> delivered;
    for (uint16_t frame = 1; frame <= 20; ++frame) {
        SendFrame(frame % 2 == 0 ? 0 : frame);
        _ImageInfo* out = nullptr;
        if (m_engine.GetImageInfo(kCamera, out)) {
            delivered.insert(out->ImageId);
            ASSERT_TRUE(m_engine.PopImage(kCamera, out));
        }
    }
    EXPECT_EQ(delivered.size(), 10u);
    EXPECT_EQ(delivered.count(0), 0u);
    EXPECT_EQ(m_engine.GetDroppedPackets(kCamera), 10 * kDatagramsPerFrame);

    SImageLeader leader;
    leader.blockId = 21;
    leader.sizeX = 32;
    leader.sizeY = 8;
    const std::vector<uint8_t> image = test::PatternImage(21, 256);
    std::vector<Datagram> frame = test::Frame(leader, image, 100);
    const uint8_t junk[100] = {0xEE};
    frame.insert(frame.begin() + 2, test::Payload(0, 2, junk, sizeof(junk)));
    frame.insert(frame.end() - 1, test::Trailer(0, 4));
    Send(frame);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    EXPECT_EQ(out->ImageId, 21u);
    EXPECT_EQ(std::memcmp(Bytes(*out), image.data(), image.size()), 0);
    EXPECT_EQ(m_engine.GetDroppedPackets(kCamera), 10 * kDatagramsPerFrame + 2);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
}

// A frame whose trailer is lost is never delivered, but never lost in
// silence either: once the next block begins it counts as a lost image
// (the statistic the statistics port reads), and the log tells of the
// first, second, fourth … of them. The statistics reset clears the count.
TEST_F(GvspEngine, FrameWithoutItsTrailerCountsAsLostWhenTheNextBlockBegins)
{
    constexpr uint32_t kLostImages = 0xC004;
    std::vector<std::string> log;
    m_engine.SetFaultHandler([&log](const std::string& text) { log.push_back(text); });
    auto withoutTrailer = [this](uint16_t block) {
        SImageLeader leader;
        leader.blockId = block;
        leader.sizeX = 32;
        leader.sizeY = 8;
        std::vector<Datagram> frame = test::Frame(leader, test::PatternImage(block, 256), 100);
        frame.pop_back();
        Send(frame);
    };

    withoutTrailer(1);
    EXPECT_EQ(m_engine.GetDeviceStatistic(kCamera, kLostImages), 0u) << "block 1 may still end";
    SendFrame(2);
    EXPECT_EQ(m_engine.GetDeviceStatistic(kCamera, kLostImages), 1u);
    _ImageInfo* out = nullptr;
    ASSERT_TRUE(m_engine.GetImageInfo(kCamera, out));
    EXPECT_EQ(out->ImageId, 2u) << "the next frame arrives whole";
    ASSERT_TRUE(m_engine.PopImage(kCamera, out));

    for (uint16_t block = 3; block <= 6; ++block)
        withoutTrailer(block);
    SendFrame(7);
    EXPECT_EQ(m_engine.GetDeviceStatistic(kCamera, kLostImages), 5u);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
    ASSERT_EQ(log.size(), 3u) << "the 1st, 2nd and 4th";
    EXPECT_NE(log[0].find("camera 10.77.0.2"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("block 1: "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("(1 so far)"), std::string::npos) << log[0];
    EXPECT_NE(log[2].find("block 5: "), std::string::npos) << log[2];
    EXPECT_NE(log[2].find("(4 so far)"), std::string::npos) << log[2];

    EXPECT_TRUE(m_engine.SetDeviceParameter(kCamera, 0xC666, 1));
    EXPECT_EQ(m_engine.GetDeviceStatistic(kCamera, kLostImages), 0u);
    m_engine.SetFaultHandler(nullptr);
}

// Every frame and packet the engine drops shows in the statistic whose
// description names it, and the first of each kind is logged (then the
// second, fourth …, never one event per packet).
TEST(GvspEngineStatistics, EveryDroppedFrameAndPacketIsCounted)
{
    constexpr uint32_t kMissing = 0xC001, kLostPackets = 0xC003, kLostImages = 0xC004, kIgnored = 0xC005,
                       kIncomplete = 0xC006;
    // 32 × 8 Mono8 in packets of 100 bytes: leader, p1, p2, p3, trailer.
    auto frameOf = [](uint16_t block) {
        SImageLeader leader;
        leader.blockId = block;
        leader.sizeX = 32;
        leader.sizeY = 8;
        return test::Frame(leader, test::PatternImage(block, 256), 100);
    };
    auto allOf = [](const std::vector<Datagram>& frame) { return frame; };
    auto withoutLeader = [](std::vector<Datagram> frame) {
        frame.erase(frame.begin());
        return frame;
    };
    auto withoutPacket2 = [](std::vector<Datagram> frame) {
        frame.erase(frame.begin() + 2);
        return frame;
    };
    auto repeated = [](std::vector<Datagram> frame) {
        frame.insert(frame.begin() + 3, frame[2]);
        frame.push_back(frame.back());
        return frame;
    };
    struct SCase
    {
        const char* name;
        std::vector<uint16_t> blocks; // sent in this order, none given back
        std::function<std::vector<Datagram>(std::vector<Datagram>)> shape;
        uint64_t missing, lostImages, ignored, incomplete;
        const char* logged; // what the first event of the kind says
    };
    const SCase cases[] = {
        {"the application falls behind: 3 buffers, 8 frames",
         {1, 2, 3, 4, 5, 6, 7, 8},
         allOf,
         0,
         5,
         0,
         0,
         "no free image buffer"},
        {"leaders lost", {1, 2, 3}, withoutLeader, 0, 3, 0, 0, "its leader never came"},
        {"block id 0", {0, 0}, allOf, 0, 0, 10, 0, "block id 0 is ignored"},
        {"every frame of a lossy stream misses packet 2",
         {1, 2, 3},
         withoutPacket2,
         3,
         0,
         0,
         3,
         "delivered with missing packets"},
        {"a duplicate payload packet and a repeated trailer", {1}, repeated, 0, 0, 2, 0, "duplicate"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketImageEngine engine;
        std::vector<std::string> log;
        engine.SetFaultHandler([&log](const std::string& text) { log.push_back(text); });
        ASSERT_TRUE(engine.InitDevice(kCamera, 0x0A4D0001, 3));
        for (uint16_t block : c.blocks) {
            for (const Datagram& d : c.shape(frameOf(block)))
                engine.DeliverDatagram(kCamera, d.data(), d.size());
        }
        EXPECT_EQ(engine.GetDeviceStatistic(kCamera, kMissing), c.missing);
        EXPECT_EQ(engine.GetDeviceStatistic(kCamera, kLostPackets), c.missing) << "no resend: each one is given up";
        EXPECT_EQ(engine.GetDeviceStatistic(kCamera, kLostImages), c.lostImages);
        EXPECT_EQ(engine.GetDeviceStatistic(kCamera, kIgnored), c.ignored);
        EXPECT_EQ(engine.GetDeviceStatistic(kCamera, kIncomplete), c.incomplete);
        const uint64_t counted = c.lostImages + c.ignored + c.incomplete;
        const std::size_t expectedEvents = counted >= 8 ? 4 : counted >= 4 ? 3 : counted >= 2 ? 2 : 1;
        ASSERT_EQ(log.size(), expectedEvents) << "the 1st, 2nd, 4th … of the kind";
        EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("(1 so far)"), std::string::npos) << log[0];
        EXPECT_TRUE(engine.IsQueueConsistent(kCamera));

        EXPECT_TRUE(engine.SetDeviceParameter(kCamera, 0xC666, 1));
        for (uint32_t statistic : {kMissing, kLostPackets, kLostImages, kIgnored, kIncomplete})
            EXPECT_EQ(engine.GetDeviceStatistic(kCamera, statistic), 0u) << std::hex << statistic;
        engine.SetFaultHandler(nullptr);
    }
}

// A leader whose geometry is no image, or larger than the buffers may be,
// drops its frame: never delivered, counted, and logged (the first, second,
// fourth … refusal, so a camera that always lies cannot flood the log).
TEST_F(GvspEngine, FramesWhoseGeometryDoesNotFitAreDroppedCountedAndLogged)
{
    std::vector<std::string> log;
    m_engine.SetFaultHandler([&log](const std::string& text) { log.push_back(text); });
    ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, 4096));
    struct SCase
    {
        const char* name;
        uint32_t pixelFormat, sizeX, sizeY;
        uint16_t paddingX, paddingY;
    };
    const SCase cases[] = {
        {"0 bits per pixel, 4,294,967,295 × 4,294,967,295, 1 byte", 0x01000001, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
        {"0 bits per pixel, 64 × 64", 0x01000001, 64, 64, 0, 0},
        {"no columns, only line padding", 0x01080001, 0, 16, 4, 0},
        {"larger than the payload size", 0x01080001, 64, 65, 0, 0},
        {"no lines, only padding", 0x01080001, 64, 0, 0, 64},
    };
    uint16_t block = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SImageLeader leader;
        leader.blockId = block;
        leader.pixelFormat = c.pixelFormat;
        leader.sizeX = c.sizeX;
        leader.sizeY = c.sizeY;
        leader.paddingX = c.paddingX;
        leader.paddingY = c.paddingY;
        Send(test::Frame(leader, test::PatternImage(block, 256), 100));
        EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
        EXPECT_EQ(m_engine.GetRefusedImages(kCamera), block);
        EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
        ++block;
    }
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("camera 10.77.0.2"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("block 1: "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("at 0 bits per pixel"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("(1 so far)"), std::string::npos) << log[0];
    EXPECT_NE(log[2].find("payload size of 4096"), std::string::npos) << log[2];
    EXPECT_NE(log[2].find("(4 so far)"), std::string::npos) << log[2];

    SendFrame(block);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u) << "a frame that fits still arrives";
    EXPECT_EQ(m_engine.GetRefusedImages(kCamera), 5u);
    // Chunk data are read after reception; the device counts their refusals here.
    m_engine.CountRefusedImage(kCamera, "block 9: chunk data describe no image");
    EXPECT_EQ(m_engine.GetRefusedImages(kCamera), 6u);
    EXPECT_EQ(log.size(), 3u);
    m_engine.SetFaultHandler(nullptr);
}

// A socket thread inside a batch (held here in the fault handler that its
// batch calls) must not keep the application from taking and giving back
// the images that are ready: a fast stream's batches follow each other so
// closely that an application waiting for them falls behind and frames are
// refused for want of a free record.
TEST_F(GvspEngine, ImageCallsDoNotWaitForABatchInProgress)
{
    using namespace std::chrono_literals;
    SendFrame(1);
    SendFrame(2);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_engine.SetFaultHandler([&entered, released](const std::string&) {
        entered.set_value();
        released.wait();
    });
    SImageLeader empty;
    empty.blockId = 3;
    empty.sizeX = 0; // refused and reported, from inside the batch
    std::thread socketThread([this, &empty] { Send({test::ImageLeader(empty)}); });
    ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);

    auto calls = std::async(std::launch::async, [this] {
        _ImageInfo* record = nullptr;
        const bool taken = m_engine.GetImageInfo(kCamera, record) && record != nullptr && record->ImageId == 1 &&
                           m_engine.PopImage(kCamera, record);
        record = nullptr;
        const bool held = m_engine.GetImageInfo(kCamera, record) && m_engine.HoldImage(kCamera, record);
        const bool counted = m_engine.GetPendingImagesCount(kCamera) == 0 && m_engine.IsBufferEmpty(kCamera) &&
                             !m_engine.IsBufferFull(kCamera) && m_engine.ClearImageBuffer(kCamera);
        return taken && held && counted && m_engine.PopImage(kCamera, record);
    });
    const bool doneDuringBatch = calls.wait_for(60s) == std::future_status::ready;
    release.set_value();
    socketThread.join();
    EXPECT_TRUE(doneDuringBatch);
    EXPECT_TRUE(calls.get());
    m_engine.SetFaultHandler(nullptr);
    EXPECT_EQ(m_engine.GetRefusedImages(kCamera), 1u);
    EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
}

TEST_F(GvspEngine, LeaderAboveTheImageSizeCapIsDropped)
{
    m_engine.SetMaxImageSize(255);
    SendFrame(1); // 256 bytes
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 0u);
    m_engine.SetMaxImageSize(256);
    SendFrame(2);
    EXPECT_EQ(m_engine.GetPendingImagesCount(kCamera), 1u);
}

// The payload size that AllocateBuffers gives (the camera's, read at
// acquisition start) bounds every image of the acquisition.
TEST_F(GvspEngine, ImageLeaderLargerThanThePayloadSizeIsDropped)
{
    struct Case
    {
        uint32_t payloadSize;
        uint32_t sizeX; // 8 lines of Mono8
        bool ready;
    };
    const Case cases[] = {
        {256, 32, true},  // exactly the payload size
        {256, 33, false}, // one line byte more per line
        {512, 33, true},  // a new acquisition with a larger payload size
        {512, 64, true},  {512, 65, false},
    };
    uint16_t block = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(m_engine.AllocateBuffers(kCamera, c.payloadSize));
        SImageLeader leader;
        leader.blockId = block;
        leader.sizeX = c.sizeX;
        leader.sizeY = 8;
        const std::vector<uint8_t> image = test::PatternImage(block, c.sizeX * 8);
        Send(test::Frame(leader, image, 100));
        _ImageInfo* out = nullptr;
        ASSERT_EQ(m_engine.GetImageInfo(kCamera, out), c.ready)
            << "payload size " << c.payloadSize << ", width " << c.sizeX;
        if (c.ready) {
            EXPECT_EQ(out->RawDataSize, image.size());
            EXPECT_EQ(std::memcmp(Bytes(*out), image.data(), image.size()), 0);
            ASSERT_TRUE(m_engine.PopImage(kCamera, out));
        }
        EXPECT_TRUE(m_engine.IsQueueConsistent(kCamera));
        ++block;
    }
}

TEST(GvspEngineAnswers, WhatTheUserSpaceEngineDoesNotHave)
{
    CSocketImageEngine engine;
    EXPECT_EQ(engine.GetDriverVersion(), "3.4.2.0");
    EXPECT_FALSE(engine.SetApiParameter(0xB001, 1));
    EXPECT_EQ(engine.GetApiParameter(0xB001), 0u);
    EXPECT_EQ(engine.GetDeviceStatistic(kCamera, 0xC001), 0u);
    EXPECT_FALSE(engine.SetDeviceParameter(kCamera, 0xC001, 1));
    EXPECT_EQ(engine.GetStreamPort(), 0) << "not started";
    EXPECT_FALSE(engine.ExitDevice(kCamera));
    EXPECT_FALSE(engine.ResetImageQueue(kCamera));
    EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 0u);
    ASSERT_TRUE(engine.InitDevice(kCamera, 0, 2));
    ASSERT_TRUE(engine.InitDevice(kCamera, 0, 5)) << "second registration changes nothing";
    EXPECT_TRUE(engine.HasStream(kCamera));
}

// A device's stream after its camera left the engine, and the stream that
// answers a device with none (never claimed, a USB3 Vision device's user
// buffers), answer as the engine answers by address for a camera it does
// not know: the answers the devices got when every call asked by address.
TEST(GvspEngineAnswers, StreamsWithoutACameraAnswerAsAnUnknownAddress)
{
    constexpr uint32_t kUnknown = 0x0A4E0063u;
    CSocketImageEngine engine;
    ASSERT_TRUE(engine.InitDevice(kCamera, 0, 2));
    const std::shared_ptr<IImageStream> left = engine.BindStream(kCamera, nullptr);
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(engine.ExitDevice(kCamera));
    ASSERT_FALSE(engine.HasStream(kCamera));
    const std::shared_ptr<IImageStream> unknown = engine.StreamOfUnknownCamera();
    ASSERT_NE(unknown, nullptr);

    _ImageInfo record{};
    uint8_t buffer[64] = {};
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    struct Case
    {
        const char* name;
        std::function<uint64_t()> byAddress;
        std::function<uint64_t(IImageStream&)> byStream;
    };
    const Case cases[] = {
        {"GetImageInfo",
         [&] {
             _ImageInfo* out = &record;
             return uint64_t(engine.GetImageInfo(kUnknown, out)) | (out == nullptr ? 0 : 2);
         },
         [&](IImageStream& s) {
             _ImageInfo* out = &record;
             return uint64_t(s.GetImageInfo(out)) | (out == nullptr ? 0 : 2);
         }},
        {"PopImage", [&] { return uint64_t(engine.PopImage(kUnknown, &record)); },
         [&](IImageStream& s) { return uint64_t(s.PopImage(&record)); }},
        {"HoldImage", [&] { return uint64_t(engine.HoldImage(kUnknown, &record)); },
         [&](IImageStream& s) { return uint64_t(s.HoldImage(&record)); }},
        {"ClearImageBuffer", [&] { return uint64_t(engine.ClearImageBuffer(kUnknown)); },
         [&](IImageStream& s) { return uint64_t(s.ClearImageBuffer()); }},
        {"IsBufferEmpty", [&] { return uint64_t(engine.IsBufferEmpty(kUnknown)); },
         [&](IImageStream& s) { return uint64_t(s.IsBufferEmpty()); }},
        {"IsBufferFull", [&] { return uint64_t(engine.IsBufferFull(kUnknown)); },
         [&](IImageStream& s) { return uint64_t(s.IsBufferFull()); }},
        {"GetPendingImagesCount", [&] { return uint64_t(engine.GetPendingImagesCount(kUnknown)); },
         [&](IImageStream& s) { return uint64_t(s.GetPendingImagesCount()); }},
        {"ResetImageQueue", [&] { return uint64_t(engine.ResetImageQueue(kUnknown)); },
         [&](IImageStream& s) { return uint64_t(s.ResetImageQueue()); }},
        {"InitImageQueue", [&] { return uint64_t(engine.InitImageQueue(kUnknown, 4, false)); },
         [&](IImageStream& s) { return uint64_t(s.InitImageQueue(4, false)); }},
        {"AddToUserImageQueue", [&] { return uint64_t(engine.AddToUserImageQueue(kUnknown, address, sizeof buffer)); },
         [&](IImageStream& s) { return uint64_t(s.AddToUserImageQueue(address, sizeof buffer)); }},
        {"AllocateBuffers", [&] { return uint64_t(engine.AllocateBuffers(kUnknown, 4096)); },
         [&](IImageStream& s) { return uint64_t(s.AllocateBuffers(4096)); }},
        {"GetStatistic", [&] { return engine.GetDeviceStatistic(kUnknown, 0xC001); },
         [&](IImageStream& s) { return s.GetStatistic(0xC001); }},
        {"SetStatistic", [&] { return uint64_t(engine.SetDeviceParameter(kUnknown, 0xC666, 0)); },
         [&](IImageStream& s) { return uint64_t(s.SetStatistic(0xC666, 0)); }},
    };
    for (const Case& c : cases) {
        const uint64_t expected = c.byAddress();
        EXPECT_EQ(c.byStream(*left), expected) << c.name << ", a stream that left the engine";
        EXPECT_EQ(c.byStream(*unknown), expected) << c.name << ", no stream";
    }
    // The one answer that is not a refusal: with no queue that waits for
    // buffers, a buffer handed over is nothing to do.
    EXPECT_TRUE(unknown->AddToUserImageQueue(address, sizeof buffer));
    EXPECT_TRUE(unknown->IsBufferEmpty());
    unknown->CountRefusedImage("no image");
    EXPECT_EQ(engine.GetRefusedImages(kUnknown), 0u);
    EXPECT_FALSE(engine.HasStream(kUnknown)) << "nothing registered a camera on the way";
}

} // namespace
} // namespace ovra
