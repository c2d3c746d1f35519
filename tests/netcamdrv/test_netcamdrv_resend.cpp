// Packet resend on scripted streams: in-order streams, gaps, reordering and
// the timer, each with the exact PACKETRESEND runs and counters.
#include "ResendFixture.h"

namespace ovra {
namespace test {
namespace {

TEST_F(CResendTest, InOrderStreamAsksForNothing)
{
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    for (uint16_t block = 1; block <= 3; ++block)
        SendLosing(kCameraA, block, {});
    injector.Tick(40);
    EXPECT_EQ(Runs(), std::vector<TRun>{});
    EXPECT_EQ(Counters(kCameraA), (SCounters{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3}));
}

// Gaps answered at once by the responder: every image arrives complete.
TEST_F(CResendTest, GapsAreAskedForOnceAndTheImagesComplete)
{
    struct SCase
    {
        const char* name;
        std::set<uint32_t> lost; // packet ids of block 2
        std::vector<TRun> runs;
        uint64_t missing;
    } cases[] = {
        {"one packet", {4}, {TRun{2, 4, 4, 0}}, 1},
        {"a run", {4, 5, 6}, {TRun{2, 4, 6, 0}}, 3},
        {"two runs", {2, 9}, {TRun{2, 2, 2, 0}, TRun{2, 9, 9, 0}}, 2},
        {"the last payload packet", {11}, {TRun{2, 11, 11, 0}}, 1},
        {"the trailer", {kTrailerId}, {TRun{2, kTrailerId, kTrailerId, 0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InitDevice(kCameraA, 4));
        SendLosing(kCameraA, 1, {});
        SendLosing(kCameraA, 2, c.lost);
        SendLosing(kCameraA, 3, {});
        EXPECT_EQ(Runs(), c.runs);
        EXPECT_EQ(Counters(kCameraA), (SCounters{c.missing, c.runs.size(), 0, 0, 0, 0}));
        EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3}));
        ExitDevice(kCameraA);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// The timer on deterministic ticks: block 2 loses packets, the responder
// stays silent (or answers late), block 3 follows after the ticks.
TEST_F(CResendTest, TimerRetriesGivesUpAndCountsTheLossAtTheNextLeader)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> tunables;
        std::set<uint32_t> lost;
        int responderDelay; // -1: silent
        unsigned failSends;
        unsigned ticks;
        std::vector<TRun> runs;
        SCounters counters;
        std::vector<uint16_t> images;
    } cases[] = {
        {"defaults give up at the first tick", {}, {4}, -1, 0, 1, {TRun{2, 4, 4, 0}}, {1, 1, 1, 1, 0, 0}, {1, 3}},
        {"retries up to the limit",
         {{0xB006, 20}, {0xB004, 4}, {0xB005, 3}},
         {4},
         -1,
         0,
         12,
         {TRun{2, 4, 4, 0}, TRun{2, 4, 4, 1}, TRun{2, 4, 4, 1}},
         {1, 3, 1, 1, 0, 0},
         {1, 3}},
        // The first answer (tick 4) ends the run; the answer to the repeat
        // (tick 7) comes in as a duplicate.
        {"a late answer still completes",
         {{0xB006, 20}, {0xB004, 4}, {0xB005, 3}},
         {4},
         4,
         0,
         12,
         {TRun{2, 4, 4, 0}, TRun{2, 4, 4, 1}},
         {1, 2, 0, 0, 1, 0},
         {1, 2, 3}},
        {"a failed send is retried at the next tick",
         {{0xB006, 20}},
         {4},
         0,
         1,
         1,
         {TRun{2, 4, 4, 1}},
         {1, 1, 0, 0, 0, 0},
         {1, 2, 3}},
        {"idle tail asked for and given up in the same tick",
         {},
         {10, 11, kTrailerId},
         0,
         0,
         15,
         {TRun{2, 10, 12, 1}},
         {3, 1, 3, 1, 0, 0},
         {1, 3}},
        {"idle tail answered while waiting",
         {{0xB006, 20}},
         {10, 11, kTrailerId},
         0,
         0,
         15,
         {TRun{2, 10, 12, 1}},
         {3, 1, 0, 0, 0, 0},
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& t : c.tunables)
            SetApi(t.first, t.second);
        injector.SetResendEnabled(c.responderDelay >= 0);
        injector.SetResendDelay(c.responderDelay < 0 ? 0 : static_cast<unsigned>(c.responderDelay));
        host.Layer().FailNextResendSends(c.failSends);
        ASSERT_TRUE(InitDevice(kCameraA, 4));
        SendLosing(kCameraA, 1, {});
        SendLosing(kCameraA, 2, c.lost);
        injector.Tick(c.ticks);
        SendLosing(kCameraA, 3, {});
        EXPECT_EQ(Runs(), c.runs);
        EXPECT_EQ(Counters(kCameraA), c.counters);
        EXPECT_EQ(TakeImages(kCameraA), c.images);
        ExitDevice(kCameraA);
        SetApi(0xB777, 0);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// Answers that come one tick late, while the stream goes on: a block that
// loses packets in the middle and at its end has every lost packet asked
// for exactly once, including the last payload packet, whose loss only its
// trailer shows while another request is still outstanding; a block whose
// packet 1 is lost (packet count unknown until it comes) is replayed from
// the stored ring without asking again for what it asked for already. The
// blocks behind complete and nothing is given up.
TEST_F(CResendTest, LateAnswersCompleteEveryBlockAndEachLossIsAskedForOnce)
{
    struct SCase
    {
        const char* name;
        std::set<uint32_t> lost; // packet ids of block 2
        std::vector<TRun> runs;
    } cases[] = {
        {"a payload packet and the last one", {4, 11}, {TRun{2, 4, 4, 0}, TRun{2, 11, 11, 0}}},
        {"two payload packets and the last one", {3, 7, 11}, {TRun{2, 3, 3, 0}, TRun{2, 7, 7, 0}, TRun{2, 11, 11, 0}}},
        {"packet 1 and two more", {1, 5, 9}, {TRun{2, 1, 1, 0}, TRun{2, 5, 5, 0}, TRun{2, 9, 9, 0}}},
        {"packet 1 and the last one", {1, 6, 11}, {TRun{2, 1, 1, 0}, TRun{2, 6, 6, 0}, TRun{2, 11, 11, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetApi(0xB006, 20); // wait up to 10 ticks for missing packets
        SetApi(0xB004, 4);  // repeat a request after 2 ticks
        injector.SetResendDelay(1);
        ASSERT_TRUE(InitDevice(kCameraA, 8));
        SendLosing(kCameraA, 1, {});
        SendLosing(kCameraA, 2, c.lost);
        SendLosing(kCameraA, 3, {});
        injector.Tick();
        SendLosing(kCameraA, 4, {});
        injector.Tick(20);
        SendLosing(kCameraA, 5, {});
        EXPECT_EQ(Runs(), c.runs);
        EXPECT_EQ(Counters(kCameraA), (SCounters{c.lost.size(), c.lost.size(), 0, 0, 0, 0}));
        EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
        ExitDevice(kCameraA);
        SetApi(0xB777, 0);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// A busy receive path hands the stream over in batches, out of order: a
// block's tail may come after whole later blocks, which wait in the stored
// ring meanwhile. A gap found across blocks asks for the tracked block's
// tail (here block 2's packet 11, lost, and its trailer, late) and for
// nothing the stored ring holds: the blocks stored never fill the missing
// ring with requests for packets that are there (a ring of 13 entries here,
// less than a block and a half). Block 4's answer, stored behind packets
// the walk cannot replay yet, is replayed as soon as block 4 can take it,
// and every block arrives complete.
TEST_F(CResendTest, ReorderedBlocksInTheStoredRingAreNotAskedForAgain)
{
    SetApi(0xB008, 12); // a missing ring of 13 entries
    SetApi(0xB006, 40); // wait up to 20 ticks for missing packets
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 1, {});
    const TDatagram trailer = SendHoldingTrailer(kCameraA, 2, {11});
    SendLosing(kCameraA, 3, {});
    SendLosing(kCameraA, 4, {5});
    injector.Send(kCameraA, trailer);
    injector.Tick(20);
    SendLosing(kCameraA, 5, {});
    EXPECT_EQ(Runs(),
              (std::vector<TRun>{TRun{2, 11, kTrailerId, 0}, TRun{2, kTrailerId, kTrailerId, 0}, TRun{4, 5, 5, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Counters(kCameraA).lostBlocks, 0u);
}

// Block 2 loses packet 1, so its packet count stays open and its packets
// are stored until the answer comes, three ticks later. Meanwhile block 3
// arrives whole and block 4 loses packet 5: only that packet is asked for,
// not block 3 and the head of block 4 again (whose requests would overflow
// a missing ring of 13 entries and give block 2 up).
TEST_F(CResendTest, LateFirstPacketAndALaterLossAskOnlyForTheLostPackets)
{
    SetApi(0xB008, 12); // a missing ring of 13 entries
    SetApi(0xB006, 40); // wait up to 20 ticks for missing packets
    injector.SetResendDelay(3);
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 1, {});
    SendLosing(kCameraA, 2, {1});
    SendLosing(kCameraA, 3, {});
    SendLosing(kCameraA, 4, {5});
    injector.Tick(10);
    SendLosing(kCameraA, 5, {});
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 1, 1, 0}, TRun{4, 5, 5, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Counters(kCameraA), (SCounters{2, 2, 0, 0, 0, 0}));
}

// Block 2 loses packet 1 and its trailer comes late, after block 3, which
// loses packet 5; both answers come three ticks later. Once packet 1 is in,
// the walk replays block 2 up to block 3's leader, which must wait for
// block 2's trailer, stored behind it: the trailer is replayed from there,
// and the walk goes on. Nothing but the two lost packets is asked for.
TEST_F(CResendTest, TrackedBlocksTrailerStoredBehindALaterBlockIsReplayed)
{
    SetApi(0xB006, 40); // wait up to 20 ticks for missing packets
    injector.SetResendDelay(3);
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 1, {});
    const TDatagram trailer = SendHoldingTrailer(kCameraA, 2, {1});
    SendLosing(kCameraA, 3, {5});
    injector.Send(kCameraA, trailer);
    injector.Tick(10);
    SendLosing(kCameraA, 4, {});
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 1, 1, 0}, TRun{3, 5, 5, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(Counters(kCameraA), (SCounters{2, 2, 0, 0, 0, 0}));
}

// A block that goes quiet after its leader has its whole tail asked for.
// Its packets then come twice: the originals were only late and come first
// with the answers after them, or the answers complete the block and the
// originals follow. Either way the second copies come while the next block
// is open; they were asked for, and however many there are (more than the
// run of 20 ignored packets that switches tracking off) block 3 arrives.
TEST_F(CResendTest, CopiesOfAQuietBlocksTailNeverSwitchTrackingOff)
{
    constexpr uint32_t kSmallPayload = 40; // 26 payload packets and the trailer
    auto block = [&](uint16_t id) { return builder.Block(Image(id), kSmallPayload); };
    for (const bool originalsFirst : {true, false}) {
        SCOPED_TRACE(originalsFirst ? "originals first" : "answers first");
        SetApi(0xB006, 40); // wait up to 20 ticks for missing packets
        injector.SetResendDelay(originalsFirst ? 2 : 0);
        ASSERT_TRUE(InitDevice(kCameraA, 8));
        for (const auto& packet : block(1))
            injector.Send(kCameraA, packet);
        const auto two = block(2);
        injector.Send(kCameraA, two.front());
        for (size_t i = 1; i < two.size(); ++i)
            injector.Lose(kCameraA, two[i]); // known to the responder, not on the wire yet
        injector.Tick(15);                   // the tail 1 ... 27 is asked for
        const auto three = block(3);
        if (originalsFirst) {
            for (size_t i = 1; i < two.size(); ++i)
                injector.Deliver(kCameraA, two[i]);
        }
        for (size_t i = 0; i < 6; ++i)
            injector.Send(kCameraA, three[i]);
        if (originalsFirst) {
            injector.Tick(2); // the answers
        } else {
            for (size_t i = 1; i < two.size(); ++i)
                injector.Deliver(kCameraA, two[i]);
        }
        for (size_t i = 6; i < three.size(); ++i)
            injector.Send(kCameraA, three[i]);
        for (const auto& packet : block(4))
            injector.Send(kCameraA, packet);
        EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 1, static_cast<uint32_t>(two.size() - 1), 1}}));
        EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3, 4}));
        const SCounters counters = Counters(kCameraA);
        EXPECT_EQ(counters.lostBlocks, 0u) << counters;
        EXPECT_EQ(counters.ignored, two.size() - 1) << counters;
        ExitDevice(kCameraA);
        SetApi(0xB777, 0);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// A packet the network duplicated never makes up for one still missing:
// block 2 waits for packet 4 (never answered), repeats the request until
// the retries run out and is given up; it and block 3, stored behind it,
// are counted lost at the next leader, and block 4 arrives complete.
TEST_F(CResendTest, DuplicateNeverMakesUpForAMissingPacket)
{
    SetApi(0xB006, 20); // wait up to 10 ticks for missing packets
    SetApi(0xB004, 4);  // repeat a request after 2 ticks
    SetApi(0xB007, 60); // ask for an idle block's tail after 30 ticks only
    injector.SetResendEnabled(false);
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 1, {});
    const auto two = Packets(2);
    for (const auto& packet : two) {
        if (GvspPacketId(packet) == 4)
            continue;
        injector.Send(kCameraA, packet);
        if (GvspPacketId(packet) == 6)
            injector.Deliver(kCameraA, packet);
    }
    const auto three = Packets(3);
    for (size_t i = 0; i < three.size(); ++i) {
        injector.Send(kCameraA, three[i]);
        if (i == 5)
            injector.Tick(20);
    }
    SendLosing(kCameraA, 4, {});
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 4, 4, 0}, TRun{2, 4, 4, 1}, TRun{2, 4, 4, 1}, TRun{2, 4, 4, 1},
                                         TRun{2, 4, 4, 1}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 4}));
    EXPECT_EQ(Counters(kCameraA).lostBlocks, 2u);
}

