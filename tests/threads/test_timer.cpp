#include "CTimer.h"

#include "FaultRecorder.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ovra_test::CEventLog;
using ovra_test::CFaultRecorder;
using ovra_test::CGate;
using ovra_test::Clock;
using ovra_test::ReturnsWithin;
using ovra_test::WaitUntil;

// Far longer than any test runs: a wait of this length that ends means the
// wait was cut short, not that it ran out.
constexpr std::uint32_t kEndlessMs = 600000;

// A timer with a log on its timeout signal. The log outlives the timer.
struct CLoggedTimer
{
    explicit CLoggedTimer(bool singleShot)
    {
        timer->SetSingleShot(singleShot);
        timer->TimeoutSignal().connect([this] { expiries.Record(); });
    }
    CEventLog expiries;
    std::unique_ptr<ovra::CTimer> timer = std::make_unique<ovra::CTimer>();
};

TEST(Timer, NeverStartedTimerNeverEmits)
{
    CLoggedTimer t(false);
    EXPECT_EQ(t.timer->Interval(), 1u);
    t.timer.reset();
    EXPECT_EQ(t.expiries.Count(), 0u);
}

TEST(Timer, SingleShotEmitsOnceAndCanBeReused)
{
    CLoggedTimer t(true);
    for (std::size_t shot = 1; shot <= 3; ++shot) {
        t.timer->StartTimer(2);
        ASSERT_TRUE(t.expiries.WaitForCount(shot));
        t.timer->WaitUntilIdle();
    }
    EXPECT_FALSE(t.timer->IsBusy());
    t.timer.reset();
    EXPECT_EQ(t.expiries.Count(), 3u);
}

// A throwing timeout slot ends the run of a periodic timer (the thread then
// waits for its next start) and reaches the fault handler once.
TEST(Timer, ThrowingSlotEndsTheRunAndIsReportedOnce)
{
    CFaultRecorder faults;
    CLoggedTimer t(false);
    t.timer->SetFaultHandler(faults.Handler());
    t.timer->TimeoutSignal().connect([&] {
        if (t.expiries.Count() == 1)
            throw std::runtime_error("slot bug");
    });
    t.timer->StartTimer(1);
    ASSERT_TRUE(faults.WaitForCount(1));
    ASSERT_TRUE(ReturnsWithin([&] { t.timer->WaitUntilIdle(); }));
    EXPECT_EQ(t.expiries.Count(), 1u);
    t.timer->StartTimer(1);
    ASSERT_TRUE(t.expiries.WaitForCount(3));
    t.timer.reset();
    EXPECT_EQ(faults.Texts(), std::vector<std::string>{"run ended by an exception: slot bug"});
}

TEST(Timer, PeriodicTimerRepeatsNoFasterThanItsIntervalUntilStopped)
{
    constexpr auto kInterval = 30ms;
    CLoggedTimer t(false);
    t.timer->StartTimer(kInterval.count());
    ASSERT_TRUE(t.expiries.WaitForCount(4));

    t.timer->Stop();
    t.timer->WaitUntilIdle();
    const std::size_t afterStop = t.expiries.Count();
    t.timer.reset();
    EXPECT_EQ(t.expiries.Count(), afterStop);

    // Each wait starts after the previous slot returned, on a monotonic
    // clock, so no gap can be shorter than the interval.
    const auto times = t.expiries.Times();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kInterval) << "gap " << i;
}

TEST(Timer, ZeroPeriodStillWaitsBetweenExpiries)
{
    CLoggedTimer t(false);
    t.timer->StartTimer(0);
    ASSERT_TRUE(t.expiries.WaitForCount(5));
    t.timer->Stop();
    t.timer->WaitUntilIdle();
    const auto times = t.expiries.Times();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 1ms) << "gap " << i;
}

TEST(Timer, StopEndsTheCurrentWaitWithoutEmission)
{
    for (bool singleShot : {false, true}) {
        CLoggedTimer t(singleShot);
        t.timer->StartTimer(kEndlessMs);
        ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
        t.timer->Stop();
        EXPECT_TRUE(ReturnsWithin([&] { t.timer->WaitUntilIdle(); }));
        EXPECT_EQ(t.expiries.Count(), 0u);

        // A stopped timer starts again, with a new interval.
        t.timer->StartTimer(1);
        EXPECT_TRUE(t.expiries.WaitForCount(1)) << "single-shot " << singleShot;
    }
}

