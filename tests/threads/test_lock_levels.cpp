// The levels of the library's locks (LockLevels.h): every nesting the table
// allows passes the check, and a take against it stops the program with both
// locks' names. The checker's own functions run in every build; the lock
// types call them only where the check is built in (OVRA_LOCK_LEVELS), so
// their tests skip elsewhere.
#include "CTurnLock.h"
#include "LockLevels.h"
#include "ThreadSafety.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

using ovra::CLock;
using ovra::CLockPair;
using ovra::COvraMutex;
using ovra::COvraRecursiveMutex;
using ovra::COvraSharedMutex;
using ovra::CReadLock;
using ovra::CRecursiveLock;
using ovra::CTurnLock;
using ovra::CWriteLock;
using ovra::ELockLevel;
using ovra::kLockLevels;
namespace lock_levels = ovra::lock_levels;

namespace {

constexpr std::size_t kLevelCount = sizeof(kLockLevels) / sizeof(kLockLevels[0]);

// A stand-in lock of a level: the checker keys on the address only.
struct SStandIn
{
    ELockLevel level;
    const char* name;
    void Take() const
    {
        lock_levels::CheckTake(this, level, name, false);
        lock_levels::NoteTaken(this, level, name);
    }
    void Release() const { lock_levels::NoteReleased(this); }
};

// The death tests fork (gtest's default style, as the project's other death
// tests): a copy of the program started afresh cannot run where the tests
// run under an emulator (the 32-bit build under qemu-i386 has no binfmt to
// start it again), and the checker's state is the thread's own, which the
// child inherits as it was.
class LockLevelsDeathTest : public ::testing::Test
{
};

// GTEST_SKIP returns from the test only where it is written.
#define SKIP_WITHOUT_THE_CHECK() \
    if (!lock_levels::kChecked)  \
    GTEST_SKIP() << "this build does not check the lock levels (OVRA_LOCK_LEVELS off)"

} // namespace

// Every pair the table orders, outer then inner, and the whole table nested
// at once: the deepest chain the order allows.
TEST(LockLevelsTest, EveryNestingTheTableAllowsPasses)
{
    for (std::size_t outer = 0; outer < kLevelCount; ++outer) {
        const SStandIn held{kLockLevels[outer].level, kLockLevels[outer].name};
        held.Take();
        for (std::size_t inner = outer + 1; inner < kLevelCount; ++inner) {
            const SStandIn taken{kLockLevels[inner].level, kLockLevels[inner].name};
            taken.Take();
            EXPECT_EQ(lock_levels::HeldCount(), 2u) << held.name << " -> " << taken.name;
            taken.Release();
        }
        held.Release();
        ASSERT_EQ(lock_levels::HeldCount(), 0u);
    }

    SStandIn chain[kLevelCount];
    for (std::size_t i = 0; i < kLevelCount; ++i) {
        chain[i] = SStandIn{kLockLevels[i].level, kLockLevels[i].name};
        chain[i].Take();
    }
    EXPECT_EQ(lock_levels::HeldCount(), kLevelCount);
    // Given back in any order: a scope may release an outer lock first.
    for (std::size_t i = 0; i < kLevelCount; ++i)
        chain[i].Release();
    EXPECT_EQ(lock_levels::HeldCount(), 0u);
}

