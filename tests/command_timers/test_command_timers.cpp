// Command timers: each arming expires once with its own request id after its
// time, cancelled armings never expire, the pool and its threads stay small
// under bursts, and nothing expires after StopAll.
#include "control/CCommandTimerPool.h"

#include "FaultRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Handle = CCommandTimerPool::TimerHandle;

constexpr auto kDeadline = 10s; // generous: only a broken pool waits this long

// Records every expiry the pool emits, in order, and lets the test wait for a
// count with a deadline.
class CExpiryLog
{
public:
    explicit CExpiryLog(CCommandTimerPool& pool)
    {
        pool.Timeout.connect([this](unsigned short id) { Record(id); });
    }

    bool WaitForCount(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_ids.size() >= count; });
    }
    bool WaitForId(unsigned short id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_counts.count(id) != 0; });
    }
    std::vector<unsigned short> Ids() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    std::map<unsigned short, int> Counts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

private:
    void Record(unsigned short id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(id);
        ++m_counts[id];
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned short> m_ids;
    std::map<unsigned short, int> m_counts;
};

// A later, independent arming that has expired proves an earlier one did not
// (deadlines are served in order): no bare sleep needed to show "nothing came".
void ArmSentinelAndWait(CCommandTimerPool& pool, CExpiryLog& log, unsigned short id, std::uint32_t ms)
{
    ASSERT_TRUE(pool.StartTimer(id, ms).IsValid());
    ASSERT_TRUE(log.WaitForId(id));
}

TEST(CommandTimerPool, ExpiresOnceWithItsRequestIdAfterItsTime)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    const auto armed = Clock::now();
    ASSERT_TRUE(pool.StartTimer(42, 30).IsValid());
    ASSERT_TRUE(log.WaitForCount(1));
    EXPECT_GE(Clock::now() - armed, 30ms) << "a command must not time out early";

    ArmSentinelAndWait(pool, log, 43, 30);
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{42, 43}));
    EXPECT_EQ(pool.GetArmedCount(), 0u);
}

TEST(CommandTimerPool, CancelledArmingNeverExpires)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    const Handle handle = pool.StartTimer(7, 20);
    EXPECT_TRUE(pool.CancelTimer(handle));
    EXPECT_FALSE(pool.CancelTimer(handle)) << "a second cancel of the same arming";
    EXPECT_EQ(pool.GetArmedCount(), 0u);

    ArmSentinelAndWait(pool, log, 8, 60);
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{8}));
}

TEST(CommandTimerPool, StaleHandleLeavesTheNextArmingOfTheSameTimerAlone)
{
    CCommandTimerPool pool(1);
    CExpiryLog log(pool);

    const Handle first = pool.StartTimer(1, 1000);
    ASSERT_TRUE(pool.CancelTimer(first));
    const Handle second = pool.StartTimer(2, 20);
    ASSERT_EQ(second.index, first.index) << "one timer, reused";

    EXPECT_FALSE(pool.CancelTimer(first));
    ASSERT_TRUE(log.WaitForId(2));
    EXPECT_FALSE(pool.CancelTimer(second)) << "already expired";
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{2}));
}

TEST(CommandTimerPool, HandsOutTimersInTheOrderTheyBecameFreeAndGrowsOnlyWhenNoneIsFree)
{
    CCommandTimerPool pool(3);
    std::vector<Handle> handles;
    for (unsigned short id = 1; id <= 4; ++id)
        handles.push_back(pool.StartTimer(id, 10000));
    EXPECT_EQ(handles[0].index, 0u);
    EXPECT_EQ(handles[1].index, 1u);
    EXPECT_EQ(handles[2].index, 2u);
    EXPECT_EQ(handles[3].index, 3u);
    EXPECT_EQ(pool.GetTimerCount(), 4u);

    ASSERT_TRUE(pool.CancelTimer(handles[2]));
    ASSERT_TRUE(pool.CancelTimer(handles[0]));
    EXPECT_EQ(pool.StartTimer(5, 10000).index, 2u);
    EXPECT_EQ(pool.StartTimer(6, 10000).index, 0u);
    EXPECT_EQ(pool.GetTimerCount(), 4u);
    pool.StopAll();
}

TEST(CommandTimerPool, RefusesAnArmingWhenEveryTimerIsArmed)
{
    CCommandTimerPool pool(3);
    for (unsigned i = 0; i < CCommandTimerPool::MaxTimers; ++i)
        ASSERT_TRUE(pool.StartTimer(static_cast<unsigned short>(i), 10000).IsValid()) << i;
    EXPECT_FALSE(pool.StartTimer(999, 10000).IsValid());
    EXPECT_EQ(pool.GetTimerCount(), CCommandTimerPool::MaxTimers);
    pool.StopAll();
    EXPECT_TRUE(pool.StartTimer(999, 10000).IsValid()) << "a freed timer is armed again";
    pool.StopAll();
}

