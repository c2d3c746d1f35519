#include "NamespaceCheck.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra::tools {

namespace {

bool ReadLink(const char* path, std::string& target)
{
    char buffer[PATH_MAX] = {};
    const ssize_t n = ::readlink(path, buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return false;
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

class CSocketFd
{
public:
    CSocketFd() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~CSocketFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSocketFd(const CSocketFd&) = delete;
    CSocketFd& operator=(const CSocketFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

class CInterfaceList
{
public:
    CInterfaceList() : m_list(::if_nameindex()) {}
    ~CInterfaceList()
    {
        if (m_list)
            ::if_freenameindex(m_list);
    }
    CInterfaceList(const CInterfaceList&) = delete;
    CInterfaceList& operator=(const CInterfaceList&) = delete;
    const struct if_nameindex* Get() const { return m_list; }

private:
    struct if_nameindex* m_list;
};

// Asked through ioctls on a socket of this namespace: /sys may still show
// the host's interfaces after 'unshare -n'.
// The kernel's initial network namespace always has this inode number.
const std::string kInitialNetNamespace = "net:[4026531833]";

long ParentOf(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The command name may hold spaces and parentheses: the fields after it
    // start behind the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return parent;
}

bool IsLoopback(int fd, const char* name)
{
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    return ::ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_LOOPBACK) != 0;
}

std::string DriverOf(int fd, const char* name)
{
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    req.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(fd, SIOCETHTOOL, &req) != 0)
        return {};
    return std::string(info.driver, strnlen(info.driver, sizeof(info.driver)));
}

// Evidence that this namespace is not the host's: it is not the kernel's
// initial one, and it differs from pid 1's (when we may look) or from that of
// some ancestor process (when pid 1 is hidden from us, as in containers).
bool OutsideHostNamespace(std::string& why)
{
    std::string own;
    if (!ReadLink("/proc/self/ns/net", own)) {
        why = "cannot read /proc/self/ns/net";
        return false;
    }
    if (own == kInitialNetNamespace) {
        why = "this is the host's (initial) network namespace; run inside 'unshare -n' or 'ip netns exec'";
        return false;
    }
    std::string other;
    if (ReadLink("/proc/1/ns/net", other)) {
        if (own == other)
            why = "this is the network namespace of pid 1; run inside 'unshare -n' or 'ip netns exec'";
        return own != other;
    }
    for (long pid = ParentOf(::getpid()); pid > 1; pid = ParentOf(pid)) {
        if (ReadLink(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), other) && other != own)
            return true;
    }
    why = "no ancestor process lives in another network namespace: this looks like the host's";
    return false;
}

} // namespace

bool InPrivateNetworkNamespace(std::string& why)
{
    if (!OutsideHostNamespace(why))
        return false;
    CSocketFd probe;
    CInterfaceList interfaces;
    if (probe.Get() < 0 || !interfaces.Get()) {
        why = std::string("cannot list the network interfaces: ") + std::strerror(errno);
        return false;
    }
    for (const struct if_nameindex* it = interfaces.Get(); it->if_index != 0; ++it) {
        if (IsLoopback(probe.Get(), it->if_name))
            continue;
        const std::string driver = DriverOf(probe.Get(), it->if_name);
        if (driver != "veth") {
            why = std::string("interface '") + it->if_name + "' (driver '" + driver +
                  "') is not a loopback or veth link of a test network";
            return false;
        }
    }
    return true;
}

} // namespace ovra::tools
