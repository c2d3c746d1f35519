// IP_PKTINFO on IPv4 UDP sockets: which interface (and which of its addresses)
// a datagram came in on, and sending one out of a chosen interface from one of
// its addresses, whatever the routing table would pick.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace ovra {

// A local interface by its index and one of its IPv4 addresses (host order).
// For a received datagram: the interface that received it and the local
// address it was heard on (for a broadcast, the address of that interface the
// system would answer from). Index 0: not known.
struct SLocalInterface
{
    std::uint32_t address = 0;
    unsigned index = 0;

    bool IsKnown() const { return index != 0 && address != 0; }
};

// Switches the report of IP_PKTINFO with every received datagram on or off;
// false when the socket refuses (not IPv4).
bool SetPacketInfo(int fd, bool on);

// One recvmsg header: the caller's payload buffer and sender address, and
// room for IP_PKTINFO. Points into itself: neither copied nor moved.
class CPacketInfoReceive
{
public:
    CPacketInfoReceive(void* buffer, std::size_t size, sockaddr* sender, socklen_t senderCapacity);
    CPacketInfoReceive(const CPacketInfoReceive&) = delete;
    CPacketInfoReceive& operator=(const CPacketInfoReceive&) = delete;

    // One datagram; the result and errno are recvmsg's.
    ssize_t Receive(int fd, int flags);
    // Length of the sender address the last Receive wrote.
    socklen_t GetSenderSize() const { return m_message.msg_namelen; }
    // The interface the last datagram came in on; unknown when the socket
    // did not report it.
    SLocalInterface GetInterface() const;

private:
    iovec m_payload{};
    msghdr m_message{};
    alignas(cmsghdr) unsigned char m_control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
};

// Sends one datagram out of `through`, from its address; the result and
// errno are sendmsg's (MSG_NOSIGNAL).
ssize_t SendThroughInterface(int fd, const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                             const SLocalInterface& through);

} // namespace ovra
