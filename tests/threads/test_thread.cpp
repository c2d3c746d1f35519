#include "CThread.h"

#include "FaultRecorder.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovra_test::CEventLog;
using ovra_test::CFaultRecorder;
using ovra_test::CGate;
using ovra_test::ReturnsWithin;
using ovra_test::WaitUntil;

// A thread whose run records itself and, while the gate is closed, holds the
// run open so that the test can act "during a run".
struct CGatedThread
{
    CGatedThread()
    {
        thread->RunSignal().connect([this] {
            entered.Record();
            gate.Wait();
            runs.Record();
        });
    }
    CEventLog entered;
    CEventLog runs;
    CGate gate;
    // Declared last: destroyed (and joined) first, while the logs still exist.
    std::unique_ptr<ovra::CThread> thread = std::make_unique<ovra::CThread>();
};

TEST(Thread, StartOnIdleGivesExactlyOneRun)
{
    CGatedThread t;
    t.gate.Open();
    t.thread->Start();
    ASSERT_TRUE(t.runs.WaitForCount(1));
    t.thread->WaitUntilIdle();
    t.thread.reset();
    EXPECT_EQ(t.runs.Count(), 1u);
}

TEST(Thread, StartsDuringARunCollapseIntoOneMoreRun)
{
    CGatedThread t;
    t.thread->Start();
    ASSERT_TRUE(t.entered.WaitForCount(1));
    for (int i = 0; i < 3; ++i)
        t.thread->Start();
    t.gate.Open();

    ASSERT_TRUE(t.runs.WaitForCount(2));
    t.thread->WaitUntilIdle();
    t.thread.reset();
    EXPECT_EQ(t.runs.Count(), 2u);
}

TEST(Thread, StopOnIdleChangesNothing)
{
    CGatedThread t;
    t.gate.Open();
    t.thread->Stop();
    EXPECT_FALSE(t.thread->IsStopRequested());
    EXPECT_FALSE(t.thread->IsBusy());

    t.thread->Start();
    ASSERT_TRUE(t.runs.WaitForCount(1));
    t.thread.reset();
    EXPECT_EQ(t.runs.Count(), 1u);
}

TEST(Thread, StopDuringRunFlagsTheRunAndDropsThePendingRepeat)
{
    CGatedThread t;
    t.thread->Start();
    ASSERT_TRUE(t.entered.WaitForCount(1));
    t.thread->Start(); // would give a second run
    t.thread->Stop();
    EXPECT_TRUE(t.thread->IsStopRequested());
    t.gate.Open();

    ASSERT_TRUE(t.runs.WaitForCount(1));
    t.thread->WaitUntilIdle();
    t.thread.reset();
    EXPECT_EQ(t.runs.Count(), 1u);
}

// Start right after construction races the thread on its way into its first
// wait, and a Stop right after Start races the pick-up. Whatever the
// interleaving, every start must give exactly one run: a lost wake-up shows up
// as a missed deadline, a cancelled pending start as a missing run.
TEST(Thread, StartIsNeverLostWhateverTheInterleaving)
{
    for (bool stopRightAfterStart : {false, true}) {
        for (int i = 0; i < 200; ++i) {
            CEventLog runs;
            {
                ovra::CThread thread;
                thread.RunSignal().connect([&] { runs.Record(); });
                thread.Start();
                if (stopRightAfterStart)
                    thread.Stop();
                ASSERT_TRUE(runs.WaitForCount(1)) << "iteration " << i << " stop " << stopRightAfterStart;
            }
            EXPECT_EQ(runs.Count(), 1u);
        }
    }
}

TEST(Thread, NeverStartedThreadNeverRunsAndEndsPromptly)
{
    CEventLog runs;
    for (int i = 0; i < 100; ++i) {
        ovra::CThread thread;
        thread.RunSignal().connect([&] { runs.Record(); });
    }
    EXPECT_EQ(runs.Count(), 0u);
}

TEST(Thread, WaitUntilIdleReturnsAtOnceWhenIdle)
{
    ovra::CThread thread;
    EXPECT_TRUE(ReturnsWithin([&] { thread.WaitUntilIdle(); }));
}

