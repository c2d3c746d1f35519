/*
 * Holds a use count and a parameter per fault; Arm overwrites both, and TakeForCommand spends uses
 * and returns a snapshot that needs no lock.
 */
#include "CFaultPlan.h"

namespace ovra::test {

void CFaultPlan::Arm(EFault fault, unsigned count, uint32_t param)
{
    const size_t i = static_cast<size_t>(fault);
    if (i >= m_remaining.size())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_remaining[i] = count;
    m_param[i] = param;
}

void CFaultPlan::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_remaining.fill(0);
}

SFaultSet CFaultPlan::TakeForCommand(bool acknowledged)
{
    SFaultSet set;
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t drop = static_cast<size_t>(EFault::Drop);
    // Drop is taken alone, so the other faults keep their uses. With Drop and Delay armed once
    // each, the first command vanishes and the next acknowledged one is delayed.
    if (m_remaining[drop] > 0) {
        --m_remaining[drop];
        set.active[drop] = true;
        return set;
    }
    if (!acknowledged)
        return set;
    for (size_t i = 0; i < m_remaining.size(); ++i) {
        if (m_remaining[i] == 0)
            continue;
        --m_remaining[i];
        set.active[i] = true;
        set.param[i] = m_param[i];
    }
    return set;
}

} // namespace ovra::test
