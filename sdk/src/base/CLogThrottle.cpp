#include "CLogThrottle.h"

namespace ovra {

namespace {

// The entry every key shares once the table is full.
const char kSharedKey[] = "";

} // namespace

CLogThrottle::CLogThrottle(std::size_t eventsPerPeriod, Clock::duration period, std::size_t maxKeys)
    : m_eventsPerPeriod(eventsPerPeriod), m_period(period), m_maxKeys(maxKeys > 0 ? maxKeys : 1)
{}

CLogThrottle::SEntry& CLogThrottle::EntryFor(const std::string& key, Clock::time_point now)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end())
        return found->second;
    if (m_entries.size() >= m_maxKeys) {
        // Keys whose period is over and that hold nothing back are done with.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (now - it->second.periodStart >= m_period && it->second.heldBack == 0)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    if (m_entries.size() >= m_maxKeys) {
        found = m_entries.find(kSharedKey);
        if (found != m_entries.end())
            return found->second;
        // Room for the shared entry is made by folding one entry into it.
        auto victim = m_entries.begin();
        SEntry shared = victim->second;
        m_entries.erase(victim);
        return m_entries.emplace(kSharedKey, shared).first->second;
    }
    SEntry created;
    created.periodStart = now;
    return m_entries.emplace(key, created).first->second;
}

bool CLogThrottle::Admit(const std::string& key, Clock::time_point now, std::uint64_t& heldBack)
{
    heldBack = 0;
    CLock lock(m_lock);
    SEntry& entry = EntryFor(key, now);
    if (now - entry.periodStart >= m_period) {
        entry.periodStart = now;
        entry.admitted = 0;
    }
    if (entry.admitted >= m_eventsPerPeriod) {
        ++entry.heldBack;
        return false;
    }
    ++entry.admitted;
    heldBack = entry.heldBack;
    entry.heldBack = 0;
    return true;
}

void CLogThrottle::Forget()
{
    CLock lock(m_lock);
    m_entries.clear();
}

} // namespace ovra
