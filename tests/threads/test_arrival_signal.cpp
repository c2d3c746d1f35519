// The arrival signal of the packet-size search: a note wakes the waiter
// however close to its sleep it comes.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "CArrivalSignal.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(ArrivalSignal, SaysWhetherSomethingArrived)
{
    CArrivalSignal signal;
    EXPECT_EQ(signal.WaitFor(1ms), CArrivalSignal::EWait::None);
    signal.Note();
    EXPECT_EQ(signal.WaitFor(0ms), CArrivalSignal::EWait::Arrived);
    signal.Clear();
    EXPECT_EQ(signal.WaitFor(1ms), CArrivalSignal::EWait::None);
}

// The note comes while the waiter has looked at the flag and not yet slept,
// and gets every chance to land there before the waiter sleeps. It must wake
// the waiter, not leave it to sleep out its deadline (which cost the
// packet-size search its whole late look on a busy machine).
TEST(ArrivalSignal, ANoteJustBeforeTheWaiterSleepsWakesIt)
{
    CArrivalSignal signal;
    std::promise<void> noted;
    std::future<void> done = noted.get_future();
    std::thread noter;
    CArrivalSignal::SetBeforeSleepHookForTests([&] {
        if (noter.joinable())
            return;
        noter = std::thread([&] {
            signal.Note();
            noted.set_value();
        });
        done.wait_for(200ms);
    });
    const CArrivalSignal::EWait result = signal.WaitFor(10s);
    CArrivalSignal::SetBeforeSleepHookForTests({});
    noter.join();
    EXPECT_EQ(result, CArrivalSignal::EWait::Arrived);
}

} // namespace
} // namespace ovra
