// Each stream fault knob, seen on the wire by the raw receiver: what the
// knob does to the packets of the block it selects, and that the other
// block stays whole.

#include <gtest/gtest.h>

#include <functional>

#include "GvspConstants.h"
#include "StreamFixture.h"

namespace ovra::test::stream {
namespace {

using namespace std::chrono_literals;

// 64 x 16 Mono8 = 1024 bytes in packets of 100 payload bytes: payload
// packets 1 … 11 (the last one 24 bytes), trailer id 12.
constexpr uint32_t kPacketSize = 136;
// Ten full packets carry 1000 of the 1024 bytes and the eleventh carries the last 24. The expected
// id lists below are built on this count, so it has to change together with the geometry or
// kPacketSize.
constexpr uint32_t kPayloadPackets = 11;

class CStreamFaults : public CStreamTest
{
protected:
    // Faults must be added before this call, because it starts the camera. A failed assertion here
    // leaves only this helper, and the calling test runs on.
    void StreamTwoBlocks()
    {
        Configure({64, 16, 0, 0, gvsp::kMono8}, kPacketSize);
        ASSERT_TRUE(camera->StartStreaming(2));
        ASSERT_TRUE(camera->WaitStreamIdle(10s));
        // Block 2 is the one awaited because the table's faults select block 1, whose trailer may
        // be altered beyond recognition. Waiting for that one could run into the timeout.
        ASSERT_TRUE(receiver->ReceiveUntil(
            [&] {
                auto it = receiver->Frames().find(2);
                return it != receiver->Frames().end() && it->second.trailer;
            },
            10s));
        receiver->Drain(30ms);
    }

    // Datagrams of a block with a whole header, in arrival order, any sender.
    std::vector<SWirePacket> BlockPackets(uint16_t block) const
    {
        std::vector<SWirePacket> out;
        for (const auto& p : receiver->Packets())
            if (p.HasHeader() && p.BlockId() == block)
                out.push_back(p);
        return out;
    }

    // Ids stay in arrival order with repeats kept, so comparing lists shows loss, reordering and
    // duplication alike. Packets from another sender are left out, although BlockPackets returns
    // them.
    std::vector<uint32_t> PayloadIds(uint16_t block) const
    {
        std::vector<uint32_t> ids;
        for (const auto& p : BlockPackets(block))
            if (p.Format() == gvsp::kFormatPayload && p.fromIp == cameraIp)
                ids.push_back(p.PacketId());
        return ids;
    }

    // A block that never produced a frame counts as not whole. The expected picture depends on the
    // block id as well as on the geometry, so a frame delivered under the wrong id fails too.
    bool Whole(uint16_t block) const
    {
        auto it = receiver->Frames().find(block);
        return it != receiver->Frames().end() && it->second.Complete() &&
               it->second.data == ExpectedImage(geometry, block);
    }

    // Matches packet id 0 with any format other than payload, so a leader with altered fields is
    // still found. The pointer refers into the receiver's packet list and is good only while that
    // list does not change.
    const SWirePacket* Leader(uint16_t block) const
    {
        for (const auto& p : receiver->Packets())
            if (p.HasHeader() && p.BlockId() == block && p.Format() != gvsp::kFormatPayload && p.PacketId() == 0)
                return &p;
        return nullptr;
    }
};

// Declared ahead because the case struct and the fixture need each other: check takes the fixture
// by reference, and the fixture's base class is parameterised with the struct.
class CStreamFaultTable;

struct SFaultCase
{
    const char* name;
    SStreamFault fault;
    std::function<void(CStreamFaultTable&)> check;
};

// The checks are plain lambdas, not members, so the protected helpers they call are made public
// here.
class CStreamFaultTable : public CStreamFaults, public ::testing::WithParamInterface<SFaultCase>
{
public:
    using CStreamFaults::BlockPackets;
    using CStreamFaults::Leader;
    using CStreamFaults::PayloadIds;
    using CStreamFaults::Whole;
    const CGvspTestReceiver& Receiver() const { return *receiver; }
    SStreamStats Stats() const { return camera->StreamStats(); }
    uint32_t ForeignIp() const { return foreignIp; }
};

TEST_P(CStreamFaultTable, BendsOnlyTheSelectedBlock)
{
    camera->AddStreamFault(GetParam().fault);
    StreamTwoBlocks();
    EXPECT_TRUE(Whole(2)) << "the block without a fault must arrive whole";
    GetParam().check(*this);
}

std::vector<uint32_t> AllIdsBut(uint32_t missing)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= kPayloadPackets; ++i)
        if (i != missing)
            ids.push_back(i);
    return ids;
}