// Streams that once ended a block neither delivered complete nor counted:
// each block arrives complete, or is counted lost, and nothing else.
TEST_F(CResendTest, EveryBlockEndsCompleteOrCounted)
{
    using TStep = std::pair<uint16_t, uint32_t>; // block, packet id (kTrailerId: trailer)
    auto whole = [](uint16_t block) {
        std::vector<TStep> steps;
        for (uint32_t id = 0; id <= kTrailerId; ++id)
            steps.emplace_back(block, id);
        return steps;
    };
    auto join = [](std::vector<std::vector<TStep>> parts) {
        std::vector<TStep> steps;
        for (const auto& part : parts)
            steps.insert(steps.end(), part.begin(), part.end());
        return steps;
    };
    std::vector<TStep> staleRun;
    for (int i = 0; i < 21; ++i)
        staleRun.emplace_back(1, 1 + i % 11);
    struct SCase
    {
        const char* name;
        std::vector<TStep> steps;
        std::vector<uint16_t> images;
        uint64_t lostBlocks;
    } cases[] = {
        // Late answers for a block already ended switch tracking off in
        // the middle of block 2: its remaining packets are dropped, so it
        // counts as lost when block 3 starts tracking again.
        {"a run of stale packets in an open block",
         join({whole(1),
               {{2, 0}, {2, 1}, {2, 2}, {2, 3}},
               staleRun,
               {{2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {2, 9}, {2, 10}, {2, 11}, {2, kTrailerId}},
               whole(3)}),
         {1, 3},
         1},
        // The newest packet duplicated counted twice: the block reached its
        // count one packet early, stored its last packet and dropped it.
        {"the newest packet duplicated",
         join({whole(1),
               {{2, 0},
                {2, 1},
                {2, 2},
                {2, 3},
                {2, 4},
                {2, 5},
                {2, 6},
                {2, 7},
                {2, 8},
                {2, 9},
                {2, 9},
                {2, 10},
                {2, 11},
                {2, kTrailerId}},
               whole(3)}),
         {1, 2, 3},
         0},
        // Block 2's packet 1 comes before its leader while block 1 still
        // waits for packet 10: both are stored, and once block 1 ends the
        // walk stops at packet 1. The copy of the leader that was asked
        // for starts block 2; the stored leader behind packet 1 is stale
        // and must not stop the walk before packets 2 ... 5.
        {"a stale leader in the stored ring",
         join({{{1, 0}, {1, 1},  {1, 2},          {1, 3}, {1, 4}, {1, 5},  {1, 6},  {1, 7},  {1, 8},
                {1, 9}, {1, 11}, {1, kTrailerId}, {2, 1}, {2, 0}, {1, 10}, {2, 2},  {2, 3},  {2, 4},
                {2, 5}, {2, 0},  {2, 6},          {2, 7}, {2, 8}, {2, 9},  {2, 10}, {2, 11}, {2, kTrailerId}},
               whole(3)}),
         {1, 2, 3},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetApi(0xB006, 20);
        injector.SetResendEnabled(false);
        ASSERT_TRUE(InitDevice(kCameraA, 8));
        for (const auto& step : c.steps)
            injector.Deliver(kCameraA, Packets(step.first)[step.second]);
        EXPECT_EQ(TakeImages(kCameraA), c.images);
        const SCounters counters = Counters(kCameraA);
        EXPECT_EQ(counters.lostBlocks, c.lostBlocks) << counters;
        EXPECT_EQ(counters.incomplete, 0u);
        ExitDevice(kCameraA);
        SetApi(0xB777, 0);
        SetApi(0xB666, 0);
        injector.Reset();
    }
}

// With incomplete images accepted, a block missing few packets is completed
// as it is when waiting ends: the stored trailer completes it at the next
// packet.
TEST_F(CResendTest, IncompleteImageIsAcceptedWhenAllowed)
{
    SetApi(0xB002, 1);
    injector.SetResendEnabled(false);
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    SendLosing(kCameraA, 1, {});
    SendLosing(kCameraA, 2, {4, 7});
    injector.Tick(1);
    SendLosing(kCameraA, 3, {});
    EXPECT_EQ(Counters(kCameraA), (SCounters{2, 2, 2, 0, 0, 1}));
    std::vector<uint32_t> blocks;
    _ImageInfo info{};
    while (GetImageInfo(kCameraA, &info)) {
        blocks.push_back(info.ImageId);
        ASSERT_TRUE(Pop(kCameraA, info.Index));
    }
    EXPECT_EQ(blocks, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(CResendTest, ReorderedPacketsAreStoredAndReplayedInOrder)
{
    injector.SetResendEnabled(false);
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    SendLosing(kCameraA, 1, {});
    auto two = Packets(2);
    auto three = Packets(3);
    // Payload 5 before 4 (processed at once), the next leader before the
    // trailer (stored, replayed after it).
    std::swap(two[4], two[5]);
    for (size_t i = 0; i + 1 < two.size(); ++i)
        injector.Send(kCameraA, two[i]);
    injector.Send(kCameraA, three[0]);
    injector.Send(kCameraA, two.back());
    for (size_t i = 1; i < three.size(); ++i)
        injector.Send(kCameraA, three[i]);
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{2, 4, 4, 0}, TRun{2, kTrailerId, kTrailerId, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(Counters(kCameraA), (SCounters{2, 2, 0, 0, 0, 0}));
}

// A small stored ring: the block ends when storing brings it to
// storedSize - 2 entries; tracking restarts at the next leader.
TEST_F(CResendTest, FullStoredRingEndsTheBlock)
{
    SetApi(0xB00A, 5); // stored ring of 6 entries
    injector.SetResendEnabled(false);
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    SendLosing(kCameraA, 1, {});
    SendLosing(kCameraA, 2, {4});
    SendLosing(kCameraA, 3, {});
    SendLosing(kCameraA, 4, {});
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{1, 4}));
    EXPECT_EQ(Counters(kCameraA), (SCounters{1, 1, 1, 2, 0, 0}));
}

// Tunables that would size a ring at 0 or overflow its allocation are
// clamped when the camera is registered; raising the missing-packet limit
// later never lets a tail request run past the camera's own ring.
TEST_F(CResendTest, RingSizesAreClampedAndTheTailRequestRespectsTheRing)
{
    for (uint32_t value : {0xFFFFFFFFu, 0u, 1u, 0x20000000u}) {
        SetApi(0xB008, value);
        SetApi(0xB00A, value);
        ASSERT_TRUE(InitDevice(kCameraA, 2)) << value;
        host.Layer().SpinLock();
        GigEDevice* device = GigEFindDevice(kCameraA);
        EXPECT_GE(device->missingSize, 3u);
        EXPECT_LE(device->missingSize, 65536u);
        EXPECT_GE(device->storedSize, 4u);
        host.Layer().SpinUnlock();
        ExitDevice(kCameraA);
    }
    SetApi(0xB008, 3); // a missing ring of 4 entries
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SetApi(0xB008, 1000);
    injector.SetResendEnabled(false);
    SendLosing(kCameraA, 1, {});
    SendLosing(kCameraA, 2, {5, 6, 7, 8, 9, 10, 11, kTrailerId});
    injector.Tick(15);
    EXPECT_EQ(Runs(), std::vector<TRun>{}) << "eight packets do not fit a ring of four";
    EXPECT_EQ(Counters(kCameraA).missing, 0u);
}

// A packet without payload bytes as packet 1 must not divide by zero.
TEST_F(CResendTest, EmptyFirstPayloadPacketGivesTheBlockUp)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    const SGvspImage image = Image(1);
    injector.Send(kCameraA, builder.Leader(image));
    injector.Send(kCameraA, builder.Payload(1, 1, nullptr, 0));
    injector.Send(kCameraA, builder.Payload(1, 2, image.payload.data(), kPayload));
    SendLosing(kCameraA, 2, {});
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{2}));
    EXPECT_EQ(Counters(kCameraA).lostBlocks, 1u);
}

