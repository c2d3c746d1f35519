#pragma once
// The emulated link's pace: a token bucket of link time. A packet costs its
// time on the wire at the link's rate (plus the stream channel's packet
// delay) and may leave once the link is free. A sender the machine woke late
// finds the link's schedule behind the wall clock and sends the packets due
// meanwhile at once, to keep the average rate; but the schedule never falls
// behind by more than one run of packets (the credit), so that over any
// stretch of time the packets sent take at most that stretch plus one run on
// the wire, as a real camera's link allows nothing faster. Pure arithmetic on
// the times it is given: the sender reads the clock and waits.

#include <chrono>
#include <cstdint>

namespace ovra::test {

class CLinkPacer
{
public:
    using TClock = std::chrono::steady_clock;
    // Packets that may leave together: the credit of one run.
    static constexpr uint32_t kRunPackets = 8;

    // A packet's cost on the link: its wire bits at the rate (none when the
    // rate is 0, an unpaced link) plus the packet delay.
    static std::chrono::nanoseconds Cost(uint64_t wireBits, uint64_t linkBitsPerSecond,
                                         std::chrono::nanoseconds packetDelay);

    // An idle link from `now`.
    void Start(TClock::time_point now);
    // At most one run of packets of `packetCost` leaves at once.
    void SetRunOf(std::chrono::nanoseconds packetCost);
    // Asked at `now` for a packet of `cost`: `now` when the link is free or
    // owes the sender credit, and the packet is booked and leaves; else the
    // moment the link is free, and the sender asks again once it waited (a
    // packet waits unbooked, so that a stall during its wait cannot add it
    // to the run the credit lets go after the stall).
    TClock::time_point Book(TClock::time_point now, std::chrono::nanoseconds cost);
    // Until when a sender that Book told to wait for `free` may sleep: until
    // half a run is due, so that one wake-up serves several packets and a
    // late one loses no link time (a full run's credit absorbs it).
    TClock::time_point WakeAt(TClock::time_point free) const;
    // Link time the sender may still send at once at `now` (0 .. MaxCredit).
    std::chrono::nanoseconds Credit(TClock::time_point now) const;
    std::chrono::nanoseconds MaxCredit() const { return m_maxCredit; }

private:
    TClock::time_point m_linkFree{};
    std::chrono::nanoseconds m_maxCredit{0};
};

// The frame rate a camera keeps: the asked one (0: as fast as it goes), no
// more than its link carries its frames (`linkSecondsPerFrame`), and no more
// than its own measured work allows (`workSecondsPerFrame`: drawing and
// sending a frame by the wall clock, 0 while none was measured). 0 where
// nothing limits it.
double ResultingFrameRate(double askedHz, double linkSecondsPerFrame, double workSecondsPerFrame);

} // namespace ovra::test
