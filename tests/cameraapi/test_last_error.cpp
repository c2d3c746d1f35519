// CLastError: one stored code per object, read and cleared from any thread,
// beside a failure reason that belongs to the calling thread alone.
#include "api/CLastError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace ovra {
namespace {

// Runs `body` on a thread of its own and waits for it.
template <class F>
void OnOtherThread(F body)
{
    std::thread thread(body);
    thread.join();
}

TEST(LastError, StoresAReadsAndClearsTheCodeAndKeepsItOnZero)
{
    CLastError error;
    EXPECT_EQ(error.Get(false), 0u);
    error.Set(7);
    error.Set(0); // a step that did not fail leaves the code as it was
    EXPECT_EQ(error.Get(false), 7u) << "a read without clearing keeps the code";
    EXPECT_EQ(error.Get(true), 7u);
    EXPECT_EQ(error.Get(false), 0u) << "a clearing read leaves no code";

    error.Set(9);
    const std::uint16_t before = error.Get(true);
    error.Set(3);
    error.Restore(before);
    EXPECT_EQ(error.Get(false), 9u) << "Restore puts back what Get returned";
    error.Restore(0);
    EXPECT_EQ(error.Get(false), 0u) << "Restore puts back a 0 too";
}

TEST(LastError, TheCodeIsTheObjectsOnEveryThread)
{
    CLastError error;
    CLastError other;
    OnOtherThread([&] { error.Set(5); });
    EXPECT_EQ(error.Get(false), 5u) << "a code set on one thread is the last error on every other";
    EXPECT_EQ(other.Get(false), 0u) << "each object keeps its own code";
    OnOtherThread([&] { EXPECT_EQ(error.Get(true), 5u); });
    EXPECT_EQ(error.Get(false), 0u) << "a clearing read on one thread clears it for all";
}

TEST(LastError, TheReasonIsTheCallingThreadsAlone)
{
    CLastError error;
    CLastError::ClearReason();
    EXPECT_FALSE(CLastError::ReasonSet());

    bool otherSawReason = true;
    bool otherSetReason = false;
    OnOtherThread([&] {
        CLastError::ClearReason();
        error.Fail(11);
        otherSetReason = CLastError::ReasonSet();
    });
    EXPECT_TRUE(otherSetReason) << "Fail leaves the reason on its own thread";
    EXPECT_FALSE(CLastError::ReasonSet()) << "another thread's failure is no reason for this thread's call";
    EXPECT_EQ(error.Get(false), 11u) << "yet its code is the object's last error";

    error.Fail(12);
    EXPECT_TRUE(CLastError::ReasonSet());
    OnOtherThread([&] { otherSawReason = CLastError::ReasonSet(); });
    EXPECT_FALSE(otherSawReason) << "a thread that has not failed sees no reason";
    CLastError::ClearReason();
    EXPECT_FALSE(CLastError::ReasonSet()) << "a new call starts with no reason";
    EXPECT_EQ(error.Get(false), 12u) << "clearing the reason keeps the code";
}

} // namespace
} // namespace ovra