TEST(Thread, WaitUntilIdleReturnsWhenTheRunEnds)
{
    CGatedThread t;
    std::atomic<bool> runFinished{false};
    t.thread->RunSignal().connect([&] { runFinished = true; });
    t.thread->Start();
    ASSERT_TRUE(t.entered.WaitForCount(1));

    std::atomic<bool> sawFinishedRun{false};
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
        t.thread->WaitUntilIdle();
        sawFinishedRun = runFinished.load();
        waiterDone = true;
    });
    EXPECT_FALSE(waiterDone.load());
    t.gate.Open();
    waiter.join();
    EXPECT_TRUE(sawFinishedRun.load());
}

TEST(Thread, WaitUntilIdleFromTheOwnRunDoesNotDeadlock)
{
    CEventLog runs;
    ovra::CThread thread;
    thread.RunSignal().connect([&] {
        thread.WaitUntilIdle();
        runs.Record();
    });
    thread.Start();
    EXPECT_TRUE(runs.WaitForCount(1));
}

// Destruction while a run holds a start request: the run in progress finishes,
// the pending run never happens, and the destructor returns only after the
// thread has ended.
TEST(Thread, DestructionWaitsForTheRunAndSkipsThePendingOne)
{
    CGatedThread t;
    std::atomic<bool> destructorReturned{false};
    std::atomic<bool> destructorReturnedDuringRun{false};
    t.thread->RunSignal().connect([&] { destructorReturnedDuringRun = destructorReturned.load(); });
    t.thread->Start();
    ASSERT_TRUE(t.entered.WaitForCount(1));
    t.thread->Start();

    ovra::CThread* raw = t.thread.release();
    std::thread destroyer([&] {
        delete raw;
        destructorReturned = true;
    });
    // The object is alive until its thread has been joined, which the gate holds off.
    ASSERT_TRUE(WaitUntil([&] { return raw->IsExitRequested(); }));
    t.gate.Open();
    destroyer.join();

    EXPECT_FALSE(destructorReturnedDuringRun.load());
    EXPECT_EQ(t.runs.Count(), 1u);
}

// --- exceptions leaving Run ------------------------------------------------

class CThrowingThread : public ovra::CThread
{
public:
    ~CThrowingThread() override { ShutdownThread(); }

    void Run() override
    {
        const int run = ++m_runs;
        if (run == 1)
            throw std::runtime_error("first run fails");
        if (run == 2)
            throw 42; // not derived from std::exception
        succeeded.Record(run);
    }

    CEventLog failures;
    CEventLog succeeded;
    std::vector<std::string> FailureTexts()
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        return m_texts;
    }

protected:
    void OnRunFailed(const char* what) noexcept override
    {
        {
            std::lock_guard<std::mutex> lock(m_textMutex);
            m_texts.emplace_back(what);
        }
        failures.Record();
    }

private:
    std::atomic<int> m_runs{0};
    std::mutex m_textMutex;
    std::vector<std::string> m_texts;
};

TEST(Thread, ExceptionLeavingRunIsReportedAndTheThreadStaysUsable)
{
    CThrowingThread thread;
    for (std::size_t failure = 1; failure <= 2; ++failure) {
        thread.Start();
        ASSERT_TRUE(thread.failures.WaitForCount(failure));
        ASSERT_TRUE(ReturnsWithin([&] { thread.WaitUntilIdle(); }));
        EXPECT_FALSE(thread.IsBusy());
    }
    thread.Start();
    ASSERT_TRUE(thread.succeeded.WaitForCount(1));
    EXPECT_EQ(thread.FailureTexts(), (std::vector<std::string>{"first run fails", "unknown exception"}));
}

TEST(Thread, ThrowingRunSlotDoesNotTerminateWithoutAHandler)
{
    CEventLog attempts;
    ovra::CThread thread;
    thread.RunSignal().connect([&] {
        attempts.Record();
        if (attempts.Count() == 1)
            throw std::logic_error("slot bug");
    });
    thread.Start();
    ASSERT_TRUE(attempts.WaitForCount(1));
    ASSERT_TRUE(ReturnsWithin([&] { thread.WaitUntilIdle(); }));
    thread.Start();
    EXPECT_TRUE(attempts.WaitForCount(2));
}

