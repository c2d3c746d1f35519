// The worker's queue: tasks run one at a time in the order queued, a task
// that throws costs only itself, and a close made by a task drops the tasks
// behind it and refuses new ones.
#include "CTaskWorker.h"
#include "FaultRecorder.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ovra::CTaskWorker;
using ovra_test::CEventLog;
using ovra_test::CFaultRecorder;
using ovra_test::CGate;

TEST(TaskWorker, RunsTasksInQueueOrderOnItsOwnThread)
{
    CTaskWorker worker;
    CGate startRan;
    CGate release;
    CEventLog order;
    worker.Start([&] { startRan.Open(); });
    // The first task holds the thread, so the rest are all queued before
    // any of them can run.
    ASSERT_TRUE(worker.TryPush([&] { release.Wait(); }));
    for (int number = 1; number <= 3; ++number) {
        if (number == 2)
            worker.Push([&order, &worker] { order.Record(worker.IsOwnThread() ? 2 : -2); });
        else
            ASSERT_TRUE(worker.TryPush([&order, number] { order.Record(number); }));
    }
    EXPECT_FALSE(worker.IsOwnThread());
    release.Open();
    ASSERT_TRUE(order.WaitForCount(3));
    EXPECT_TRUE(startRan.Wait());
    EXPECT_EQ(order.Values(), (std::vector<int>{1, 2, 3}));
}

TEST(TaskWorker, AThrowingTaskIsReportedAndTheNextOneRuns)
{
    CFaultRecorder faults;
    CTaskWorker worker;
    worker.SetFaultHandler(faults.Handler());
    worker.Start({});
    ASSERT_TRUE(worker.TryPush([] { throw std::runtime_error("task fault"); }));
    std::future<int> kept = worker.Push([]() -> int { throw std::logic_error("kept in the future"); });
    std::future<int> next = worker.Push([] { return 7; });
    EXPECT_THROW(kept.get(), std::logic_error);
    EXPECT_EQ(next.get(), 7);
    ASSERT_TRUE(faults.WaitForCount(1));
    EXPECT_EQ(faults.Texts(), (std::vector<std::string>{"task threw: task fault"}))
        << "only the task without a future is reported";
}

TEST(TaskWorker, ACloseFromATaskDropsTheTasksBehindItAndRefusesNewOnes)
{
    auto worker = std::make_unique<CTaskWorker>();
    CGate release;
    CEventLog ran;
    worker->Start({});
    ASSERT_TRUE(worker->TryPush([&] {
        release.Wait();
        worker->Close();
        ran.Record(1); // the closing task itself runs to its end
    }));
    std::future<void> dropped = worker->Push([&] { ran.Record(2); });
    release.Open();
    ASSERT_TRUE(ran.WaitForCount(1));
    EXPECT_FALSE(worker->TryPush([] {}));
    try {
        worker->Push([] {});
        ADD_FAILURE() << "a closed queue took a task";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), CTaskWorker::kStoppedMessage);
    }
    worker->Join();
    worker.reset();
    EXPECT_EQ(ran.Values(), (std::vector<int>{1}));
    EXPECT_THROW(dropped.get(), std::future_error) << "a dropped task's future breaks";
}

} // namespace
