// A minimal rtnetlink client for the network fixture: veth pairs, addresses,
// link state. It acts on the network namespace of the thread that created it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {
namespace test {

// An IPv4 address with prefix length, parsed from "a.b.c.d/n".
struct Ipv4Cidr
{
    std::uint32_t address = 0; // network order
    int prefixLength = 32;
};

// Throws std::invalid_argument for anything but a well-formed "a.b.c.d/n".
Ipv4Cidr ParseIpv4Cidr(const std::string& text);

class CRouteNetlink
{
public:
    // Throws std::system_error when no netlink socket can be opened.
    CRouteNetlink();
    ~CRouteNetlink();
    CRouteNetlink(const CRouteNetlink&) = delete;
    CRouteNetlink& operator=(const CRouteNetlink&) = delete;

    // Creates `name` here and its peer `peerName` directly inside the network
    // namespace behind `peerNamespaceFd`. Throws std::system_error on failure.
    void CreateVethPair(const std::string& name, const std::string& peerName, int peerNamespaceFd);
    void DeleteLink(int ifIndex);
    void SetLinkUp(int ifIndex, bool up);
    // Adds the address with its subnet broadcast address.
    void AddAddress(int ifIndex, const Ipv4Cidr& cidr);

private:
    class CMessage;
    void Transact(CMessage& message, const char* what);

    int m_fd;
    std::uint32_t m_sequence = 0;
};

// Index of `name` in the calling thread's namespace; throws std::system_error
// when there is no such interface.
int InterfaceIndex(const std::string& name);

} // namespace test
} // namespace ovra