// The failure reaches the owner's fault handler once, with the exception's
// text, and the thread serves the next start as before.
TEST(Thread, ExceptionLeavingRunIsReportedThroughTheFaultHandlerOnce)
{
    struct Case
    {
        std::function<void()> raise;
        const char* text;
    };
    const Case cases[] = {
        {[] { throw std::logic_error("slot bug"); }, "run ended by an exception: slot bug"},
        {[] { throw 42; }, "run ended by an exception: unknown exception"},
    };
    for (const Case& c : cases) {
        CFaultRecorder faults;
        CEventLog runs;
        ovra::CThread thread;
        thread.SetFaultHandler(faults.Handler());
        thread.RunSignal().connect([&] {
            runs.Record();
            if (runs.Count() == 1)
                c.raise();
        });
        thread.Start();
        ASSERT_TRUE(faults.WaitForCount(1));
        ASSERT_TRUE(ReturnsWithin([&] { thread.WaitUntilIdle(); }));
        thread.Start();
        ASSERT_TRUE(runs.WaitForCount(2));
        ASSERT_TRUE(ReturnsWithin([&] { thread.WaitUntilIdle(); }));
        EXPECT_EQ(faults.Texts(), std::vector<std::string>{c.text});
    }
}

// --- destruction order of derived classes ------------------------------------

// Tells whether the owner's run was still active when a member was destroyed.
struct CMemberProbe
{
    CMemberProbe(std::shared_ptr<std::atomic<bool>> runActive, std::shared_ptr<std::atomic<int>> verdict)
        : runActive(std::move(runActive)), verdict(std::move(verdict))
    {}
    ~CMemberProbe() { *verdict = runActive->load() ? 1 : 0; }
    std::shared_ptr<std::atomic<bool>> runActive;
    std::shared_ptr<std::atomic<int>> verdict; // -1 not destroyed, 0 run over, 1 run still active
};

// A run that works on its own members until it is asked to stop, the way a
// socket's I/O loop or a timer's wait does.
class CMemberWorker : public ovra::CThread
{
public:
    CMemberWorker(std::shared_ptr<std::atomic<int>> verdict)
        : m_runActive(std::make_shared<std::atomic<bool>>(false)), m_probe(m_runActive, std::move(verdict))
    {}
    ~CMemberWorker() override { ShutdownThread(); }

    void Run() override
    {
        *m_runActive = true;
        entered.Record();
        while (!IsStopRequested()) {
            m_samples.push_back(static_cast<int>(m_samples.size()));
            if (m_samples.size() > 1024)
                m_samples.clear();
            m_label = "sample " + std::to_string(m_samples.size());
            std::this_thread::yield();
        }
        *m_runActive = false;
    }

    CEventLog entered;

private:
    std::shared_ptr<std::atomic<bool>> m_runActive;
    std::vector<int> m_samples;
    std::string m_label;
    CMemberProbe m_probe; // destroyed before the members above
};

TEST(Thread, DerivedRunEndsBeforeDerivedMembersAreDestroyed)
{
    for (bool throughBase : {false, true}) {
        auto verdict = std::make_shared<std::atomic<int>>(-1);
        auto worker = std::make_unique<CMemberWorker>(verdict);
        worker->Start();
        ASSERT_TRUE(worker->entered.WaitForCount(1));

        if (throughBase) {
            std::unique_ptr<ovra::CThread> base(worker.release());
            base.reset();
        } else {
            worker.reset();
        }
        EXPECT_EQ(verdict->load(), 0) << (throughBase ? "deleted through base" : "deleted as itself");
    }
}

// A run that blocks on something other than the stop flag is woken by its
// owner between RequestExit and ShutdownThread.
class CBlockingWorker : public ovra::CThread
{
public:
    ~CBlockingWorker() override
    {
        RequestExit();
        {
            std::lock_guard<std::mutex> lock(m_ownMutex);
            m_wake = true;
        }
        m_ownWakeUp.notify_all();
        ShutdownThread();
    }

    void Run() override
    {
        std::unique_lock<std::mutex> lock(m_ownMutex);
        entered.Record();
        m_ownWakeUp.wait(lock, [this] { return m_wake; });
    }

    CEventLog entered;

private:
    std::mutex m_ownMutex;
    std::condition_variable m_ownWakeUp;
    bool m_wake = false;
};

TEST(Thread, RunBlockedElsewhereIsWokenBeforeTheJoin)
{
    auto worker = std::make_unique<CBlockingWorker>();
    worker->Start();
    ASSERT_TRUE(worker->entered.WaitForCount(1));
    EXPECT_TRUE(ReturnsWithin([&] { worker.reset(); }));
}

} // namespace