// A restart right behind a stop (a period change) must end the old wait even
// when the timer thread has not yet seen the stop: else it would run to the
// old deadline before the new interval counts.
TEST(Timer, StartRightAfterStopEndsTheOldWait)
{
    for (bool singleShot : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            CLoggedTimer t(singleShot);
            t.timer->StartTimer(kEndlessMs);
            ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
            t.timer->Stop();
            t.timer->StartTimer(1);
            ASSERT_TRUE(t.expiries.WaitForCount(1)) << "single-shot " << singleShot << ", round " << round;
        }
    }
}

// Holds a timer's thread between two runs: after one run has ended and
// before it picks up the next start, the state a period change can meet.
class CBetweenRunsHold
{
public:
    // The state is shared with the hook, which the timer's thread may still
    // run after this object is gone.
    explicit CBetweenRunsHold(ovra::CTimer& timer)
    {
        timer.SetBetweenRunsHook([state = m_state] {
            if (!state->armed.exchange(false))
                return;
            state->held.Open();
            state->release.Wait();
        });
    }
    ~CBetweenRunsHold() { Release(); }
    void Arm() { m_state->armed = true; }
    bool WaitUntilHeld() { return m_state->held.Wait(); }
    void Release() { m_state->release.Open(); }

private:
    struct SState
    {
        std::atomic<bool> armed{false};
        CGate held;
        CGate release;
    };
    std::shared_ptr<SState> m_state = std::make_shared<SState>();
};

// A restart with a new interval is one step, whatever the thread is doing:
// the next expiry comes at the new interval, and a periodic timer keeps
// expiring. The state between runs with a start pending is the one where a
// Stop does nothing and a start picked up just after it ran at the old
// interval for good.
TEST(Timer, RestartCountsTheNewIntervalFromEveryStateOfTheThread)
{
    enum class EState { NeverStarted, Waiting, BetweenRunsWithAStartPending, InsideASlot };
    for (EState state :
         {EState::NeverStarted, EState::Waiting, EState::BetweenRunsWithAStartPending, EState::InsideASlot}) {
        for (bool singleShot : {false, true}) {
            SCOPED_TRACE("state " + std::to_string(static_cast<int>(state)) + ", single-shot " +
                         std::to_string(singleShot));
            CLoggedTimer t(singleShot);
            CBetweenRunsHold hold(*t.timer);
            CGate slotEntered;
            CGate slotRelease;
            std::atomic<bool> blockSlot{state == EState::InsideASlot};
            t.timer->TimeoutSignal().connect([&] {
                if (blockSlot.exchange(false)) {
                    slotEntered.Open();
                    slotRelease.Wait();
                }
            });

            if (state == EState::Waiting || state == EState::BetweenRunsWithAStartPending) {
                t.timer->StartTimer(kEndlessMs);
                ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
            }
            if (state == EState::BetweenRunsWithAStartPending) {
                hold.Arm();
                t.timer->RestartTimer(kEndlessMs);
                ASSERT_TRUE(hold.WaitUntilHeld());
            }
            if (state == EState::InsideASlot) {
                t.timer->StartTimer(1);
                ASSERT_TRUE(slotEntered.Wait());
            }

            const std::size_t before = t.expiries.Count();
            t.timer->RestartTimer(1);
            hold.Release();
            slotRelease.Open();
            ASSERT_TRUE(t.expiries.WaitForCount(before + 1)) << "no expiry at the new interval";
            if (!singleShot) {
                EXPECT_TRUE(t.expiries.WaitForCount(before + 3)) << "the new period did not go on";
            }
        }
    }
}

// Stop keeps its rule: between runs it leaves a pending start alone, so the
// start still leads to a run (here one at the old, endless interval, which
// only a restart or a stop of that run ends).
TEST(Timer, StopBetweenRunsLeavesThePendingStartAlone)
{
    CLoggedTimer t(false);
    CBetweenRunsHold hold(*t.timer);
    t.timer->StartTimer(kEndlessMs);
    ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
    hold.Arm();
    t.timer->RestartTimer(kEndlessMs);
    ASSERT_TRUE(hold.WaitUntilHeld());
    t.timer->Stop();
    hold.Release();
    ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); })) << "the pending start was dropped";
    EXPECT_EQ(t.timer->Interval(), kEndlessMs);
    t.timer->RestartTimer(1);
    EXPECT_TRUE(t.expiries.WaitForCount(1));
}

