// Host interface listing and address texts.
#include "SystemHelpers.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {
namespace {

// More interface configuration than any real host reports; a larger answer
// is treated as nonsense rather than allocated.
constexpr int kMaxInterfaceConfigBytes = 1 << 20;

// Closes the query socket on every exit path.
class CQuerySocket
{
public:
    // A failed socket() leaves m_fd negative and the constructor does not report it, so users test
    // Get() before the first ioctl. SOCK_CLOEXEC keeps the descriptor out of programs started by
    // exec.
    CQuerySocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~CQuerySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CQuerySocket(const CQuerySocket&) = delete;
    CQuerySocket& operator=(const CQuerySocket&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

struct IfaddrsDeleter
{
    void operator()(struct ifaddrs* list) const { ::freeifaddrs(list); }
};

// The interface requests of SIOCGIFCONF, one per IPv4 address of the host.
// The record size is the platform's own (40 bytes on x86_64), never an
// assumed 32.
std::vector<struct ifreq> QueryInterfaceConfig(int querySocket)
{
    // SIOCGIFCONF is asked twice: with a null buffer the kernel only reports the bytes it needs in
    // ifc_len, and the second call fills a buffer of that size.
    struct ifconf config = {};
    config.ifc_len = 0;
    config.ifc_req = nullptr;
    if (::ioctl(querySocket, SIOCGIFCONF, &config) != 0)
        return {};
    if (config.ifc_len <= 0 || config.ifc_len > kMaxInterfaceConfigBytes)
        return {};

    // Rounds down to whole records, and ifc_len is then set from that count so the length given to
    // the kernel matches the vector. With 40-byte records, an answer of 80 bytes gives 2 records.
    const std::size_t capacity = static_cast<std::size_t>(config.ifc_len) / sizeof(struct ifreq);
    std::vector<struct ifreq> requests(capacity);
    config.ifc_len = static_cast<int>(capacity * sizeof(struct ifreq));
    config.ifc_req = requests.data();
    if (::ioctl(querySocket, SIOCGIFCONF, &config) != 0)
        return {};

    // Interfaces may have disappeared in between; the kernel never writes more
    // than it was given, but its answer is still checked against the buffer.
    const std::size_t used = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(config.ifc_len, 0)) / sizeof(struct ifreq), capacity);
    // Drops the zeroed records that the second answer did not fill, which would otherwise look
    // like interfaces with empty names.
    requests.resize(used);
    return requests;
}

bool HasAdapterNamed(const std::vector<AdapterRecord>& adapters, const std::string& name)
{
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const AdapterRecord& adapter) { return adapter.name == name; });
}

AddressRecord MakeAddressRecord(const struct ifaddrs& entry)
{
    // The cast relies on IsUsableIpv4Entry having already checked that ifa_addr is set and is
    // AF_INET.
    const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry.ifa_addr);
    // Stays null when the entry has no IPv4 netmask; the helpers below then give an empty text and
    // 0.
    const struct sockaddr_in* netmask = nullptr;
    if (entry.ifa_netmask && entry.ifa_netmask->sa_family == AF_INET)
        netmask = reinterpret_cast<const struct sockaddr_in*>(entry.ifa_netmask);

    AddressRecord record;
    record.addressText = Ipv4ToString(address);
    record.netmaskText = Ipv4ToString(netmask);
    record.address = Ipv4ToHostOrder(address);
    record.netmask = Ipv4ToHostOrder(netmask);
    record.kind = kAddressKindIpv4;
    return record;
}

bool IsUsableIpv4Entry(const struct ifaddrs& entry)
{
    if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET || !entry.ifa_name)
        return false;
    // Running and not loopback; whether the administrator set the link up is
    // not looked at.
    return (entry.ifa_flags & (IFF_RUNNING | IFF_LOOPBACK)) == IFF_RUNNING;
}

} // namespace

std::uint32_t ByteSwap32(std::uint32_t value)
{
    // Each byte moves to its mirrored place: 0x11223344 becomes 0x44332211.
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

std::string MacToString(const struct sockaddr* hardwareAddress)
{
    if (!hardwareAddress)
        return {};
    // Reading the bytes as unsigned keeps values from 0x80 up at two hex digits instead of
    // sign-extending them. Six pairs and five colons make 17 characters, and the NUL fills the
    // buffer of 18.
    const auto* bytes = reinterpret_cast<const unsigned char*>(hardwareAddress->sa_data);
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

std::string DottedAddress(std::uint32_t ip)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu);
    return text;
}

// inet_ntop reads sin_addr in network order, so nothing is swapped here, unlike the host-order
// value DottedAddress expects.
std::string Ipv4ToString(const struct sockaddr_in* address)
{
    if (!address)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
        return {};
    return text;
}

// Null gives 0, which a caller cannot tell from the address 0.0.0.0.
std::uint32_t Ipv4ToHostOrder(const struct sockaddr_in* address)
{
    if (!address)
        return 0;
    return ntohl(address->sin_addr.s_addr);
}