// Each fault gives the kind, the block, the packet, then optionally the chance of applying and a
// number whose meaning depends on the kind: places to move for Reorder, bytes to keep for Short
// and TruncatedLeader, the type to write for UnknownPayloadType. Every case selects block 1, since
// the test body expects block 2 to be whole.
const SFaultCase kFaultCases[] = {
    {"DropPacket3",
     {EStreamFault::Drop, 1, 3},
     [](CStreamFaultTable& t) {
         EXPECT_EQ(t.PayloadIds(1), AllIdsBut(3));
         EXPECT_FALSE(t.Whole(1));
         EXPECT_EQ(t.Stats().packetsDropped, 1u);
     }},
    {"DropLeader",
     {EStreamFault::Drop, 1, kLeaderPacket},
     [](CStreamFaultTable& t) {
         EXPECT_EQ(t.Leader(1), nullptr);
         EXPECT_EQ(t.PayloadIds(1).size(), kPayloadPackets);
     }},
    {"ReorderPacket2",
     {EStreamFault::Reorder, 1, 2, 1.0, 3},
     [](CStreamFaultTable& t) {
         // Packet 2 is held back by three places, so 3, 4 and 5 overtake it.
         EXPECT_EQ(t.PayloadIds(1), (std::vector<uint32_t>{1, 3, 4, 5, 2, 6, 7, 8, 9, 10, 11}));
         EXPECT_EQ(t.BlockPackets(1).back().Format(), gvsp::kFormatTrailer) << "never past the trailer";
         EXPECT_TRUE(t.Whole(1));
     }},
    {"ReorderNeverPassesTheTrailer",
     {EStreamFault::Reorder, 1, 10, 1.0, 50},
     [](CStreamFaultTable& t) {
         // Fifty places are asked for, but only payload packet 11 follows packet 10, so 10 goes
         // out after 11 and still before the trailer.
         EXPECT_EQ(t.PayloadIds(1).back(), 10u);
         EXPECT_EQ(t.BlockPackets(1).back().Format(), gvsp::kFormatTrailer);
         EXPECT_TRUE(t.Whole(1));
     }},
    {"DuplicatePacket4",
     {EStreamFault::Duplicate, 1, 4},
     [](CStreamFaultTable& t) {
         const auto ids = t.PayloadIds(1);
         EXPECT_EQ(std::count(ids.begin(), ids.end(), 4u), 2);
         EXPECT_EQ(ids.size(), kPayloadPackets + 1);
         EXPECT_TRUE(t.Whole(1));
     }},
    {"ShortPacket5",
     {EStreamFault::Short, 1, 5, 1.0, 4},
     [](CStreamFaultTable& t) {
         size_t shortOnes = 0;
         // This looks through all datagrams, because four bytes are less than the 8-byte GVSP
         // header and BlockPackets skips whatever lacks a whole header.
         for (const auto& p : t.Receiver().Packets())
             shortOnes += p.bytes.size() == 4 ? 1 : 0;
         EXPECT_EQ(shortOnes, 1u);
         EXPECT_EQ(t.PayloadIds(1), AllIdsBut(5));
         EXPECT_FALSE(t.Whole(1));
     }},
    {"ForeignSenderPacket2",
     {EStreamFault::Foreign, 1, 2},
     [](CStreamFaultTable& t) {
         std::vector<SWirePacket> foreign;
         for (const auto& p : t.BlockPackets(1))
             if (p.fromIp == t.ForeignIp())
                 foreign.push_back(p);
         ASSERT_EQ(foreign.size(), 1u);
         EXPECT_EQ(foreign[0].PacketId(), 2u);
         const auto expected = ExpectedImage({64, 16, 0, 0, gvsp::kMono8}, 1);
         // Byte 8 is the first one after the GVSP header. Packet 2 starts at image offset (2 - 1)
         // * 100 = 100. The cast is needed because ~ widens its operand to int.
         EXPECT_EQ(foreign[0].bytes[8], uint8_t(~expected[100])) << "the impostor carries inverted bytes";
         EXPECT_TRUE(t.Whole(1)) << "a receiver that filters by sender keeps the frame";
         EXPECT_EQ(t.Stats().foreignPackets, 1u);
     }},
    {"WrongStatusOnLeader",
     {EStreamFault::WrongStatus, 1, kLeaderPacket},
     [](CStreamFaultTable& t) {
         ASSERT_NE(t.Leader(1), nullptr);
         EXPECT_EQ(t.Leader(1)->Status(), 0x8001);
         EXPECT_FALSE(t.Whole(1));
     }},
    {"UnknownPacketFormatOnTrailer",
     {EStreamFault::UnknownPacketFormat, 1, kTrailerPacket},
     [](CStreamFaultTable& t) {
         EXPECT_EQ(t.BlockPackets(1).back().Format(), 0x81);
         EXPECT_FALSE(t.Receiver().Frames().at(1).trailer);
     }},
    {"UnknownPayloadTypeOnLeader",
     {EStreamFault::UnknownPayloadType, 1, kLeaderPacket, 1.0, 6},
     [](CStreamFaultTable& t) {
         ASSERT_NE(t.Leader(1), nullptr);
         // The payload type sits two bytes into the leader body, hence 8 + 2 = 10.
         EXPECT_EQ(Be16(&t.Leader(1)->bytes[10]), 6);
         EXPECT_FALSE(t.Whole(1));
     }},
    {"UnknownPixelFormat",
     {EStreamFault::UnknownPixelFormat, 1, kLeaderPacket},
     [](CStreamFaultTable& t) {
         ASSERT_NE(t.Leader(1), nullptr);
         EXPECT_EQ(Be32(&t.Leader(1)->bytes[20]), 0x01080FFFu);
     }},
    {"TruncatedLeader",
     {EStreamFault::TruncatedLeader, 1, kLeaderPacket, 1.0, 20},
     [](CStreamFaultTable& t) {
         ASSERT_NE(t.Leader(1), nullptr);
         EXPECT_EQ(t.Leader(1)->bytes.size(), 20u);
         EXPECT_FALSE(t.Whole(1));
     }},
};

