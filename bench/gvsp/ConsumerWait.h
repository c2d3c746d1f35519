#pragma once
// The one consumer loop of every benchmark side (bare loop, engine, C
// interface): take a ready frame when there is one, else wait for the next
// one by the side's own means, as an application waits: the bare loop on a
// condition its receiving thread signals, the engine on its image-ready
// handler, the C interface in ovra_IDevice_WaitForImage. A fixed nap instead
// (100 us) woke every consumer ten thousand times a second; that cost the
// same on every side, was no part of any receive path, and pulled every
// ratio toward 1.

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace ovra::bench {

// The longest a consumer waits before it looks at its stop flag again.
constexpr std::chrono::milliseconds kConsumerWaitBound{100};

// Runs on the consumer's thread until `stop` is set. `takeOne` takes,
// checks and gives back at most one frame and says whether it took one;
// `waitForOne` returns once a frame may be ready, or after at most
// kConsumerWaitBound.
template <typename TTakeOne, typename TWaitForOne>
void ConsumeUntilStopped(const std::atomic<bool>& stop, TTakeOne takeOne, TWaitForOne waitForOne)
{
    ::pthread_setname_np(::pthread_self(), "bench-consumer");
    while (!stop.load()) {
        if (!takeOne())
            waitForOne();
    }
}

} // namespace ovra::bench
