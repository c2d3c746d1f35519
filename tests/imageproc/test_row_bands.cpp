// Lines split into bands on threads: every line is handled exactly once, by
// one band, whatever the number of lines, the smallest band and the number
// of bands asked for.
#include "RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace ovra {
namespace {

struct SBandCase
{
    const char* label;
    uint32_t lines;
    uint32_t minLines;
    uint32_t maxBands;
    uint32_t mostBands; // at most this many bands may run
};

const SBandCase kBandCases[] = {
    {"no lines", 0, 64, 4, 0},
    {"fewer lines than one band", 10, 64, 8, 1},
    {"exactly two bands' worth", 128, 64, 8, 2},
    {"uneven split", 1001, 16, 7, 7},
    {"one band asked", 500, 1, 1, 1},
    {"more bands than lines", 3, 1, 16, 3},
    {"minimum of zero lines", 9, 0, 4, 4},
    {"one per hardware thread", 4096, 64, 0, 4096},
};

TEST(RowBands, EveryLineOnceInConsecutiveBands)
{
    for (const SBandCase& c : kBandCases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[c.lines + 1]());
        std::mutex lock;
        std::set<std::pair<uint32_t, uint32_t>> bands;
        ForEachRowBand(c.lines, c.minLines, c.maxBands, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y)
                ++visits[y];
            std::lock_guard<std::mutex> guard(lock);
            bands.insert({first, end});
        });
        for (uint32_t y = 0; y < c.lines; ++y)
            ASSERT_EQ(visits[y].load(), 1) << "line " << y;
        EXPECT_LE(bands.size(), c.mostBands);
        // Bands follow each other without gaps or overlaps.
        uint32_t next = 0;
        for (const auto& band : bands) {
            EXPECT_EQ(band.first, next);
            EXPECT_LT(band.first, band.second);
            next = band.second;
        }
        EXPECT_EQ(next, c.lines);
    }
}

// The caller's own thread takes a band, so the work also runs where no
// other thread could start.
TEST(RowBands, TheCallersThreadTakesTheFirstBand)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> firstOnCaller{false};
    ForEachRowBand(256, 16, 4, [&](uint32_t first, uint32_t) {
        if (first == 0 && std::this_thread::get_id() == caller)
            firstOnCaller = true;
    });
    EXPECT_TRUE(firstOnCaller);
}

} // namespace
} // namespace ovra
