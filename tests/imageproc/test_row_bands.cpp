// Lines split into bands on the band pool: every line is handled exactly
// once, by one band, whatever the number of lines, the smallest band and the
// number of bands asked for; the pool finishes every call, also overlapping
// and nested ones, and joins its workers.
#include "CBandPool.h"
#include "RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

// The caller's own thread takes the first band, so a call also finishes
// when every worker is busy elsewhere.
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

TEST(RowBands, TheOverrideSetsTheDefaultBandCountDownToOneLine)
{
    for (uint32_t count : {1u, 2u, 3u, 7u, 16u}) {
        CRowBandsOverride bands(count);
        std::atomic<uint32_t> calls{0};
        ForEachRowBand(10, 64, 0, [&](uint32_t, uint32_t) { ++calls; });
        EXPECT_EQ(calls.load(), std::min(count, 10u)) << count << " bands asked";
    }
    std::atomic<uint32_t> calls{0};
    ForEachRowBand(10, 64, 0, [&](uint32_t, uint32_t) { ++calls; });
    EXPECT_EQ(calls.load(), 1u) << "the override ended with its scope";
}

// Held to one thread, a call runs the bands of a one-processor machine in
// order on the caller's thread (a benchmark compares it with
// single-threaded code), and the pool takes bands again afterwards.
TEST(RowBands, HeldToOneThreadEveryBandRunsInOrderOnTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    {
        CRowBandsSingleThread single;
        std::vector<std::pair<uint32_t, uint32_t>> bands;
        bool elsewhere = false;
        ForEachRowBand(1000, 16, 0, [&](uint32_t first, uint32_t end) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            bands.emplace_back(first, end);
        });
        EXPECT_FALSE(elsewhere);
        ASSERT_GT(bands.size(), 1u) << "still split into bands";
        uint32_t next = 0;
        for (const auto& band : bands) {
            EXPECT_EQ(band.first, next);
            next = band.second;
        }
        EXPECT_EQ(next, 1000u);
    }
    std::atomic<uint32_t> calls{0};
    ForEachRowBand(1000, 16, 8, [&](uint32_t, uint32_t) { ++calls; });
    EXPECT_EQ(calls.load(), 8u);
}

struct SPoolCase
{
    const char* label;
    uint32_t workers;
    uint32_t bands;
};

const SPoolCase kPoolCases[] = {
    {"no workers", 0, 5},
    {"one worker", 1, 9},
    {"more bands than workers", 3, 17},
    {"more workers than bands", 6, 2},
};

TEST(BandPool, EveryBandRunsOnceAndTheCallReturnsAfterTheLast)
{
    for (const SPoolCase& c : kPoolCases) {
        SCOPED_TRACE(c.label);
        CBandPool pool(c.workers);
        EXPECT_LE(pool.Workers(), c.workers);
        for (int round = 0; round < 50; ++round) {
            std::vector<int> runs(c.bands, 0); // each band writes its own element
            pool.Run(c.bands, [&](uint32_t band) { ++runs[band]; });
            for (uint32_t b = 0; b < c.bands; ++b)
                ASSERT_EQ(runs[b], 1) << "band " << b << " round " << round;
        }
    }
}

// Several threads share one pool, and bands call the pool again: each call
// waits for its own bands only, and none waits for ever.
TEST(BandPool, OverlappingAndNestedCallsAllFinish)
{
    CBandPool pool(3);
    constexpr uint32_t kCallers = 4, kOuter = 5, kInner = 6, kRounds = 20;
    std::atomic<uint32_t> innerRuns{0};
    std::vector<std::thread> callers;
    for (uint32_t t = 0; t < kCallers; ++t)
        callers.emplace_back([&] {
            for (uint32_t round = 0; round < kRounds; ++round)
                pool.Run(kOuter, [&](uint32_t) { pool.Run(kInner, [&](uint32_t) { ++innerRuns; }); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(innerRuns.load(), kCallers * kRounds * kOuter * kInner);
}

TEST(BandPool, AnExceptionFromABandReachesTheCallerAfterEveryBand)
{
    CBandPool pool(2);
    std::atomic<uint32_t> finished{0};
    EXPECT_THROW(pool.Run(8,
                          [&](uint32_t band) {
                              if (band == 3)
                                  throw std::runtime_error("band failed");
                              ++finished;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 7u);
    // The pool still serves calls afterwards.
    std::atomic<uint32_t> runs{0};
    pool.Run(4, [&](uint32_t) { ++runs; });
    EXPECT_EQ(runs.load(), 4u);
}

} // namespace
} // namespace ovra
