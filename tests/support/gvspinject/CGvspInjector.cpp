/*
 * Passes datagrams to the driver host and, after each delivery and tick, fetches the resend
 * requests that resulted. While answering is enabled, a request waits in a list with the tick it
 * is due, then is answered from packets remembered by camera, block and packet ID. An answer is
 * itself an injection and may cause new requests, so collecting and delivering call each other;
 * m_answering keeps them from nesting.
 */
#include "CGvspInjector.h"

namespace ovra {
namespace test {

CGvspInjector::CGvspInjector(host::CNetcamdrvHost& host, uint16_t destPort) : m_host(host), m_port(destPort)
{}

void CGvspInjector::Send(uint32_t camera, const TDatagram& datagram)
{
    // The IDs end at byte 15 (8 bytes UDP, 8 bytes GVSP header), so a shorter datagram is
    // delivered but not remembered.
    if (datagram.size() >= 16)
        m_memory[TKey{camera, GvspBlockId(datagram), GvspPacketId(datagram)}] = datagram;
    Deliver(camera, datagram);
}

void CGvspInjector::Lose(uint32_t camera, const TDatagram& datagram)
{
    m_memory[TKey{camera, GvspBlockId(datagram), GvspPacketId(datagram)}] = datagram;
    Collect();
}

void CGvspInjector::Deliver(uint32_t camera, const TDatagram& datagram)
{
    m_host.Inject(camera, m_port, datagram.data(), datagram.size());
    Collect();
}

void CGvspInjector::Reset()
{
    // Drains the host's queue and drops the result; otherwise the next Collect would take old
    // requests for new ones. Tick count, delay and the enabled flag stay.
    m_host.TakeResendRequests();
    m_memory.clear();
    m_pending.clear();
    m_requests.clear();
    m_resent = 0;
}

void CGvspInjector::Tick(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        m_host.Tick();
        ++m_ticks;
        Collect();
        DeliverDue();
    }
}

// Takes the driver's new requests; answers due now are delivered at once
// (and may lead to further requests, which are answered in turn).
void CGvspInjector::Collect()
{
    for (const auto& request : m_host.TakeResendRequests()) {
        m_requests.push_back(request);
        // With a delay of 2, a request collected at tick 5 is due at tick 7.
        if (m_enabled)
            m_pending.push_back({m_ticks + m_delay, request});
    }
    // During an answer the request is only queued; the running loop in DeliverDue finds it on its
    // next pass.
    if (!m_answering)
        DeliverDue();
}

void CGvspInjector::DeliverDue()
{
    m_answering = true;
    while (true) {
        // Due entries are moved out first, because Answer can append to m_pending through Collect
        // and so invalidate iterators into it.
        std::vector<SPending> due;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due <= m_ticks) {
                due.push_back(*it);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        if (due.empty())
            break;
        for (const auto& pending : due)
            Answer(pending.request);
    }
    m_answering = false;
}

void CGvspInjector::Answer(const host::SResendRequest& request)
{
    for (uint32_t id = request.firstPacketId; id <= request.lastPacketId; ++id) {
        auto it = m_memory.find(TKey{request.camera, request.blockId, id});
        // A packet that was never remembered stays lost and is not counted as resent.
        if (it == m_memory.end())
            continue;
        const TDatagram copy = it->second;
        ++m_resent;
        m_host.Inject(request.camera, m_port, copy.data(), copy.size());
        Collect();
        if (id == 0xFFFFFFu)
            break;
    }
}

} // namespace test
} // namespace ovra
