// A test that never ends: the watchdog must name it, show the stacks and
// end the run (the ctest entry expects exactly that).
#include "HangWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(HangWatchdogProbe, SleepsPastTheLimit)
{
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ovra::test::InstallHangWatchdog();
    return RUN_ALL_TESTS();
}
