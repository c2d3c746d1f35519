/*
 * Keeps a mutex-guarded list of datagrams and lets tests count, wait for and print them. Record
 * appends an entry and wakes the waiters, which check their predicate again over the whole list.
 * Counting and waiting share the IsCommand and IsAnswer filters, so both agree on what matches.
 */
#include "CTranscript.h"

#include <algorithm>
#include <iomanip>

#include "BigEndian.h"
#include "GvcpConstants.h"
#include "SimTypes.h"

namespace ovra::test {

namespace {

// The length is tested before the first byte is read, so an empty or short datagram simply does
// not match.
bool IsCommand(const SDatagram& d, uint16_t command)
{
    return d.direction == SDatagram::EDirection::Received && d.bytes.size() >= gvcp::kHeaderSize &&
           d.bytes[0] == gvcp::kKey && d.Code() == command;
}

// A note marks a datagram that was dropped, refused or not delivered, so only entries without one
// count as sent answers.
bool IsAnswer(const SDatagram& d, uint16_t answer)
{
    return d.direction == SDatagram::EDirection::Sent && d.note.empty() && d.Code() == answer;
}

} // namespace

uint16_t SDatagram::Code() const
{
    return bytes.size() >= 4 ? be::Get16(bytes, 2) : 0;
}

uint16_t SDatagram::Id() const
{
    return bytes.size() >= gvcp::kHeaderSize ? be::Get16(bytes, 6) : 0;
}

// READREG carries a list of four-byte addresses after the header. A trailing piece shorter than
// four bytes is ignored: a ten-byte payload yields two addresses.
std::vector<uint32_t> SDatagram::ReadAddresses() const
{
    std::vector<uint32_t> addresses;
    if (IsCommand(*this, gvcp::kReadRegCmd)) {
        for (size_t at = gvcp::kHeaderSize; at + 4 <= bytes.size(); at += 4)
            addresses.push_back(be::Get32(bytes, at));
    } else if (IsCommand(*this, gvcp::kReadMemCmd) && bytes.size() >= gvcp::kHeaderSize + 4) {
        addresses.push_back(be::Get32(bytes, gvcp::kHeaderSize));
    }
    return addresses;
}

void CTranscript::Record(SDatagram datagram)
{
    {
        // The inner scope releases the mutex before the notify, so a woken waiter does not run
        // straight into a held lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(datagram));
    }
    m_changed.notify_all();
}

std::vector<SDatagram> CTranscript::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void CTranscript::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

size_t CTranscript::CountReceived(uint16_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const SDatagram& d) { return IsCommand(d, command); }));
}

size_t CTranscript::CountSent(uint16_t answer) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const SDatagram& d) { return IsAnswer(d, answer); }));
}

// The predicate is tested at once and again after each wake-up, and the result is its value at the
// end, false on a timeout. It runs with the mutex held, so it must not call back into this
// transcript: Snapshot or a count would lock the same mutex again.
bool CTranscript::WaitFor(const TPredicate& predicate, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_entries); });
}

// Entries already recorded count too, so a test that wants only new commands calls Clear first or
// raises the count.
bool CTranscript::WaitForReceived(uint16_t command, size_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&](const std::vector<SDatagram>& entries) {
            // Counts in the list it is handed; CountReceived would lock the mutex WaitFor already
            // holds.
            return size_t(std::count_if(entries.begin(), entries.end(),
                                        [&](const SDatagram& d) { return IsCommand(d, command); })) >= count;
        },
        timeout);
}

bool CTranscript::WaitForSent(uint16_t answer, size_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&](const std::vector<SDatagram>& entries) {
            return size_t(std::count_if(entries.begin(), entries.end(),
                                        [&](const SDatagram& d) { return IsAnswer(d, answer); })) >= count;
        },
        timeout);
}

void CTranscript::Dump(std::ostream& out) const
{
    // Works on a copy, so slow output does not hold up Record. Times are relative to the first
    // entry still kept and start from zero again after Clear.
    const auto entries = Snapshot();
    for (const auto& d : entries) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d.time - entries.front().time);
        out << '+' << us.count() << "us " << d << '\n';
    }
}

std::ostream& operator<<(std::ostream& out, const SDatagram& d)
{
    const bool received = d.direction == SDatagram::EDirection::Received;
    // The endpoints swap with the direction, so the arrow points from source to destination in
    // both cases.
    out << (received ? "RX " : "TX ") << FormatIpv4(received ? d.remoteIp : d.localIp) << ':'
        << (received ? d.remotePort : d.localPort) << " -> " << FormatIpv4(received ? d.localIp : d.remoteIp) << ':'
        << (received ? d.localPort : d.remotePort) << " len " << d.bytes.size();
    if (!d.note.empty())
        out << " [" << d.note << ']';
    out << ' ';
    // Saved because std::hex stays set on the stream and would turn later numbers into hex.
    const std::ios_base::fmtflags flags = out.flags();
    // At most 64 bytes are printed; the length above still gives the full size.
    const size_t shown = std::min<size_t>(d.bytes.size(), 64);
    for (size_t i = 0; i < shown; ++i)
        out << std::hex << std::setw(2) << std::setfill('0') << unsigned(d.bytes[i]);
    if (shown < d.bytes.size())
        out << "...";
    out.flags(flags);
    return out;
}

} // namespace ovra::test
