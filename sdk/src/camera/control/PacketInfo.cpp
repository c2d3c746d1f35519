/*
 * Wraps recvmsg and sendmsg so that the IP_PKTINFO control message travels with each datagram. On
 * the receiving side SetPacketInfo comes first, then Receive fills the control buffer, and
 * GetInterface parses what that call left there. SendThroughInterface builds its own control
 * message and shares no state with the receiver. Addresses are in host order for callers and in
 * network order inside the kernel structures.
 */
#include "PacketInfo.h"

#include <cstring>

namespace ovra {

bool SetPacketInfo(int fd, bool on)
{
    const int value = on ? 1 : 0;
    return ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &value, sizeof value) == 0;
}

CPacketInfoReceive::CPacketInfoReceive(void* buffer, std::size_t size, sockaddr* sender, socklen_t senderCapacity)
{
    m_payload.iov_base = buffer;
    m_payload.iov_len = size;
    m_message.msg_name = sender;
    m_message.msg_namelen = senderCapacity;
    m_message.msg_iov = &m_payload;
    m_message.msg_iovlen = 1;
    m_message.msg_control = m_control;
    m_message.msg_controllen = sizeof m_control;
}

// recvmsg overwrites the name and control lengths in m_message with what it stored; GetSenderSize
// and GetInterface rely on those values.
ssize_t CPacketInfoReceive::Receive(int fd, int flags)
{
    return ::recvmsg(fd, &m_message, flags);
}

SLocalInterface CPacketInfoReceive::GetInterface() const
{
    // CMSG_NXTHDR takes a non-const header; it only reads it.
    auto* message = const_cast<msghdr*>(&m_message);
    for (cmsghdr* header = CMSG_FIRSTHDR(message); header != nullptr; header = CMSG_NXTHDR(message, header)) {
        // The length check keeps the copy below from reading past a short control message.
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO ||
            header->cmsg_len < CMSG_LEN(sizeof(in_pktinfo)))
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        if (info.ipi_ifindex <= 0)
            return {};
        // ipi_spec_dst is the local address; ipi_addr would hold the broadcast address for a
        // broadcast datagram.
        return {ntohl(info.ipi_spec_dst.s_addr), static_cast<unsigned>(info.ipi_ifindex)};
    }
    return {};
}

ssize_t SendThroughInterface(int fd, const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                             const SLocalInterface& through)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(destination);
    remote.sin_port = htons(port);
    iovec payload{const_cast<void*>(data), size};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &remote;
    message.msg_namelen = sizeof remote;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR yields null unless msg_control and msg_controllen are already set.
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // An index and address of 0 leave the choice to the routing table.
    info.ipi_ifindex = static_cast<int>(through.index);
    info.ipi_spec_dst.s_addr = htonl(through.address);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, MSG_NOSIGNAL);
}

} // namespace ovra