// The library's own lock types along the camera side's longest path: a
// feature access holds its node map, takes the operation turn (again, as a
// connect's steps do), the channel, the image engine shared, a stream's two
// locks, the wait list, a waiter, and a building block's own lock.
TEST(LockLevelsTest, TheLockTypesFollowTheTable)
{
    COvraRecursiveMutex nodeMap(ELockLevel::NodeMap, "node map");
    CTurnLock operation(ELockLevel::Operation, "operation");
    COvraMutex channel(ELockLevel::Channel, "channel");
    COvraSharedMutex engine(ELockLevel::ImageEngine, "engine");
    COvraMutex receive(ELockLevel::StreamReceive, "receive");
    COvraMutex lists(ELockLevel::StreamLists, "lists");
    COvraMutex waitList(ELockLevel::ImageWaitList, "wait list");
    COvraMutex waiter(ELockLevel::ImageWaiterWait, "waiter");
    COvraMutex thread(ELockLevel::Thread, "thread");
    {
        CRecursiveLock map(nodeMap);
        CRecursiveLock mapAgain(nodeMap);
        std::lock_guard<CTurnLock> turn(operation);
        std::lock_guard<CTurnLock> turnAgain(operation);
        CLock channelHeld(channel);
        CReadLock engineHeld(engine);
        CLockPair stream(receive, lists);
        CLock waitListHeld(waitList);
        CLock waiterHeld(waiter);
        CLock threadHeld(thread);
        if (lock_levels::kChecked) {
            EXPECT_EQ(lock_levels::HeldCount(), 11u);
        }
    }
    EXPECT_EQ(lock_levels::HeldCount(), 0u);
    {
        CLock channelHeld(channel);
        CLock listsHeld(lists);
        // Given back out of order, then nothing is held: the outermost
        // level may be taken again, and an inner one under it.
        channelHeld.Unlock();
        listsHeld.Unlock();
        std::lock_guard<CTurnLock> turn(operation);
        listsHeld.Lock();
    }
    EXPECT_EQ(lock_levels::HeldCount(), 0u);
}

// A try never waits, so it cannot close a cycle: it is not checked, but what
// it took counts as held.
TEST(LockLevelsTest, ATryTakesAgainstTheOrderAndCountsAsHeld)
{
    SKIP_WITHOUT_THE_CHECK();
    COvraMutex inner(ELockLevel::Channel, "inner");
    COvraRecursiveMutex outer(ELockLevel::NodeMap, "outer");
    CLock innerHeld(inner);
    ASSERT_TRUE(outer.try_lock());
    EXPECT_EQ(lock_levels::HeldCount(), 2u);
    outer.unlock();
    EXPECT_EQ(lock_levels::HeldCount(), 1u);
}

TEST_F(LockLevelsDeathTest, ALockAgainstTheOrderStopsWithBothNames)
{
    const SStandIn channel{ELockLevel::Channel, "CGvcpChannel::m_lock"};
    const SStandIn operation{ELockLevel::Operation, "COpticoreAPI::m_operationLock"};
    EXPECT_DEATH(
        {
            channel.Take();
            operation.Take();
        },
        "lock order: taking \"COpticoreAPI::m_operationLock\" \\(level 800\\) while holding "
        "\"CGvcpChannel::m_lock\" \\(level 700\\)");
}

// Two locks of one level never nest (two streams' list locks, two node
// maps), and a lock that is not reentrant is never taken inside itself.
TEST_F(LockLevelsDeathTest, EqualLevelsAndRetakesStop)
{
    const SStandIn first{ELockLevel::StreamLists, "stream A lists"};
    const SStandIn second{ELockLevel::StreamLists, "stream B lists"};
    EXPECT_DEATH(
        {
            first.Take();
            second.Take();
        },
        "taking \"stream B lists\" .* while holding \"stream A lists\"");
    EXPECT_DEATH(
        {
            first.Take();
            first.Take();
        },
        "taking again \"stream A lists\"");
}

// With the lock types: a stream's list lock, then its receive lock (the
// wrong way round), and the operation turn under the channel lock, which
// waits until a deadline: a bounded wait in the wrong order is a fault too.
TEST_F(LockLevelsDeathTest, TheLockTypesStopAWrongOrder)
{
    SKIP_WITHOUT_THE_CHECK();
    COvraMutex receive(ELockLevel::StreamReceive, "CSocketImageEngine::Stream::receiveLock");
    COvraMutex lists(ELockLevel::StreamLists, "CSocketImageEngine::Stream::lock");
    EXPECT_DEATH(
        {
            CLock listsHeld(lists);
            CLock receiveHeld(receive);
        },
        "taking \"CSocketImageEngine::Stream::receiveLock\" .* while holding \"CSocketImageEngine::Stream::lock\"");

    COvraMutex channel(ELockLevel::Channel, "CGvcpChannel::m_lock");
    CTurnLock operation(ELockLevel::Operation, "COpticoreAPI::m_operationLock");
    EXPECT_DEATH(
        {
            CLock channelHeld(channel);
            if (operation.try_lock_for(std::chrono::seconds(1)))
                operation.unlock();
        },
        "taking \"COpticoreAPI::m_operationLock\" .* while holding \"CGvcpChannel::m_lock\"");
}