// Finds the adapters and their hardware addresses only; AddAdapterAddresses fills in the IP
// addresses afterwards. A failed socket or configuration query gives an empty list, not an error.
std::vector<AdapterRecord> GetEthernetAdapters()
{
    std::vector<AdapterRecord> adapters;
    CQuerySocket querySocket;
    if (querySocket.Get() < 0)
        return adapters;

    for (const struct ifreq& entry : QueryInterfaceConfig(querySocket.Get())) {
        // The ioctl writes its answer into the union that holds the IP address in entry, so each
        // query starts from a fresh request carrying just the name.
        struct ifreq request = {};
        std::copy(std::begin(entry.ifr_name), std::end(entry.ifr_name), std::begin(request.ifr_name));
        request.ifr_name[IFNAMSIZ - 1] = '\0';
        // An interface that cannot be queried, for example because it has just vanished, is
        // skipped without losing the others.
        if (::ioctl(querySocket.Get(), SIOCGIFHWADDR, &request) != 0)
            continue;
        if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
            continue;
        // The configuration lists an interface once per address; the adapter
        // is recorded once.
        const std::string name(request.ifr_name);
        if (HasAdapterNamed(adapters, name))
            continue;
        adapters.push_back(AdapterRecord{MacToString(&request.ifr_hwaddr), name, {}});
    }
    return adapters;
}

// Joins the system's address list to the adapters by exact interface name; addresses of interfaces
// not in the vector are ignored. Records are appended, so a second call on the same vector would
// list them twice. If getifaddrs fails, the adapters stay as they were.
void AddAdapterAddresses(std::vector<AdapterRecord>& adapters)
{
    struct ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return;
    const std::unique_ptr<struct ifaddrs, IfaddrsDeleter> list(raw);

    for (const struct ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!IsUsableIpv4Entry(*entry))
            continue;
        const auto adapter = std::find_if(adapters.begin(), adapters.end(), [&](const AdapterRecord& candidate) {
            return candidate.name == entry->ifa_name;
        });
        if (adapter != adapters.end())
            adapter->addresses.push_back(MakeAddressRecord(*entry));
    }
}

// Destination, port and result are in host order. After the connect, getsockname reports the local
// address the kernel chose for that route; 0 means that no socket, route or local name could be
// had.
std::uint32_t GetRoutedSourceAddress(std::uint32_t destination, std::uint16_t port)
{
    CQuerySocket probe;
    if (probe.Get() < 0)
        return 0;
    // Connecting a datagram socket only asks the routing table.
    struct sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(destination);
    remote.sin_port = htons(port);
    if (::connect(probe.Get(), reinterpret_cast<const struct sockaddr*>(&remote), sizeof remote) != 0)
        return 0;
    struct sockaddr_in local = {};
    socklen_t length = sizeof local;
    if (::getsockname(probe.Get(), reinterpret_cast<struct sockaddr*>(&local), &length) != 0)
        return 0;
    return Ipv4ToHostOrder(&local);
}

namespace {

// Name of the interface that holds the IPv4 address (host order); empty when
// none does.
std::string InterfaceNameOf(std::uint32_t address)
{
    struct ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return {};
    const std::unique_ptr<struct ifaddrs, IfaddrsDeleter> list(raw);
    for (const struct ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // Flags are not tested here, unlike in IsUsableIpv4Entry, so loopback or idle interfaces
        // can match too.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        // The first match wins. The returned string is built before the deleter frees the list
        // that ifa_name points into.
        if (Ipv4ToHostOrder(reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr)) == address)
            return entry->ifa_name;
    }
    return {};
}

} // namespace

unsigned GetInterfaceIndexOf(std::uint32_t address)
{
    const std::string name = InterfaceNameOf(address);
    // if_nametoindex also returns 0 on failure, so 0 covers both an unknown address and an
    // interface that vanished after the lookup.
    return name.empty() ? 0 : ::if_nametoindex(name.c_str());
}

unsigned GetInterfaceMtuOf(std::uint32_t address)
{
    const std::string name = InterfaceNameOf(address);
    CQuerySocket query;
    // A name needs room for its NUL: with an IFNAMSIZ of 16, at most 15 characters pass. The copy
    // below adds no terminator and relies on the zeroed request for it.
    if (name.empty() || name.size() >= IFNAMSIZ || query.Get() < 0)
        return 0;
    struct ifreq request = {};
    std::copy(name.begin(), name.end(), request.ifr_name);
    // Rejecting zero and negative values first keeps the cast below from turning a negative MTU
    // into a huge one.
    if (::ioctl(query.Get(), SIOCGIFMTU, &request) != 0 || request.ifr_mtu <= 0)
        return 0;
    return static_cast<unsigned>(request.ifr_mtu);
}

// Inserting each adapter's addresses at the front reverses the adapter order but keeps the order
// within an adapter: A with a1, a2 followed by B with b1 gives b1, a1, a2. Adapters without
// addresses add nothing.
std::vector<AddressRecord> GetAdapterList()
{
    std::vector<AdapterRecord> adapters = GetEthernetAdapters();
    AddAdapterAddresses(adapters);

    std::vector<AddressRecord> result;
    for (const AdapterRecord& adapter : adapters)
        result.insert(result.begin(), adapter.addresses.begin(), adapter.addresses.end());
    return result;
}

} // namespace ovra
