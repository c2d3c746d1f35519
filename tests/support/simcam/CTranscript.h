#pragma once
// Every datagram the simulated camera received or sent, in order, with its
// bytes, steady time and both endpoints. Tests assert on exact bytes and
// wait (with deadlines) for commands to arrive.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace ovra::test {

struct SDatagram
{
    enum class EDirection { Received, Sent };

    EDirection direction = EDirection::Received;
    std::chrono::steady_clock::time_point time;
    uint32_t localIp = 0; // host order; for Sent, the source
    uint16_t localPort = 0;
    uint32_t remoteIp = 0; // host order; for Sent, the destination
    uint16_t remotePort = 0;
    std::vector<uint8_t> bytes;
    std::string note; // why it was dropped, refused or not delivered

    // The command (received) or answer (sent) code, when the datagram is long
    // enough to carry one; 0 otherwise.
    uint16_t Code() const;
    // The request id (received) or ack id (sent); 0 when too short.
    uint16_t Id() const;
    // The registers a received READREG asks for, or the address of a received
    // READMEM; empty for any other datagram.
    std::vector<uint32_t> ReadAddresses() const;
};

class CTranscript
{
public:
    using TPredicate = std::function<bool(const std::vector<SDatagram>&)>;

    void Record(SDatagram datagram);
    std::vector<SDatagram> Snapshot() const;
    void Clear();

    // Received datagrams that carried the GVCP key and the given command code.
    size_t CountReceived(uint16_t command) const;
    size_t CountSent(uint16_t answer) const;
    bool WaitForReceived(uint16_t command, size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForSent(uint16_t answer, size_t count, std::chrono::milliseconds timeout) const;
    bool WaitFor(const TPredicate& predicate, std::chrono::milliseconds timeout) const;

    void Dump(std::ostream& out) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<SDatagram> m_entries;
};

std::ostream& operator<<(std::ostream& out, const SDatagram& datagram);

} // namespace ovra::test