TEST(Timer, StartDuringAWaitKeepsItsDeadlineAndGivesOneMoreShot)
{
    constexpr auto kFirst = 150ms;
    CLoggedTimer t(true);
    const auto started = Clock::now();
    t.timer->StartTimer(kFirst.count());
    ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
    t.timer->StartTimer(1); // must not shorten the wait in progress

    ASSERT_TRUE(t.expiries.WaitForCount(2));
    t.timer->WaitUntilIdle();
    t.timer.reset();
    const auto times = t.expiries.Times();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[0] - started, kFirst);
}

TEST(Timer, LongerIntervalSetDuringAWaitAppliesFromTheNextWait)
{
    CLoggedTimer t(true);
    t.timer->StartTimer(20);
    ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
    t.timer->StartTimer(kEndlessMs); // must not lengthen the wait in progress

    ASSERT_TRUE(t.expiries.WaitForCount(1));
    EXPECT_EQ(t.timer->Interval(), kEndlessMs);
    // The second shot now waits "forever"; destruction must cut it short.
    ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
    EXPECT_TRUE(ReturnsWithin([&] { t.timer.reset(); }));
    EXPECT_EQ(t.expiries.Count(), 1u);
}

TEST(Timer, DestroyingAWaitingTimerEndsAtOnceWithoutEmission)
{
    for (bool singleShot : {false, true}) {
        CLoggedTimer t(singleShot);
        t.timer->StartTimer(kEndlessMs);
        ASSERT_TRUE(WaitUntil([&] { return t.timer->IsWaiting(); }));
        EXPECT_TRUE(ReturnsWithin([&] { t.timer.reset(); })) << "single-shot " << singleShot;
        EXPECT_EQ(t.expiries.Count(), 0u);
    }
}

// Destruction that starts while a slot runs waits for the slot, which can
// still use the timer, and no expiry follows it.
TEST(Timer, DestroyingATimerWhileItsSlotRunsWaitsAndEmitsNoMore)
{
    CEventLog entered;
    CEventLog finished;
    CGate gate;
    auto* timer = new ovra::CTimer;
    timer->TimeoutSignal().connect([&] {
        entered.Record();
        gate.Wait();
        finished.Record(static_cast<int>(timer->Interval())); // the timer is still alive
    });
    timer->StartTimer(1); // periodic: would expire again at once

    ASSERT_TRUE(entered.WaitForCount(1));
    std::thread destroyer([&] { delete timer; });
    ASSERT_TRUE(WaitUntil([&] { return timer->IsExitRequested(); }));
    gate.Open();
    destroyer.join();

    EXPECT_EQ(entered.Count(), 1u);
    EXPECT_EQ(finished.Values(), (std::vector<int>{1}));
}

// --- bursts ----------------------------------------------------------------

// Each timer re-arms itself from its own slot, as a command timer that is
// handed out again while it is still emitting: every arm gives exactly one
// expiry, however close the arms follow each other.
TEST(Timer, SelfRearmingBurstFiresExactlyOncePerArm)
{
    constexpr int kTimers = 8;
    constexpr int kArmsPerTimer = 250;

    std::vector<std::unique_ptr<std::atomic<int>>> counts;
    std::vector<std::unique_ptr<ovra::CTimer>> timers;
    CEventLog done;
    for (int i = 0; i < kTimers; ++i) {
        counts.push_back(std::make_unique<std::atomic<int>>(0));
        timers.push_back(std::make_unique<ovra::CTimer>());
    }
    for (int i = 0; i < kTimers; ++i) {
        ovra::CTimer* timer = timers[i].get();
        std::atomic<int>* count = counts[i].get();
        timer->SetSingleShot(true);
        timer->TimeoutSignal().connect([timer, count, &done] {
            const int fired = ++*count;
            if (fired < kArmsPerTimer)
                timer->StartTimer(1 + fired % 2);
            else
                done.Record();
        });
    }
    for (auto& timer : timers)
        timer->StartTimer(1);

    ASSERT_TRUE(done.WaitForCount(kTimers));
    for (auto& timer : timers)
        timer->WaitUntilIdle();
    timers.clear();
    for (int i = 0; i < kTimers; ++i)
        EXPECT_EQ(counts[i]->load(), kArmsPerTimer) << "timer " << i;
}

