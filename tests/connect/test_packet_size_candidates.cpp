// The packet sizes the connect road tries, from the packet-size feature's
// minimum, maximum and increment.
#include "devices/CDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ovra {
namespace {

struct SCandidateCase
{
    const char* what;
    std::int64_t minimum, maximum, increment;
    std::vector<std::uint32_t> expected;
};

TEST(CPacketSizeCandidatesTest, StepIsLargestMultipleOfIncrementBelowTenthOfMaximum)
{
    const SCandidateCase cases[] = {
        {"typical GigE range", 576, 9000, 4, {576, 1472, 2368, 3264, 4160, 5056, 5952, 6848, 7744, 8640, 9000}},
        // 100 is a multiple of 10 but not below 1000 / 10: the step is 90.
        {"tenth itself a multiple", 0, 1000, 10, {0, 90, 180, 270, 360, 450, 540, 630, 720, 810, 900, 990, 1000}},
        {"increment 1", 1000, 2000, 1, {1000, 1199, 1398, 1597, 1796, 1995, 2000}},
        {"last step lands on the maximum", 100, 1000, 33, {100, 199, 298, 397, 496, 595, 694, 793, 892, 991, 1000}},
        {"minimum equals maximum", 1500, 1500, 4, {1500}},
        {"no packet-size feature", 0, 0, 0, {0}},
        {"minimum above maximum", 9000, 576, 4, {576}},
        // An increment not below a tenth of the maximum gives a step of 0:
        // the minimum is listed once instead of 10,000 times.
        {"increment too coarse", 576, 9000, 1000, {576}},
        {"increment equal to the tenth", 576, 9000, 900, {576}},
        {"increment 0", 576, 9000, 0, {576}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDevice::PacketSizeCandidates(c.minimum, c.maximum, c.increment), c.expected) << c.what;
    }
}

TEST(CPacketSizeCandidatesTest, ListIsBoundedAscendingAndWithoutRepeats)
{
    struct SBoundCase
    {
        const char* what;
        std::int64_t minimum, maximum, increment;
        std::size_t size;
        std::uint32_t last;
    };
    // The step is capped at 9,999 increments, so a huge maximum with a small
    // increment stops after 10,000 sizes without reaching the maximum; sums
    // stay 32-bit.
    const SBoundCase cases[] = {
        {"step capped at 9,999 increments", 1, 1000000000, 1, 10000, 1 + 9999u * 9999u},
        {"maximum beyond 32 bits: sums wrap", 0, 0x200000000ll, 0x10000000ll, 16, 0},
        {"negative increment wraps past the maximum", 576, 9000, -4, 2, 9000},
    };
    for (const auto& c : cases) {
        const auto list = CDevice::PacketSizeCandidates(c.minimum, c.maximum, c.increment);
        ASSERT_FALSE(list.empty()) << c.what;
        EXPECT_LE(list.size(), 10000u) << c.what;
        EXPECT_EQ(list.size(), c.size) << c.what;
        if (c.last != 0) {
            EXPECT_EQ(list.back(), c.last) << c.what;
        }
        std::vector<std::uint32_t> sorted(list);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.what << ": a size repeats";
    }
}

} // namespace
} // namespace ovra
