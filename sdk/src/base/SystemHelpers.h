// Free functions through which the camera side reaches the operating system:
// the host's IPv4 interface addresses, address texts, the device nodes of the
// GigE filter driver and the USB3 Vision driver with their ioctl calls, the
// USB3 Vision driver's presence and version, small file-system helpers, a
// string splitter and the assertion log.
//
// None of them keeps state between calls; all report failure through their
// result and none throws on its own. Device nodes are opened, closed and
// driven only through the replaceable calls of SystemCalls.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ovra_types.h"

struct sockaddr;
struct sockaddr_in;

namespace ovra {

// An open driver device node; kInvalidDriverHandle when none.
using DriverHandle = int;
constexpr DriverHandle kInvalidDriverHandle = -1;

// Address kinds of AddressRecord::kind.
constexpr std::uint16_t kAddressKindIpv4 = 1;

// One usable IPv4 address of an Ethernet adapter.
struct AddressRecord
{
    std::string addressText;   // dotted decimal
    std::string netmaskText;   // dotted decimal; empty when the interface reports none
    std::uint32_t address = 0; // host order: the first byte of the dotted form is the most significant
    std::uint32_t netmask = 0; // host order; 0 when none
    std::uint16_t kind = kAddressKindIpv4;
};

// One Ethernet adapter with its usable IPv4 addresses.
struct AdapterRecord
{
    std::string macText; // "xx:xx:xx:xx:xx:xx", lower-case hex
    std::string name;    // interface name as the system lists it
    std::vector<AddressRecord> addresses;
};

// Status of a USB3 Vision node record; a node that cannot be used is listed
// with its status as the device entry's error code.
enum U3VNodeStatus : int {
    kU3VNodeDriverReady = 0, // driver loaded with a matching version
    kU3VNodeDriverVersionMismatch = OVRA_ERROR_U3V_DRIVER_VERSION,
    kU3VNodeDriverNotLoaded = OVRA_ERROR_U3V_DRIVER_NOT_LOADED,
};

// One USB3 Vision device node found by the node scan.
struct U3VNodeRecord
{
    std::string path;                           // full path under "/dev"
    std::string vendorText;                     // "VID_…" for named nodes; empty for opened nodes
    std::string productText;                    // "PID_…" for named nodes; empty for opened nodes
    DriverHandle handle = kInvalidDriverHandle; // owned by the caller when valid
    int status = kU3VNodeDriverReady;
};

// Byte order and address texts.
std::uint32_t ByteSwap32(std::uint32_t value);
std::string MacToString(const struct sockaddr* hardwareAddress);
std::string Ipv4ToString(const struct sockaddr_in* address);
// "a.b.c.d" of an IPv4 address in host order.
std::string DottedAddress(std::uint32_t ip);
std::uint32_t Ipv4ToHostOrder(const struct sockaddr_in* address);

// Adapters.
std::vector<AdapterRecord> GetEthernetAdapters();
void AddAdapterAddresses(std::vector<AdapterRecord>& adapters);
// Every running, non-loopback IPv4 address of an Ethernet adapter; the last
// adapter's addresses come first, each adapter's addresses in system order.
std::vector<AddressRecord> GetAdapterList();
// Routing look-ups for one IPv4 destination (host order). Each costs system
// calls: callers keep the answer while the interfaces stay as they are.
// The local address the routing table sends from to that destination; 0 when
// there is no route. Nothing is sent.
std::uint32_t GetRoutedSourceAddress(std::uint32_t destination, std::uint16_t port);
// Index of the interface that holds the IPv4 address; 0 when none does.
unsigned GetInterfaceIndexOf(std::uint32_t address);
// MTU of the interface that holds the IPv4 address; 0 when none does or the
// system does not tell.
unsigned GetInterfaceMtuOf(std::uint32_t address);

// Driver device nodes and ioctl calls. A request succeeds exactly when the
// call returns 0. The record sizes are not passed on: the request code
// carries the record's size.
DriverHandle OpenFilterDriver();
void CloseDriverHandle(DriverHandle handle);
bool IsValidDriverHandle(DriverHandle handle);
DriverHandle InvalidDriverHandle();
bool IoctlReadWrite(DriverHandle handle, unsigned long request, void* record, std::size_t size);
bool IoctlWrite(DriverHandle handle, unsigned long request, void* record, std::size_t size);
bool IoctlRead(DriverHandle handle, unsigned long request, void* record, std::size_t size);
bool IoctlNone(DriverHandle handle, unsigned long request);
bool IoctlReadWriteEither(DriverHandle handle, unsigned long request, void* first, std::size_t firstSize, void* second,
                          std::size_t secondSize);
bool IoctlEither(DriverHandle handle, unsigned long request, void* first, std::size_t firstSize, void* second,
                 std::size_t secondSize);

// USB3 Vision driver.
bool IsU3VDriverLoaded();
std::string GetU3VDriverVersion();
bool VersionMatches(const std::string& version, const std::string& pattern);
std::string GetNodeNamePart(const std::string& path, int index);
std::string GetNodePidPart(const std::string& path);
std::string GetNodeVidPart(const std::string& path);
std::vector<U3VNodeRecord> ListU3VNamedNodes(int status);
std::vector<U3VNodeRecord> OpenU3VNodes();
std::vector<U3VNodeRecord> ScanU3VNodes(const std::string& pattern);

// Files, strings, log.
std::string GetEnvString(const std::string& name);
bool MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& directory, const std::string& pattern);
// Splits at every occurrence of `delimiter`. `text` is consumed: it is left
// holding the last part, so callers that still need it pass a copy.
std::vector<std::string> SplitString(std::string& text, const std::string& delimiter);
void LogAssertion(const char* message, int line);

} // namespace ovra
