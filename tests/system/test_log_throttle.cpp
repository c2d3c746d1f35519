// The throttle that keeps one repeated failure from flooding the log, on a
// clock of the test's own: a few events per key and period, the held-back
// ones counted into the next event let through, keys apart from each other,
// and a bounded table however many keys come.
#include "CLogThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Clock = CLogThrottle::Clock;

TEST(LogThrottle, LetsAFewEventsAPeriodThroughAndCountsTheRest)
{
    CLogThrottle throttle(3, 1s, 16);
    const Clock::time_point start{};
    std::uint64_t heldBack = 99;
    int admitted = 0;
    for (int i = 0; i < 100; ++i) {
        if (throttle.Admit("read|Width", start + i * 1ms, heldBack)) {
            ++admitted;
            EXPECT_EQ(heldBack, 0u) << "nothing was held back before the first three";
        }
    }
    EXPECT_EQ(admitted, 3);

    // Another key is not held back by the first one.
    EXPECT_TRUE(throttle.Admit("read|Height", start + 200ms, heldBack));
    EXPECT_EQ(heldBack, 0u);

    // The next period lets the key through again and tells what it missed.
    EXPECT_TRUE(throttle.Admit("read|Width", start + 1s, heldBack));
    EXPECT_EQ(heldBack, 97u);
    EXPECT_TRUE(throttle.Admit("read|Width", start + 1s + 1ms, heldBack));
    EXPECT_EQ(heldBack, 0u);
}

TEST(LogThrottle, EndlessNewKeysShareOneEntryOnceTheTableIsFull)
{
    CLogThrottle throttle(1, 1s, 4);
    const Clock::time_point start{};
    std::uint64_t heldBack = 0;
    int admitted = 0;
    for (int i = 0; i < 1000; ++i)
        admitted += throttle.Admit("node" + std::to_string(i), start, heldBack) ? 1 : 0;
    // Four keys of their own (one event each) and the shared entry's one.
    EXPECT_LE(admitted, 5);
    EXPECT_GE(admitted, 4);

    // Once their period is over, the keys leave the table for new ones.
    EXPECT_TRUE(throttle.Admit("fresh", start + 2s, heldBack));
}

} // namespace
} // namespace ovra
