// Keeps one repeated failure from flooding the log: each key (what failed,
// and where) may raise a few events per period; the events held back are
// counted and handed to the next event of that key that is let through.
#pragma once

#include "ThreadSafety.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ovra {

class CLogThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // At most `eventsPerPeriod` events per key and period; at most `maxKeys`
    // keys are tracked, so that endlessly new keys (a hostile camera's node
    // names) cannot grow the table: beyond it, keys share one entry.
    CLogThrottle(std::size_t eventsPerPeriod, Clock::duration period, std::size_t maxKeys);

    // Whether an event of `key` at `now` is let through; when it is,
    // `heldBack` receives how many of the key's events were held back since
    // the last one let through (0 otherwise). Safe from any thread.
    bool Admit(const std::string& key, Clock::time_point now, std::uint64_t& heldBack);

    // Forgets every key, as at construction.
    void Forget();

private:
    struct SEntry
    {
        Clock::time_point periodStart;
        std::size_t admitted = 0;
        std::uint64_t heldBack = 0;
    };
    SEntry& EntryFor(const std::string& key, Clock::time_point now) REQUIRES(m_lock);

    const std::size_t m_eventsPerPeriod;
    const Clock::duration m_period;
    const std::size_t m_maxKeys;
    COvraMutex m_lock{ELockLevel::LogThrottle, "CLogThrottle::m_lock"};
    std::unordered_map<std::string, SEntry> m_entries GUARDED_BY(m_lock);
};

} // namespace ovra
