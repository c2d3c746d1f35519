// The resend logic's classification of a packet against the tracked block,
// as a table: the block's state, whether its packet count is open, and the
// packet's place relative to it decide what is done with the packet.
extern "C" {
#include "netcamdrv_priv.h"
}

#include <gtest/gtest.h>

namespace ovra {
namespace test {
namespace {

// Each row hands a ready-made set of facts to GigeClassifyPacket and compares the class it
// returns, so no camera, socket or packet bytes are involved. The rows carry their own input and
// share no state, so their order has no effect and another rule can be covered by adding a row.
constexpr u8 kLeader = GVSP_FORMAT_LEADER;
constexpr u8 kPayload = GVSP_FORMAT_PAYLOAD;
constexpr u8 kTrailer = GVSP_FORMAT_TRAILER;

TEST(CPacketClassTest, EachPacketIsClassifiedByTheTrackedBlocksState)
{
    struct SCase
    {
        const char* name;
        // Rows fill this by position, so values must follow the struct's field order:
        // {GIGE_BLOCK_PAYLOAD_DONE, 0, kPayload, 0, 1, 0, 0, 1} is a payload packet of the tracked
        // block, not replayed, whose id was seen before.
        GigePacketFacts facts; // state, sizing, format, fromStored, sameBlock, nextBlock, behind, seenId
        GigePacketClass expected;
    };
    // Several rows differ from another in one fact, to pin down its effect. With the payload done,
    // seenId turns a late payload from NEW to OLD, yet while receiving it changes nothing;
    // fromStored turns a block behind from OLD to REPLAYED but leaves the next leader EXPECTED.
    const SCase cases[] = {
        {"payload of the block being received",
         {GIGE_BLOCK_RECEIVING, 0, kPayload, 0, 1, 0, 0, 0},
         GIGE_PACKET_COUNTED},
        {"its payload again: counted, duplicates are caught there",
         {GIGE_BLOCK_RECEIVING, 0, kPayload, 0, 1, 0, 0, 1},
         GIGE_PACKET_COUNTED},
        {"its payload, replayed", {GIGE_BLOCK_RECEIVING, 0, kPayload, 1, 1, 0, 0, 0}, GIGE_PACKET_COUNTED},
        {"its payload while its packet count is open",
         {GIGE_BLOCK_RECEIVING, 1, kPayload, 0, 1, 0, 0, 0},
         GIGE_PACKET_NEW},
        {"its trailer", {GIGE_BLOCK_RECEIVING, 0, kTrailer, 0, 1, 0, 0, 0}, GIGE_PACKET_NEW},
        {"payload of the next block", {GIGE_BLOCK_RECEIVING, 0, kPayload, 0, 0, 1, 0, 0}, GIGE_PACKET_NEW},
        {"trailer after the payload", {GIGE_BLOCK_PAYLOAD_DONE, 0, kTrailer, 0, 1, 0, 0, 0}, GIGE_PACKET_EXPECTED},
        {"trailer after the payload, count open",
         {GIGE_BLOCK_PAYLOAD_DONE, 1, kTrailer, 0, 1, 0, 0, 0},
         GIGE_PACKET_OLD},
        {"leader of the same block after the payload",
         {GIGE_BLOCK_PAYLOAD_DONE, 0, kLeader, 0, 1, 0, 0, 0},
         GIGE_PACKET_OLD},
        {"late payload after the payload", {GIGE_BLOCK_PAYLOAD_DONE, 0, kPayload, 0, 1, 0, 0, 0}, GIGE_PACKET_NEW},
        {"late payload seen before", {GIGE_BLOCK_PAYLOAD_DONE, 0, kPayload, 0, 1, 0, 0, 1}, GIGE_PACKET_OLD},
        {"next leader after the trailer", {GIGE_BLOCK_COMPLETE, 0, kLeader, 0, 0, 1, 0, 0}, GIGE_PACKET_EXPECTED},
        {"leader two blocks on", {GIGE_BLOCK_COMPLETE, 0, kLeader, 0, 0, 0, 0, 0}, GIGE_PACKET_NEW},
        {"a block behind", {GIGE_BLOCK_COMPLETE, 0, kPayload, 0, 0, 0, 1, 0}, GIGE_PACKET_OLD},
        {"a block behind, replayed", {GIGE_BLOCK_COMPLETE, 0, kPayload, 1, 0, 0, 1, 0}, GIGE_PACKET_REPLAYED},
        {"next leader, replayed", {GIGE_BLOCK_COMPLETE, 0, kLeader, 1, 0, 1, 0, 0}, GIGE_PACKET_EXPECTED},
        {"first packets of all", {GIGE_BLOCK_IDLE, 0, kLeader, 0, 0, 1, 0, 0}, GIGE_PACKET_NEW},
        {"nothing tracked, replayed", {GIGE_BLOCK_IDLE, 0, kPayload, 1, 1, 0, 0, 0}, GIGE_PACKET_REPLAYED},
    };
    // A mismatch does not end the loop, so one run reports each failing row by its name.
    for (const auto& c : cases)
        EXPECT_EQ(GigeClassifyPacket(&c.facts), c.expected) << c.name;
}

} // namespace
} // namespace test
} // namespace ovra
