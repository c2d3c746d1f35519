// The simulated camera's link pace and the frame rate it reports, as pure
// arithmetic on given times: no clock, no sleeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CLinkPacer.h"

namespace ovra::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using TClock = CLinkPacer::TClock;

constexpr uint64_t kGigabit = 1000000000ull;
// A 1,500-byte IP packet on an Ethernet wire: its 1,472 UDP bytes, IP and UDP
// headers, Ethernet header, FCS, preamble and gap.
constexpr uint64_t kFullPacketBits = (1472 + 28 + 14 + 4 + 8 + 12) * 8;

TEST(CLinkPacer, APacketCostsItsWireTimeAtTheLinkRatePlusThePacketDelay)
{
    EXPECT_EQ(CLinkPacer::Cost(kFullPacketBits, kGigabit, nanoseconds(0)), nanoseconds(12304));
    EXPECT_EQ(CLinkPacer::Cost(kFullPacketBits, kGigabit, microseconds(5)), nanoseconds(17304));
    EXPECT_EQ(CLinkPacer::Cost(kFullPacketBits, 0, microseconds(5)), microseconds(5)) << "unpaced: the delay only";
    EXPECT_EQ(CLinkPacer::Cost(kFullPacketBits, 0, nanoseconds(0)), nanoseconds(0));
    EXPECT_EQ(CLinkPacer::Cost(1, 3, nanoseconds(0)), nanoseconds(333333334)) << "rounded up, never faster";
}

// However long the sender stalled, one run of packets leaves at once and
// the next waits its turn on the link: the credit never exceeds one run.
TEST(CLinkPacer, AfterAStallOneRunLeavesAtOnceAndNoMore)
{
    const nanoseconds cost = CLinkPacer::Cost(kFullPacketBits, kGigabit, nanoseconds(0));
    for (const nanoseconds stall : {nanoseconds(microseconds(50)), nanoseconds(microseconds(200)),
                                    nanoseconds(milliseconds(1)), nanoseconds(milliseconds(250))}) {
        SCOPED_TRACE(stall.count());
        CLinkPacer pacer;
        const TClock::time_point start{};
        pacer.Start(start);
        pacer.SetRunOf(cost);
        EXPECT_EQ(pacer.MaxCredit(), cost * (CLinkPacer::kRunPackets - 1));
        const TClock::time_point now = start + stall;
        EXPECT_LE(pacer.Credit(now), pacer.MaxCredit());
        uint32_t atOnce = 0;
        while (pacer.Book(now, cost) == now)
            ++atOnce;
        EXPECT_EQ(atOnce, std::min<uint32_t>(CLinkPacer::kRunPackets, uint32_t(stall / cost) + 1));
        EXPECT_EQ(pacer.Credit(now), nanoseconds(0));
    }
}

// A sender the machine wakes late, by a different amount each time: over
// every run of packets, however long, the packets' time on the link fits
// in the time between the run's first and last departure plus one run's
// credit, so a receiver never sees the link's rate exceeded by more than
// one run's worth. Checked for every pair of packets through the running
// maximum of (departure - packets before it at the link's pace).
TEST(CLinkPacer, NoRunOfPacketsOutpacesTheLinkByMoreThanOneRun)
{
    const nanoseconds cost = CLinkPacer::Cost(kFullPacketBits, kGigabit, nanoseconds(0));
    CLinkPacer pacer;
    TClock::time_point now{};
    pacer.Start(now);
    pacer.SetRunOf(cost);
    uint32_t seed = 12345;
    auto lateness = [&seed] {
        seed = seed * 1103515245u + 12345u;
        const uint32_t draw = (seed >> 16) % 100;
        // Mostly on time, sometimes tens of microseconds, now and then a
        // stall of milliseconds.
        return draw < 70   ? nanoseconds(microseconds(draw % 5))
               : draw < 97 ? nanoseconds(microseconds(draw))
                           : nanoseconds(milliseconds(draw % 7));
    };
    // When each packet really leaves: at once when Book allows it, else
    // when the sender woke (late) from the wait Book asked for.
    std::vector<TClock::time_point> departures;
    for (int i = 0; i < 20000; ++i) {
        for (TClock::time_point free; (free = pacer.Book(now, cost)) > now;)
            now = pacer.WakeAt(free) + lateness();
        ASSERT_LE(pacer.Credit(now), pacer.MaxCredit());
        departures.push_back(now);
        if (i % 3 == 0)
            now += lateness(); // the sender itself took time between packets
    }
    // Every window [i, j]: (j - i) * cost <= d[j] - d[i] + credit.
    nanoseconds worst = nanoseconds::min();
    nanoseconds lowest = nanoseconds::max(); // min over i < j of (i * cost - d[i])
    for (size_t j = 0; j < departures.size(); ++j) {
        const nanoseconds ahead = cost * int64_t(j) - departures[j].time_since_epoch();
        if (j > 0)
            worst = std::max(worst, ahead - lowest);
        lowest = std::min(lowest, ahead);
    }
    EXPECT_LE(worst, pacer.MaxCredit());
    EXPECT_GE(worst, pacer.MaxCredit() - cost) << "a stall's whole run does leave at once";
}

// A busy machine wakes the sender later than asked, by less than half a
// run each time: the credit absorbs it, and the link keeps its full rate.
TEST(CLinkPacer, WakeUpsLateByLessThanHalfARunLoseNoLinkTime)
{
    const nanoseconds cost = CLinkPacer::Cost(kFullPacketBits, kGigabit, nanoseconds(0));
    CLinkPacer pacer;
    const TClock::time_point start{};
    TClock::time_point now = start;
    pacer.Start(now);
    pacer.SetRunOf(cost);
    constexpr int kPackets = 10000;
    TClock::time_point last{};
    for (int i = 0; i < kPackets; ++i) {
        for (TClock::time_point free; (free = pacer.Book(now, cost)) > now;)
            now = pacer.WakeAt(free) + pacer.MaxCredit() / 2 - nanoseconds(1);
        last = now;
    }
    // Each packet leaves within one run of its place at the link's rate:
    // late wake-ups did not add up.
    EXPECT_LE(last - start, cost * (kPackets - 1) + pacer.MaxCredit());
}

// The rate a camera reports: the asked one, bounded by its link and by its
// measured work per frame, whichever is slowest.
TEST(ResultingFrameRate, IsTheSlowestOfAskedLinkAndWork)
{
    struct SCase
    {
        double askedHz, linkSeconds, workSeconds, expectedHz;
    };
    const SCase cases[] = {
        {60.0, 1.0 / 90, 0.0, 60.0},      // the link carries more
        {120.0, 1.0 / 90, 0.0, 90.0},     // the link limits
        {60.0, 1.0 / 90, 1.0 / 40, 40.0}, // a busy machine's work limits
        {60.0, 1.0 / 90, 1.0 / 75, 60.0}, // work fits the period
        {0.0, 1.0 / 90, 1.0 / 85, 85.0},  // as fast as it goes
        {0.0, 0.0, 0.0, 0.0},             // unpaced, nothing measured: no limit
        {30.0, 0.0, 0.0, 30.0},           // unpaced
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(ResultingFrameRate(c.askedHz, c.linkSeconds, c.workSeconds), c.expectedHz, 1e-9)
            << c.askedHz << " " << c.linkSeconds << " " << c.workSeconds;
}

} // namespace
} // namespace ovra::test
