// Small synchronisation helpers for the thread and timer tests: every wait has
// a deadline, so a lost wake-up fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra_test {

using Clock = std::chrono::steady_clock;

// Generous: sanitizer builds on a loaded two-core machine are slow.
constexpr std::chrono::milliseconds kDeadline{10000};

// Records events (with the time they happened) from any thread.
class CEventLog
{
public:
    void Record(int value = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(value);
        m_times.push_back(Clock::now());
        m_changed.notify_all();
    }

    bool WaitForCount(std::size_t count, std::chrono::milliseconds deadline = kDeadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_values.size() >= count; });
    }

    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.size();
    }

    std::vector<int> Values() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

    std::vector<Clock::time_point> Times() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_values;
    std::vector<Clock::time_point> m_times;
};

// A one-way gate: slots wait at it until the test opens it. The wait has a
// deadline too, so a test that fails before opening the gate cannot wedge
// the object's thread and with it the destructor.
class CGate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    bool Wait(std::chrono::milliseconds deadline = kDeadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Waits for a condition that no one signals (an object's own flags).
template <class TPredicate>
bool WaitUntil(TPredicate predicate, std::chrono::milliseconds deadline = kDeadline)
{
    const auto end = Clock::now() + deadline;
    while (!predicate()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs a call that should return promptly on another thread and reports
// whether it returned within the deadline. On a miss the helper thread is
// detached: the test has failed already and must not hang on it.
template <class TCall>
bool ReturnsWithin(TCall call, std::chrono::milliseconds deadline = kDeadline)
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread runner([state, call]() mutable {
        call();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool done = state->changed.wait_for(lock, deadline, [&] { return state->done; });
    lock.unlock();
    if (done)
        runner.join();
    else
        runner.detach();
    return done;
}

} // namespace ovra_test