// Packets shorter than their headers are refused before any length is
// computed from them.
TEST_F(CResendTest, ShortPacketsAreRejectedBeforeTheResendLogic)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SendLosing(kCameraA, 1, {});
    auto payload = builder.Payload(2, 1, nullptr, 0);
    for (size_t length : {size_t{0}, size_t{9}, size_t{15}}) {
        TDatagram cut(payload.begin(), payload.begin() + static_cast<long>(length));
        injector.Deliver(kCameraA, cut);
    }
    EXPECT_EQ(Slot(kCameraA, 1), 3u);
    EXPECT_EQ(Runs(), std::vector<TRun>{});
}

// Twenty ignored packets in a row are tolerated; the twenty-first switches
// tracking off (here after a complete block, so nothing is lost); 0xB001
// does the same at once.
TEST_F(CResendTest, RepeatedDuplicatesSwitchTrackingOff)
{
    ASSERT_TRUE(InitDevice(kCameraA, 4));
    const auto one = Packets(1);
    for (const auto& packet : one)
        injector.Send(kCameraA, packet);
    auto active = [&] {
        host.Layer().SpinLock();
        const uint32_t value = GigEFindDevice(kCameraA)->resendActive;
        host.Layer().SpinUnlock();
        return value;
    };
    for (int i = 0; i < 20; ++i)
        injector.Deliver(kCameraA, one[3]);
    EXPECT_EQ(active(), 1u);
    injector.Deliver(kCameraA, one[3]);
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(Counters(kCameraA), (SCounters{0, 0, 0, 0, 21, 0}));
    SendLosing(kCameraA, 2, {});
    EXPECT_EQ(active(), 1u);
    SetApi(0xB001, 1);
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(Counters(kCameraA).lostBlocks, 0u);
}