// The command-timer pattern: one thread arms ids on a small pool of
// single-shot timers; each expiry reports its id, stops its timer and hands it
// back; the arming thread takes timers back first in, first out and grows the
// pool when none is free.
class CTimerPool
{
public:
    explicit CTimerPool(CEventLog& expired) : m_expired(expired) {}
    ~CTimerPool()
    {
        // Joins every timer before the lists that their slots use go away.
        std::deque<std::unique_ptr<ovra::CTimer>> timers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            timers.swap(m_timers);
        }
        timers.clear();
    }

    void Arm(int id, std::uint32_t ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty())
            Grow();
        const std::size_t index = m_free.front();
        m_free.pop_front();
        m_ids[index] = id;
        m_timers[index]->StartTimer(ms);
    }

    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timers.size();
    }

    std::size_t FreeCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_free.size();
    }

private:
    void Grow()
    {
        const std::size_t index = m_timers.size();
        auto timer = std::make_unique<ovra::CTimer>();
        timer->SetSingleShot(true);
        timer->TimeoutSignal().connect([this, index] { OnExpired(index); });
        m_timers.push_back(std::move(timer));
        m_ids.push_back(0);
        m_free.push_back(index);
    }

    void OnExpired(std::size_t index)
    {
        int id;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = m_ids[index];
        }
        m_expired.Record(id);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers[index]->Stop();
        m_free.push_back(index);
    }

    CEventLog& m_expired;
    std::mutex m_mutex;
    std::deque<std::unique_ptr<ovra::CTimer>> m_timers;
    std::deque<int> m_ids;
    std::deque<std::size_t> m_free;
};

TEST(Timer, PoolBurstOfThousandsOfSingleShotsFiresEachIdExactlyOnce)
{
    constexpr int kIds = 2500;
    CEventLog expired;
    CTimerPool pool(expired);

    // Arms ids as fast as the pool can hand timers out; a timer goes back to
    // the pool from its own slot while its run is still finishing.
    for (int id = 1; id <= kIds; ++id) {
        pool.Arm(id, 1 + id % 3);
        if (pool.Size() >= 64) {
            ASSERT_TRUE(WaitUntil([&] { return pool.FreeCount() > 0; }));
        }
    }

    ASSERT_TRUE(expired.WaitForCount(kIds));
    std::vector<int> ids = expired.Values();
    std::sort(ids.begin(), ids.end());
    std::vector<int> expected(kIds);
    for (int i = 0; i < kIds; ++i)
        expected[i] = i + 1;
    EXPECT_EQ(ids, expected);
    ASSERT_TRUE(WaitUntil([&] { return pool.FreeCount() == pool.Size(); }));
}

// Many timers alive at once, destroyed one by one while most of them are
// still firing: each stops emitting the moment its destructor returns.
TEST(Timer, DestroyingManyRunningTimersIsCleanAndFinal)
{
    constexpr int kTimers = 100;
    std::vector<std::unique_ptr<std::atomic<int>>> counts;
    std::vector<std::unique_ptr<ovra::CTimer>> timers;
    for (int i = 0; i < kTimers; ++i) {
        counts.push_back(std::make_unique<std::atomic<int>>(0));
        timers.push_back(std::make_unique<ovra::CTimer>());
        std::atomic<int>* count = counts.back().get();
        timers.back()->TimeoutSignal().connect([count] { ++*count; });
    }
    for (auto& timer : timers)
        timer->StartTimer(1);
    for (auto& count : counts)
        ASSERT_TRUE(WaitUntil([&] { return count->load() >= 3; }));

    std::vector<int> atDestruction(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        timers[i].reset();
        atDestruction[i] = counts[i]->load();
    }
    for (int i = 0; i < kTimers; ++i)
        EXPECT_EQ(counts[i]->load(), atDestruction[i]) << "timer " << i;
}

} // namespace
