// The operation lock's order: the oldest waiter goes first, a releaser that
// asks again waits behind the others, and a waiter that gives up at its
// deadline holds up no one behind it.
#include "CTurnLock.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using ovra::CTurnLock;
using ovra_test::CEventLog;
using ovra_test::WaitUntil;

// A thread that waits for the lock, records its number once it holds it and
// lets it go again.
std::thread WaitInLine(CTurnLock& turns, CEventLog& order, int number)
{
    return std::thread([&turns, &order, number] {
        std::lock_guard<CTurnLock> held(turns);
        order.Record(number);
    });
}

TEST(TurnLock, TheOldestWaiterGoesFirst)
{
    CTurnLock turns{ovra::ELockLevel::Operation, "turns"};
    CEventLog order;
    std::vector<std::thread> waiters;
    turns.lock();
    for (int number = 1; number <= 3; ++number) {
        waiters.push_back(WaitInLine(turns, order, number));
        ASSERT_TRUE(WaitUntil([&] { return turns.GetWaitingCount() == static_cast<std::size_t>(number); }));
    }
    turns.unlock();
    ASSERT_TRUE(order.WaitForCount(3));
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order.Values(), (std::vector<int>{1, 2, 3}));
}

TEST(TurnLock, AReleaserThatAsksAgainWaitsBehindTheLine)
{
    CTurnLock turns{ovra::ELockLevel::Operation, "turns"};
    CEventLog order;
    turns.lock();
    std::thread waiter = WaitInLine(turns, order, 1);
    ASSERT_TRUE(WaitUntil([&] { return turns.GetWaitingCount() == 1; }));
    turns.unlock();
    // A plain mutex would most often go straight back to this thread. The
    // turn may come back only after the waiter had its own (on a busy
    // machine it may have been and gone already).
    if (turns.try_lock()) {
        EXPECT_EQ(order.Values(), (std::vector<int>{1})) << "the releaser went ahead of the line";
        turns.unlock();
    }
    turns.lock();
    order.Record(2);
    turns.unlock();
    waiter.join();
    EXPECT_EQ(order.Values(), (std::vector<int>{1, 2}));
}

TEST(TurnLock, AWaiterPastItsDeadlineLeavesTheLineToThoseBehindIt)
{
    CTurnLock turns{ovra::ELockLevel::Operation, "turns"};
    CEventLog order;
    turns.lock();
    bool tookIt = true;
    std::thread giver([&] { tookIt = turns.try_lock_for(std::chrono::milliseconds(20)); });
    ASSERT_TRUE(WaitUntil([&] { return turns.GetWaitingCount() == 1; }));
    std::thread waiter = WaitInLine(turns, order, 1);
    giver.join();
    EXPECT_FALSE(tookIt) << "the lock was held throughout";
    ASSERT_TRUE(WaitUntil([&] { return turns.GetWaitingCount() == 1; }));
    turns.unlock();
    ASSERT_TRUE(order.WaitForCount(1));
    waiter.join();
    EXPECT_TRUE(turns.try_lock());
    turns.unlock();
}

} // namespace

// An operation made of steps that each take their turn keeps its turn across
// them: the holder takes the lock again without waiting, in every form, and
// the lock goes to the thread in line only at the holder's last unlock.
TEST(TurnLock, TheHolderTakesItAgainAndKeepsItUntilItsLastUnlock)
{
    CTurnLock turns{ovra::ELockLevel::Operation, "turns"};
    CEventLog order;
    turns.lock();
    std::thread waiter = WaitInLine(turns, order, 1);
    ASSERT_TRUE(WaitUntil([&] { return turns.GetWaitingCount() == 1; }));

    turns.lock();
    EXPECT_TRUE(turns.try_lock());
    EXPECT_TRUE(turns.try_lock_until(std::chrono::steady_clock::now()));
    for (int step = 0; step < 3; ++step)
        turns.unlock();
    EXPECT_EQ(turns.GetWaitingCount(), 1u) << "a step's unlock handed the turn on";
    bool otherTook = true;
    std::thread([&] { otherTook = turns.try_lock(); }).join();
    EXPECT_FALSE(otherTook) << "another thread took the held lock";

    turns.unlock();
    ASSERT_TRUE(order.WaitForCount(1));
    waiter.join();
}