INSTANTIATE_TEST_SUITE_P(Knobs, CStreamFaultTable, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CStreamFaults, DropRateIsReproducibleAndCounted)
{
    // Restricting the fault to payload packets lets the missing payload ids be compared directly
    // with the camera's drop counter; a lost leader or trailer would not show up in them.
    SStreamFault fault{EStreamFault::Drop, kAnyBlock, kAnyPayload, 0.25};
    camera->AddStreamFault(fault);
    Configure({64, 16, 0, 0, gvsp::kMono8}, kPacketSize);
    ASSERT_TRUE(camera->StartStreaming(8));
    ASSERT_TRUE(camera->WaitStreamIdle(10s));
    receiver->Drain(50ms);
    size_t missing = 0;
    std::vector<std::vector<uint32_t>> first;
    for (uint16_t block = 1; block <= 8; ++block) {
        first.push_back(PayloadIds(block));
        missing += kPayloadPackets - first.back().size();
    }
    EXPECT_EQ(missing, camera->StreamStats().packetsDropped);
    EXPECT_GT(missing, 0u);
    // Eight blocks hold 88 payload packets, so a rate of 0.25 loses about 22. The accepted range
    // is 1 to 43, wide enough not to depend on the exact draw.
    EXPECT_LT(missing, 8 * kPayloadPackets / 2);

    // The same seed and block ids drop the same packets again.
    OpenCamera({});
    camera->AddStreamFault(fault);
    Configure({64, 16, 0, 0, gvsp::kMono8}, kPacketSize);
    ASSERT_TRUE(camera->StartStreaming(8));
    ASSERT_TRUE(camera->WaitStreamIdle(10s));
    receiver->Drain(50ms);
    for (uint16_t block = 1; block <= 8; ++block)
        EXPECT_EQ(PayloadIds(block), first[block - 1]) << "block " << block;
}

TEST_F(CStreamFaults, ClearedFaultsNoLongerApply)
{
    // Left in place, this fault would drop every packet of both blocks, and StreamTwoBlocks would
    // never see the trailer it waits for.
    camera->AddStreamFault({EStreamFault::Drop, kAnyBlock, kAnyPacket});
    camera->ClearStreamFaults();
    StreamTwoBlocks();
    EXPECT_TRUE(Whole(1));
    EXPECT_EQ(camera->StreamStats().packetsDropped, 0u);
}

} // namespace
} // namespace ovra::test::stream
