// Hands GVSP datagrams to the filter driver's packet hook and plays the
// camera's part of packet resend: every packet sent (or deliberately lost) is
// remembered, and the PACKETRESEND runs the driver asks for are answered from
// that memory a chosen number of timer ticks later.
#pragma once

#include "GvspPacketBuilder.h"
#include "NetcamdrvHost.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace ovra {
namespace test {

class CGvspInjector
{
public:
    CGvspInjector(host::CNetcamdrvHost& host, uint16_t destPort);

    // Delivers a datagram of the camera and remembers it for resend.
    void Send(uint32_t camera, const TDatagram& datagram);
    // Remembers a datagram without delivering it: a loss on the way.
    void Lose(uint32_t camera, const TDatagram& datagram);
    // Delivers without remembering (hostile or foreign packets).
    void Deliver(uint32_t camera, const TDatagram& datagram);

    // Resend answers arrive this many ticks after the request; 0 answers at
    // once, before the next tick. Disabled: requests are recorded only.
    void SetResendDelay(unsigned ticks) { m_delay = ticks; }
    void SetResendEnabled(bool enabled) { m_enabled = enabled; }

    // Timer ticks; answers due by then are delivered after each tick.
    void Tick(unsigned count = 1);

    // Forgets packets, answers due and requests: a fresh camera.
    void Reset();

    // Every request the driver made so far, in order.
    const std::vector<host::SResendRequest>& Requests() const { return m_requests; }
    uint64_t ResentPackets() const { return m_resent; }

private:
    struct SPending
    {
        uint64_t due;
        host::SResendRequest request;
    };
    using TKey = std::tuple<uint32_t, uint16_t, uint32_t>;

    void Collect();
    void Answer(const host::SResendRequest& request);
    void DeliverDue();

    host::CNetcamdrvHost& m_host;
    uint16_t m_port;
    std::map<TKey, TDatagram> m_memory;
    std::vector<SPending> m_pending;
    std::vector<host::SResendRequest> m_requests;
    uint64_t m_ticks = 0;
    uint64_t m_resent = 0;
    unsigned m_delay = 0;
    bool m_enabled = true;
    bool m_answering = false;
};

} // namespace test
} // namespace ovra
