// Waiting for a condition with a deadline, for the stream tests: the
// engine's socket threads work on their own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ovra {
namespace test {

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace test
} // namespace ovra