// The camera API arms one timer per attempt and cancels it when the attempt is
// answered. Thousands of such cycles per second must reuse the initial timers.
TEST(CommandTimerPool, BurstOfArmCancelExpireCyclesExpiresEachOnceWithoutGrowing)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    constexpr unsigned short kCycles = 3000;
    std::size_t expected = 0;
    for (unsigned short id = 1; id <= kCycles; ++id) {
        if (id % 2 == 0) {
            // Answered before its time-out.
            ASSERT_TRUE(pool.CancelTimer(pool.StartTimer(id, 1000))) << id;
        } else {
            // Never answered: runs out at once.
            ASSERT_TRUE(pool.StartTimer(id, 0).IsValid()) << id;
            ++expected;
            ASSERT_TRUE(log.WaitForCount(expected)) << id;
        }
    }

    const auto counts = log.Counts();
    EXPECT_EQ(counts.size(), expected);
    for (const auto& [id, count] : counts) {
        EXPECT_EQ(id % 2, 1) << "cancelled id " << id << " expired";
        EXPECT_EQ(count, 1) << "id " << id;
    }
    EXPECT_LE(pool.GetTimerCount(), 3u);
    EXPECT_EQ(pool.GetArmedCount(), 0u);
}

// Threads of this process, as the kernel lists them.
std::size_t CountThreads()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(CommandTimerPool, ManyArmedAtOnceEachExpireOnceWithoutMoreThreads)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    constexpr unsigned short kArmed = 200;
    const std::size_t threadsBefore = CountThreads();
    for (unsigned short id = 0; id < kArmed; ++id)
        ASSERT_TRUE(pool.StartTimer(id, 20 + id % 7).IsValid());
    EXPECT_EQ(CountThreads(), threadsBefore) << "armed timers must not cost a thread each";
    ASSERT_TRUE(log.WaitForCount(kArmed));

    const auto counts = log.Counts();
    EXPECT_EQ(counts.size(), kArmed);
    for (const auto& [id, count] : counts)
        EXPECT_EQ(count, 1) << "id " << id;
    EXPECT_LE(pool.GetTimerCount(), kArmed);
}

// After the 16-bit ids wrap, an idle or armed timer can carry the id of the
// timer that expires. Releasing by id would free the wrong timer; the armed
// one would then be re-armed for another command and its expiry lost.
TEST(CommandTimerPool, TwoArmingsWithTheSameWrappedIdAreKeptApart)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    unsigned short id = 0xFFF0;
    for (int i = 0; i < 0x10010; ++i, ++id)
        ASSERT_TRUE(pool.CancelTimer(pool.StartTimer(id, 1000)));
    ASSERT_EQ(id, 0x0000u) << "ids have wrapped";

    const Handle longWait = pool.StartTimer(7, 400);
    const Handle shortWait = pool.StartTimer(7, 10);
    ASSERT_NE(longWait.index, shortWait.index);
    ASSERT_TRUE(log.WaitForCount(1));

    // The short arming expired; the long one must still be armed and its timer
    // must not be handed to the next command.
    const Handle next = pool.StartTimer(9, 30);
    EXPECT_NE(next.index, longWait.index);
    ASSERT_TRUE(log.WaitForCount(3));
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{7, 9, 7}));
    EXPECT_LE(pool.GetTimerCount(), 3u);
}

TEST(CommandTimerPool, NothingExpiresAfterStopAll)
{
    CCommandTimerPool pool(3);
    CExpiryLog log(pool);

    for (unsigned short id = 1; id <= 5; ++id)
        pool.StartTimer(id, 20);
    pool.StopAll();
    EXPECT_EQ(pool.GetArmedCount(), 0u);

    ArmSentinelAndWait(pool, log, 100, 60);
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{100}));
}

TEST(CommandTimerPool, StopAllWaitsForAnExpiryBeingEmitted)
{
    CCommandTimerPool pool(3);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.Timeout.connect([&](unsigned short) {
        entered.set_value();
        released.wait();
    });

    pool.StartTimer(1, 0);
    ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);

    auto stopped = std::async(std::launch::async, [&] { pool.StopAll(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout)
        << "StopAll returned while an expiry was still being emitted";
    release.set_value();
    EXPECT_EQ(stopped.wait_for(kDeadline), std::future_status::ready);
}

TEST(CommandTimerPool, ThrowingSlotIsReportedOnceAndDoesNotStopLaterExpiries)
{
    ovra_test::CFaultRecorder faults;
    CCommandTimerPool pool(3);
    pool.SetFaultHandler(faults.Handler());
    CExpiryLog log(pool);
    pool.Timeout.connect([](unsigned short id) {
        if (id == 1)
            throw std::runtime_error("slot failure");
    });

    pool.StartTimer(1, 0);
    pool.StartTimer(2, 10);
    ASSERT_TRUE(log.WaitForCount(2));
    EXPECT_EQ(log.Ids(), (std::vector<unsigned short>{1, 2}));
    // One deadline thread: the report of expiry 1 came before expiry 2.
    EXPECT_EQ(faults.Texts(), std::vector<std::string>{"Timeout slot of request 1 threw: slot failure"});
}

TEST(CommandTimerPool, DestroyedWhileArmedDoesNotWaitForTheDeadlines)
{
    const auto start = Clock::now();
    {
        CCommandTimerPool pool(3);
        CExpiryLog log(pool);
        pool.StartTimer(1, 60000);
        pool.StartTimer(2, 0);
        ASSERT_TRUE(log.WaitForId(2));
    }
    EXPECT_LT(Clock::now() - start, kDeadline);
}

} // namespace
} // namespace ovra
