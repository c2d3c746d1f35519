#include "CLinkPacer.h"

#include <algorithm>

namespace ovra::test {

std::chrono::nanoseconds CLinkPacer::Cost(uint64_t wireBits, uint64_t linkBitsPerSecond,
                                          std::chrono::nanoseconds packetDelay)
{
    auto cost = packetDelay;
    if (linkBitsPerSecond != 0)
        cost += std::chrono::nanoseconds((wireBits * 1000000000ull + linkBitsPerSecond - 1) / linkBitsPerSecond);
    return cost;
}

void CLinkPacer::Start(TClock::time_point now)
{
    m_linkFree = now;
}

void CLinkPacer::SetRunOf(std::chrono::nanoseconds packetCost)
{
    // A run: the packet at the link's free moment and the ones the credit
    // lets go with it.
    m_maxCredit = packetCost * (kRunPackets - 1);
}

CLinkPacer::TClock::time_point CLinkPacer::Book(TClock::time_point now, std::chrono::nanoseconds cost)
{
    // Credit beyond one run is forfeit: what a stalled sender missed, it
    // does not send as a burst.
    m_linkFree = std::max(m_linkFree, now - m_maxCredit);
    if (m_linkFree > now)
        return m_linkFree;
    m_linkFree += cost;
    return now;
}

CLinkPacer::TClock::time_point CLinkPacer::WakeAt(TClock::time_point free) const
{
    return free + m_maxCredit / 2;
}

std::chrono::nanoseconds CLinkPacer::Credit(TClock::time_point now) const
{
    return std::clamp<std::chrono::nanoseconds>(now - m_linkFree, std::chrono::nanoseconds(0), m_maxCredit);
}

double ResultingFrameRate(double askedHz, double linkSecondsPerFrame, double workSecondsPerFrame)
{
    const double period = std::max({askedHz > 0 ? 1.0 / askedHz : 0.0, linkSecondsPerFrame, workSecondsPerFrame});
    return period > 0 ? 1.0 / period : 0.0;
}

} // namespace ovra::test
