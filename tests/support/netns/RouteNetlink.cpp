/*
 * Configures links and IPv4 addresses by talking rtnetlink to the kernel directly. Each operation
 * fills a CMessage with a header, a fixed struct and attributes, then passes it to Transact, which
 * sends it and blocks until the kernel acknowledges or refuses it; a refusal becomes an exception.
 * The socket acts on the namespace of the thread that constructed the object, so the object and
 * the interface indexes given to it must come from the same namespace.
 */
#include "RouteNetlink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <arpa/inet.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {
namespace test {
namespace {

std::system_error SystemError(int error, const std::string& what)
{
    return std::system_error(error, std::generic_category(), what);
}

} // namespace

// One request under construction: header, fixed part and attributes, with
// nesting tracked by offsets so the buffer may grow.
class CRouteNetlink::CMessage
{
public:
    // NLM_F_ACK makes the kernel answer a success too; without it Transact would wait for a reply
    // until the receive timeout.
    CMessage(std::uint16_t type, std::uint16_t flags)
    {
        m_buffer.resize(NLMSG_HDRLEN);
        Header().nlmsg_type = type;
        Header().nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST | NLM_F_ACK);
        Header().nlmsg_len = NLMSG_HDRLEN;
    }

    template <typename T>
    void AppendFixed(const T& fixed)
    {
        Append(&fixed, sizeof(fixed));
    }

    // The length leaves out the padding that Append adds. For "veth" with its terminator, size is
    // 5: rta_len is 4 + 5 = 9, while the buffer grows by 4 + 8 = 12.
    void AddAttribute(std::uint16_t type, const void* data, std::size_t size)
    {
        struct rtattr attribute = {};
        attribute.rta_type = type;
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        Append(&attribute, sizeof(attribute));
        Append(data, size);
    }

    void AddString(std::uint16_t type, const std::string& text) { AddAttribute(type, text.c_str(), text.size() + 1); }

    std::size_t BeginNest(std::uint16_t type)
    {
        const std::size_t start = m_buffer.size();
        AddAttribute(type, nullptr, 0);
        return start;
    }

    // Sets the length to cover the nest's own header and everything appended since BeginNest, so
    // inner nests must be closed before outer ones.
    void EndNest(std::size_t start)
    {
        auto* attribute = reinterpret_cast<struct rtattr*>(m_buffer.data() + start);
        attribute->rta_len = static_cast<unsigned short>(m_buffer.size() - start);
    }

    // The reference points into the buffer and is invalid once an append makes the buffer grow, so
    // fetch it anew after each one.
    struct nlmsghdr& Header() { return *reinterpret_cast<struct nlmsghdr*>(m_buffer.data()); }
    const std::vector<char>& Bytes() const { return m_buffer; }

private:
    void Append(const void* data, std::size_t size)
    {
        const std::size_t start = m_buffer.size();
        m_buffer.resize(start + NLMSG_ALIGN(size), 0);
        if (size)
            std::memcpy(m_buffer.data() + start, data, size);
        Header().nlmsg_len = static_cast<std::uint32_t>(m_buffer.size());
    }

    std::vector<char> m_buffer;
};