// Ring counts with indexes reduced modulo sizes that are not powers of two
// (the defaults are 101 and 501): the unsigned "(w mod n - r mod n) mod n"
// is wrong for them.
TEST(CNetcamdrvRing, CountsAndStepsOnReducedIndexes)
{
    struct SCase
    {
        uint32_t write, read, size, count;
    } cases[] = {
        {0, 0, 101, 0},   {5, 0, 101, 5},   {0, 5, 101, 96},    {100, 0, 101, 100},
        {0, 1, 101, 100}, {3, 499, 501, 5}, {499, 3, 501, 496}, {65535, 0, 65536, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GigeRingCount(c.write, c.read, c.size), c.count) << c.write << " " << c.read << " " << c.size;
    EXPECT_EQ(GigeRingNext(100, 101), 0u);
    EXPECT_EQ(GigeRingNext(7, 101), 8u);
    EXPECT_EQ(GigeNextBlockId(65535), 1);
    EXPECT_EQ(GigeNextBlockId(0), 1);
    EXPECT_EQ(GigeNextBlockId(41), 42);
}

// Across the block-id wrap: 65535 is followed by 1; a packet lost in block 1
// and a whole lost block 65535 are asked for by their ids.
TEST_F(CResendTest, BlockIdWrapFollowsOnAndGapsAcrossItAreAskedFor)
{
    injector.SetResendDelay(0);
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 65534, {});
    SendLosing(kCameraA, 65535, {});
    SendLosing(kCameraA, 1, {3});
    SendLosing(kCameraA, 2, {});
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{1, 3, 3, 0}}));
    EXPECT_EQ(TakeImages(kCameraA), (std::vector<uint16_t>{65534, 65535, 1, 2}));

    ExitDevice(kCameraA);
    injector.Reset();
    SetApi(0xB666, 0);
    ASSERT_TRUE(InitDevice(kCameraA, 8));
    SendLosing(kCameraA, 65534, {});
    for (const auto& packet : Packets(65535))
        injector.Lose(kCameraA, packet);
    SendLosing(kCameraA, 1, {});
    EXPECT_EQ(Runs(), (std::vector<TRun>{TRun{65535, 0, kTrailerId - 1, 0}}));
    EXPECT_EQ(TakeImages(kCameraA).front(), 65534);
    EXPECT_EQ(Counters(kCameraA).missing, kTrailerId);
}

TEST_F(CResendTest, RequestIdsRunFromOneAndSkipZero)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    host.Layer().SpinLock();
    GigEDevice* device = GigEFindDevice(kCameraA);
    device->reqId = 65534;
    EXPECT_EQ(GetNextReqID(device), 65535);
    EXPECT_EQ(GetNextReqID(device), 1);
    EXPECT_EQ(GetNextReqID(device), 2);
    host.Layer().SpinUnlock();
}

} // namespace
} // namespace test
} // namespace ovra
