/*
 * Ends the process when a single test runs longer than a limit, after gdb has printed the stacks
 * of all threads. The listener's callbacks store the test's name, deadline and running state under
 * a mutex and wake a background thread. That thread sleeps without a limit between tests and until
 * the deadline during one, so each test gets the full time anew.
 */
#include "HangWatchdog.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace ovra {
namespace test {
namespace {

constexpr long kDefaultLimitSeconds = 200;

long LimitSeconds()
{
    const char* text = std::getenv("OVRA_TEST_HANG_SECONDS");
    if (text == nullptr || *text == '\0')
        return kDefaultLimitSeconds;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number of 0 or more: "90" gives 90, while "90s" and "-1" give the
    // default.
    return (*end == '\0' && value >= 0) ? value : kDefaultLimitSeconds;
}

// Every thread's stack of this process, printed by gdb to our stderr.
void PrintThreadStacks()
{
    const std::string pid = std::to_string(::getpid());
    // -batch makes gdb exit after the command instead of prompting, and -nx keeps init files from
    // interfering.
    const char* argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    pid_t child = -1;
    if (::posix_spawnp(&child, "gdb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "(no gdb on this machine: no thread stacks)\n");
        return;
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the process could exit while gdb is still
    // printing.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

class CHangWatchdog : public ::testing::EmptyTestEventListener
{
public:
    explicit CHangWatchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { Watch(); }) {}

    ~CHangWatchdog() override
    {
        {
            // Set under the lock so that the change cannot fall between the watcher's check of
            // m_exit and its wait, where the wake-up would be lost. The lock is released before
            // the join because the watcher needs it to leave its loop.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exit = true;
        }
        m_wakeUp.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_running = true;
        m_wakeUp.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_wakeUp.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_exit) {
            if (!m_running) {
                m_wakeUp.wait(lock);
                continue;
            }
            // A wake-up before the deadline may mean that a test ended, another began or the
            // process is finishing, so the state is read afresh.
            if (m_wakeUp.wait_until(lock, m_deadline) == std::cv_status::no_timeout)
                continue;
            // Checked again after the time-out: the test may have ended, or the next one set a
            // later deadline, before the lock was regained.
            if (m_running && std::chrono::steady_clock::now() >= m_deadline)
                Fire();
        }
    }

    // Runs with the mutex held, so m_test cannot change, and a test that finishes now blocks in
    // OnTestEnd until the process ends.
    void Fire()
    {
        std::fprintf(stderr, "\n*** %s has run for %lld s: it hangs. Thread stacks:\n", m_test.c_str(),
                     static_cast<long long>(m_limit.count()));
        std::fflush(stderr);
        PrintThreadStacks();
        std::fflush(stderr);
        // The exit code of timeout(1): no core dump, and the test driver
        // reports a failed test with the output above.
        std::_Exit(124);
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::string m_test;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_exit = false;
    std::thread m_thread; // last: starts once every member above exists
};

} // namespace

// A limit of 0 installs nothing and starts no thread. Otherwise GoogleTest's listener list takes
// ownership of the watchdog.
void InstallHangWatchdog()
{
    const long limit = LimitSeconds();
    if (limit == 0)
        return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new CHangWatchdog(std::chrono::seconds(limit)));
}

} // namespace test
} // namespace ovra
