#pragma once
// The one wait rule of every benchmark consumer (bare loop, engine, C
// interface): take a ready frame when there is one, else nap kConsumerNap.
// The sides' consumers differ only in how they take and give back a frame,
// so their CPU counts the same waiting on every side. The C interface's own
// wait (WaitForImage) wakes on the library's 5 ms image poll; a consumer that
// slept there would nap fifty times as long as the others and its side would
// look cheaper than the same work costs.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ovra::bench {

constexpr std::chrono::microseconds kConsumerNap{100};

// Runs on the consumer's thread until `stop` is set; `takeOne` takes, checks
// and gives back at most one frame and says whether it took one.
template <typename TTakeOne>
void ConsumeUntilStopped(const std::atomic<bool>& stop, TTakeOne takeOne)
{
    ::pthread_setname_np(::pthread_self(), "bench-consumer");
    while (!stop.load()) {
        if (!takeOne())
            std::this_thread::sleep_for(kConsumerNap);
    }
}

} // namespace ovra::bench
