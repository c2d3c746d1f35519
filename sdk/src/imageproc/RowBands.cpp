#include "RowBands.h"

#include "CBandPool.h"

#include <algorithm>
#include <atomic>

namespace ovra {

namespace {

// 0: no override.
std::atomic<uint32_t> g_overrideBands{0};

// True: every band on the caller's thread (CRowBandsSingleThread).
std::atomic<bool> g_singleThread{false};

// Default bands per thread of the pool (and the caller's).
constexpr uint32_t kBandsPerThread = 4;

} // namespace

void ForEachRowBand(uint32_t lines, uint32_t minLines, uint32_t maxBands,
                    const std::function<void(uint32_t first, uint32_t end)>& work)
{
    if (lines == 0)
        return;
    const uint32_t overridden = g_overrideBands.load(std::memory_order_relaxed);
    if (overridden != 0) {
        minLines = 1;
        if (maxBands == 0)
            maxBands = overridden;
    }
    const bool singleThread = g_singleThread.load(std::memory_order_relaxed);
    // The pool starts on first use only: a single-threaded run never starts it.
    const uint32_t threads = singleThread ? 1 : CBandPool::Shared().Workers() + 1;
    uint32_t bands = maxBands != 0 ? maxBands : threads * kBandsPerThread;
    bands = std::min(bands, std::max(1u, lines / std::max(1u, minLines)));
    if (bands <= 1) {
        work(0, lines);
        return;
    }
    const uint32_t step = lines / bands;
    const uint32_t extra = lines % bands; // the first `extra` bands take one line more
    auto bandStart = [&](uint32_t band) { return band * step + std::min(band, extra); };
    if (singleThread) {
        for (uint32_t band = 0; band < bands; ++band)
            work(bandStart(band), bandStart(band + 1));
        return;
    }
    CBandPool::Shared().Run(bands, [&](uint32_t band) { work(bandStart(band), bandStart(band + 1)); });
}

CRowBandsOverride::CRowBandsOverride(uint32_t bands)
{
    g_overrideBands.store(bands, std::memory_order_relaxed);
}

CRowBandsOverride::~CRowBandsOverride()
{
    g_overrideBands.store(0, std::memory_order_relaxed);
}

CRowBandsSingleThread::CRowBandsSingleThread()
{
    g_singleThread.store(true, std::memory_order_relaxed);
}

CRowBandsSingleThread::~CRowBandsSingleThread()
{
    g_singleThread.store(false, std::memory_order_relaxed);
}

} // namespace ovra