Ipv4Cidr ParseIpv4Cidr(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw std::invalid_argument("address without prefix length: '" + text + "'");
    Ipv4Cidr cidr;
    struct in_addr address = {};
    if (::inet_pton(AF_INET, text.substr(0, slash).c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv4 address: '" + text + "'");
    const std::string prefix = text.substr(slash + 1);
    // At most two digits get through, so stoi can neither throw nor see a sign. "/024" fails here,
    // "/33" at the range check below.
    if (prefix.empty() || prefix.size() > 2 || prefix.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("bad prefix length: '" + text + "'");
    cidr.prefixLength = std::stoi(prefix);
    if (cidr.prefixLength > 32)
        throw std::invalid_argument("bad prefix length: '" + text + "'");
    // Stays in network byte order, which AddAddress counts on.
    cidr.address = address.s_addr;
    return cidr;
}

// Looks the name up in the calling thread's namespace; an index means nothing in another one.
int InterfaceIndex(const std::string& name)
{
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0)
        throw SystemError(errno, "no interface '" + name + "'");
    return static_cast<int>(index);
}

CRouteNetlink::CRouteNetlink() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
{
    if (m_fd < 0)
        throw SystemError(errno, "netlink socket");
    // Keeps a missing answer from blocking a test for good: after 5 s recv fails and Transact
    // throws.
    struct timeval timeout = {5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

CRouteNetlink::~CRouteNetlink()
{
    ::close(m_fd);
}

// NLM_F_EXCL makes a name already in use an error instead of changing the existing link. The nests
// run link info, info data, peer; what stands inside the innermost describes the far end, what
// stands outside the near end.
void CRouteNetlink::CreateVethPair(const std::string& name, const std::string& peerName, int peerNamespaceFd)
{
    CMessage message(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    message.AppendFixed(ifinfomsg{});
    message.AddString(IFLA_IFNAME, name);
    const std::size_t linkInfo = message.BeginNest(IFLA_LINKINFO);
    message.AddString(IFLA_INFO_KIND, "veth");
    const std::size_t infoData = message.BeginNest(IFLA_INFO_DATA);
    const std::size_t peer = message.BeginNest(VETH_INFO_PEER);
    // The peer nest starts with a fixed struct of its own, ahead of its attributes.
    message.AppendFixed(ifinfomsg{});
    message.AddString(IFLA_IFNAME, peerName);
    const std::uint32_t namespaceFd = static_cast<std::uint32_t>(peerNamespaceFd);
    // The kernel resolves this number in the calling process, so the descriptor must stay open
    // until Transact returns.
    message.AddAttribute(IFLA_NET_NS_FD, &namespaceFd, sizeof(namespaceFd));
    message.EndNest(peer);
    message.EndNest(infoData);
    message.EndNest(linkInfo);
    Transact(message, ("creating veth pair " + name + "/" + peerName).c_str());
}

void CRouteNetlink::DeleteLink(int ifIndex)
{
    CMessage message(RTM_DELLINK, 0);
    struct ifinfomsg info = {};
    info.ifi_index = ifIndex;
    message.AppendFixed(info);
    Transact(message, "deleting a link");
}

void CRouteNetlink::SetLinkUp(int ifIndex, bool up)
{
    CMessage message(RTM_NEWLINK, 0);
    struct ifinfomsg info = {};
    info.ifi_index = ifIndex;
    info.ifi_flags = up ? IFF_UP : 0;
    // Names the flags to change, so the link's other flags keep their values.
    info.ifi_change = IFF_UP;
    message.AppendFixed(info);
    Transact(message, "setting link state");
}

void CRouteNetlink::AddAddress(int ifIndex, const Ipv4Cidr& cidr)
{
    CMessage message(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
    struct ifaddrmsg info = {};
    info.ifa_family = AF_INET;
    info.ifa_prefixlen = static_cast<unsigned char>(cidr.prefixLength);
    info.ifa_scope = RT_SCOPE_UNIVERSE;
    info.ifa_index = static_cast<unsigned>(ifIndex);
    message.AppendFixed(info);
    const std::uint32_t hostMask = cidr.prefixLength == 0 ? 0 : ~0u << (32 - cidr.prefixLength);
    const std::uint32_t broadcast = cidr.address | htonl(~hostMask);
    message.AddAttribute(IFA_LOCAL, &cidr.address, sizeof(cidr.address));
    message.AddAttribute(IFA_ADDRESS, &cidr.address, sizeof(cidr.address));
    // A /31 or /32 has no address to spare for broadcast.
    if (cidr.prefixLength < 31)
        message.AddAttribute(IFA_BROADCAST, &broadcast, sizeof(broadcast));
    Transact(message, "adding an address");
}

void CRouteNetlink::Transact(CMessage& message, const char* what)
{
    // A fresh number for each request lets the loop below skip a late answer to an earlier one
    // that timed out.
    const std::uint32_t sequence = ++m_sequence;
    message.Header().nlmsg_seq = sequence;
    struct sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    const std::vector<char>& bytes = message.Bytes();
    if (::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr*>(&kernel), sizeof(kernel)) < 0)
        throw SystemError(errno, what);

    alignas(struct nlmsghdr) char reply[8192];
    for (;;) {
        const ssize_t received = ::recv(m_fd, reply, sizeof(reply), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, what);
        }
        // Signed, because NLMSG_NEXT subtracts the aligned length, which may take it below zero;
        // `fits` then ends the loop.
        int remaining = static_cast<int>(received);
        // NLMSG_OK spelled out: the macro compares the unsigned length field
        // with the signed remainder, which clang warns about.
        const auto fits = [&remaining](const struct nlmsghdr* h) {
            return remaining >= static_cast<int>(sizeof(struct nlmsghdr)) && h->nlmsg_len >= sizeof(struct nlmsghdr) &&
                   h->nlmsg_len <= static_cast<unsigned int>(remaining);
        };
        for (auto* header = reinterpret_cast<struct nlmsghdr*>(reply); fits(header);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != sequence || header->nlmsg_type != NLMSG_ERROR)
                continue;
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct nlmsgerr)))
                throw std::runtime_error(std::string(what) + ": short netlink answer");
            const auto* error = static_cast<const struct nlmsgerr*>(NLMSG_DATA(header));
            // An error of 0 is the acknowledgement. Failures arrive as negated errno values, so
            // -17 is reported as 17 (EEXIST).
            if (error->error != 0)
                throw SystemError(-error->error, what);
            return;
        }
    }
}

} // namespace test
} // namespace ovra
