/*
 * Builds simulated hosts for network tests: a peer is a network namespace kept alive by an open
 * descriptor and joined to the test's namespace by a veth pair. Work for a peer runs on a new
 * thread or in a forked child that switches namespace first, so the calling thread stays where it
 * is. The names of created host ends go into a process-wide set under a mutex, and the guard
 * compares that set with what the system shows. The process must already be in its private
 * namespace. Clean-up deletes the links first, then forgets the names and closes the descriptors.
 */
#include "NetnsFixture.h"

#include "PrivateNamespaces.h"
#include "RouteNetlink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovra {
namespace test {
namespace {

const char* const kPeerIfName = "eth0";
const std::chrono::milliseconds kPollPeriod(5);

// Interfaces of the test's namespace that a CTestNetwork created; the guard
// accepts exactly these besides lo.
std::mutex g_ownedMutex;
// A multiset counts registrations: if a name is registered twice, one UnregisterOwned leaves the
// other entry and the name stays owned.
std::multiset<std::string> g_ownedInterfaces;

void RegisterOwned(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_ownedMutex);
    g_ownedInterfaces.insert(name);
}

void UnregisterOwned(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_ownedMutex);
    const auto found = g_ownedInterfaces.find(name);
    if (found != g_ownedInterfaces.end())
        g_ownedInterfaces.erase(found);
}

bool IsOwned(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_ownedMutex);
    return name == "lo" || g_ownedInterfaces.count(name) != 0;
}

// Closes a descriptor on every exit path.
class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The socket belongs to the calling thread's namespace, so the same name can give different
// answers on different threads.
bool QueryInterface(const std::string& name, unsigned long request, struct ifreq& answer)
{
    CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return false;
    answer = {};
    std::strncpy(answer.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return ::ioctl(fd.Get(), request, &answer) == 0;
}

std::string HardwareAddressOf(const std::string& name)
{
    struct ifreq answer;
    if (!QueryInterface(name, SIOCGIFHWADDR, answer))
        throw std::system_error(errno, std::generic_category(), "hardware address of " + name);
    // Unsigned bytes matter for the format: where char is signed, 0xfe would widen to a negative
    // int and print as fffffffe.
    const auto* bytes = reinterpret_cast<const unsigned char*>(answer.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

// IFNAMSIZ (16 on Linux) counts the terminator, so 15 characters fit. Colons are refused because
// VisibleInterfaces cuts names at the first one, and the guard would not recognise the rest.
void ValidateInterfaceName(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ || name.find_first_of("/: \t") != std::string::npos)
        throw std::invalid_argument("bad interface name '" + name + "'");
}

void EnterNamespaceOrDie(int namespaceFd)
{
    if (::setns(namespaceFd, CLONE_NEWNET) != 0) {
        // Running the work in any other namespace could reach interfaces that
        // are not the test's.
        std::fprintf(stderr, "FATAL: cannot enter the peer network namespace: %s\n", std::strerror(errno));
        std::abort();
    }
}

// Runs `work` on a fresh thread inside `namespaceFd` (or a new namespace when
// it is -1) and waits; rethrows what `work` threw.
void RunOnNamespaceThread(int namespaceFd, const std::function<void()>& work)
{
    // Written by the thread and read after join(), so it needs no lock.
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            // Both calls change the calling thread alone, and this thread ends after the work, so
            // the caller's namespace is untouched.
            if (namespaceFd >= 0 ? ::setns(namespaceFd, CLONE_NEWNET) != 0 : ::unshare(CLONE_NEWNET) != 0)
                throw std::system_error(errno, std::generic_category(), "entering a peer network namespace");
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Returns a descriptor the caller must close. The thread that made the namespace has ended by
// then; the open descriptor is what keeps the namespace alive.
int CreatePeerNamespace()
{
    int namespaceFd = -1;
    RunOnNamespaceThread(-1, [&] {
        CFd fd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            throw std::system_error(errno, std::generic_category(), "opening the peer namespace");
        CRouteNetlink netlink;
        netlink.SetLinkUp(InterfaceIndex("lo"), true);
        // Released last, so that a failure to bring lo up still closes the descriptor and lets the
        // namespace go.
        namespaceFd = fd.Release();
    });
    return namespaceFd;
}

// The pointers refer to the strings in argv, which must outlive the result.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv)
{
    if (argv.empty())
        throw std::invalid_argument("empty command");
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// Forks a child that enters the peer namespace and runs the program; the
// child never runs anything in the test's namespace.
pid_t SpawnInNamespace(int namespaceFd, const std::vector<std::string>& argv)
{
    std::vector<char*> arguments = ArgumentVector(argv);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        // Exit status 126 means the namespace could not be entered, 127 that the program could not
        // be started. _exit skips the exit handlers inherited from the parent.
        if (::setns(namespaceFd, CLONE_NEWNET) != 0)
            ::_exit(126);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    return pid;
}

// Merges two views, since the guard must notice an interface that either one shows. A source that
// fails adds a placeholder containing a space; ValidateInterfaceName refuses such names, so no
// fixture owns it and the guard aborts.
std::set<std::string> VisibleInterfaces()
{
    std::set<std::string> names;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_name)
                continue;
            std::string name = entry->ifa_name;
            names.insert(name.substr(0, name.find(':'))); // an address label names its interface
        }
        ::freeifaddrs(list);
    } else {
        names.insert("<getifaddrs failed>");
    }
    if (DIR* directory = ::opendir("/sys/class/net")) {
        while (const struct dirent* entry = ::readdir(directory)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        }
        ::closedir(directory);
    } else {
        names.insert("<no /sys/class/net>");
    }
    return names;
}

} // namespace

struct CTestNetwork::Peer
{
    int namespaceFd = -1;
    std::string hostIfName;
};

CPeerThread& CPeerThread::operator=(CPeerThread&& other)
{
    if (this != &other) {
        // Assigning to a std::thread that is still joinable calls std::terminate. The join may
        // block until the old work returns.
        Join();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

bool CPeerProcess::Running() const
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return true;
    // Once the child is reaped, the system may give its number to another process, so m_pid
    // becomes 0 and Stop cannot signal a stranger.
    m_status = done == m_pid ? status : -1;
    m_pid = 0;
    return false;
}

// The result is the raw wait status: a program that exits with 3 gives 768 (3 << 8), one ended by
// SIGKILL gives 9. A repeated call returns the stored status.
int CPeerProcess::Stop(std::chrono::milliseconds grace)
{
    if (!Running())
        return m_status;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollPeriod);
    // Still set only if the grace period ran out. SIGKILL cannot be caught, so the wait below has
    // no deadline.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
        m_status = status;
        m_pid = 0;
    }
    return m_status;
}

CTestNetwork::CTestNetwork()
{
    if (!InPrivateNetworkNamespace())
        throw std::runtime_error(
            "CTestNetwork needs the private test network namespace (register the test with NETNS)");
}

CTestNetwork::~CTestNetwork()
{
    RemoveEverything();
}

// Runs from the destructor, so failures are printed, not thrown. The inner try lets the remaining
// links go when one cannot be deleted.
void CTestNetwork::RemoveEverything() noexcept
{
    try {
        CRouteNetlink netlink;
        for (const std::string& name : m_hostInterfaces) {
            // Deleting one end of a veth pair removes the peer's end as well.
            const unsigned index = ::if_nametoindex(name.c_str());
            if (index != 0) {
                try {
                    netlink.DeleteLink(static_cast<int>(index));
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "warning: could not remove %s: %s\n", name.c_str(), error.what());
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "warning: network clean-up failed: %s\n", error.what());
    }
    for (const std::string& name : m_hostInterfaces)
        UnregisterOwned(name);
    m_hostInterfaces.clear();
    // The peer namespaces vanish with their last descriptor or socket.
    for (const auto& peer : m_peers)
        ::close(peer->namespaceFd);
    m_peers.clear();
}

int CTestNetwork::AddPeer(const std::string& hostIfName, const std::string& hostCidr, const std::string& peerCidr)
{
    ValidateInterfaceName(hostIfName);
    if (!InPrivateNetworkNamespace())
        throw std::runtime_error("AddPeer called outside the test's network namespace");

    auto peer = std::make_unique<Peer>();
    peer->namespaceFd = CreatePeerNamespace();
    peer->hostIfName = hostIfName;
    const int index = static_cast<int>(m_peers.size());
    const int namespaceFd = peer->namespaceFd;
    // Recorded before the link is created, so RemoveEverything closes the descriptor even if a
    // later step throws.
    m_peers.push_back(std::move(peer));

    CRouteNetlink netlink;
    // The kernel creates the far end directly in the peer's namespace, so peers can all call it
    // eth0 without a clash.
    netlink.CreateVethPair(hostIfName, kPeerIfName, namespaceFd);
    RegisterOwned(hostIfName);
    m_hostInterfaces.push_back(hostIfName);

    if (!hostCidr.empty())
        AddAddress(hostIfName, hostCidr);
    if (!peerCidr.empty())
        AddPeerAddress(index, peerCidr);
    // A veth end is running only when both ends are up, so both are raised before the wait.
    // Without the wait a test could send its first packets into a link that has no carrier.
    SetPeerLinkUp(index, true);
    SetLinkUp(hostIfName, true);
    if (!WaitForRunning(hostIfName, true))
        throw std::runtime_error(hostIfName + " did not start running");
    return index;
}

void CTestNetwork::AddAddress(const std::string& hostIfName, const std::string& cidr)
{
    CRouteNetlink netlink;
    netlink.AddAddress(InterfaceIndex(hostIfName), ParseIpv4Cidr(cidr));
}

void CTestNetwork::AddPeerAddress(int peer, const std::string& cidr)
{
    const Ipv4Cidr parsed = ParseIpv4Cidr(cidr);
    // The netlink object has to be built inside the lambda, because its socket belongs to the
    // namespace of the thread that opens it.
    CallInPeer(peer, [&] {
        CRouteNetlink netlink;
        netlink.AddAddress(InterfaceIndex(kPeerIfName), parsed);
    });
}

void CTestNetwork::SetLinkUp(const std::string& hostIfName, bool up)
{
    CRouteNetlink netlink;
    netlink.SetLinkUp(InterfaceIndex(hostIfName), up);
}

void CTestNetwork::SetPeerLinkUp(int peer, bool up)
{
    CallInPeer(peer, [&] {
        CRouteNetlink netlink;
        netlink.SetLinkUp(InterfaceIndex(kPeerIfName), up);
    });
}

// A failed query counts as not running, so waiting for false on a removed interface succeeds at
// once. The state is read before the clock, so even a zero timeout checks once.
bool CTestNetwork::WaitForRunning(const std::string& hostIfName, bool running, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        struct ifreq answer;
        const bool isRunning = QueryInterface(hostIfName, SIOCGIFFLAGS, answer) &&
                               (answer.ifr_flags & IFF_RUNNING) != 0;
        if (isRunning == running)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollPeriod);
    }
}

std::string CTestNetwork::PeerIfName(int peer) const
{
    PeerAt(peer);
    return kPeerIfName;
}

std::string CTestNetwork::MacAddress(const std::string& hostIfName) const
{
    return HardwareAddressOf(hostIfName);
}

std::string CTestNetwork::PeerMacAddress(int peer) const
{
    std::string mac;
    RunOnNamespaceThread(PeerAt(peer).namespaceFd, [&] { mac = HardwareAddressOf(kPeerIfName); });
    return mac;
}

int CTestNetwork::PeerNamespaceFd(int peer) const
{
    return PeerAt(peer).namespaceFd;
}

std::vector<std::string> CTestNetwork::HostInterfaces() const
{
    return m_hostInterfaces;
}

std::thread CTestNetwork::RunInPeer(int peer, std::function<void()> work)
{
    // A bad index throws here, on the caller's thread. The lambda holds just the descriptor's
    // number, so the fixture must live until the thread has entered. An exception leaving `work`
    // ends the process, unlike in CallInPeer.
    const int namespaceFd = PeerAt(peer).namespaceFd;
    return std::thread([namespaceFd, work = std::move(work)] {
        EnterNamespaceOrDie(namespaceFd);
        work();
    });
}

CPeerThread CTestNetwork::StartInPeer(int peer, std::function<void()> work)
{
    return CPeerThread(RunInPeer(peer, std::move(work)));
}

void CTestNetwork::CallInPeer(int peer, const std::function<void()>& work)
{
    RunOnNamespaceThread(PeerAt(peer).namespaceFd, work);
}

int CTestNetwork::RunCommandInPeer(int peer, const std::vector<std::string>& argv)
{
    const pid_t pid = SpawnInNamespace(PeerAt(peer).namespaceFd, argv);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<CPeerProcess> CTestNetwork::StartProcessInPeer(int peer, const std::vector<std::string>& argv)
{
    return std::make_unique<CPeerProcess>(SpawnInNamespace(PeerAt(peer).namespaceFd, argv));
}

// Valid indexes run from 0 to m_peers.size() - 1. Peers are held by pointer, so the reference
// survives later AddPeer calls.
const CTestNetwork::Peer& CTestNetwork::PeerAt(int peer) const
{
    if (peer < 0 || static_cast<std::size_t>(peer) >= m_peers.size())
        throw std::out_of_range("no peer " + std::to_string(peer));
    return *m_peers[static_cast<std::size_t>(peer)];
}

void AssertOnlyOwnInterfaces()
{
    // Checked first because names alone prove nothing: on a host that has only lo, the loop below
    // would find nothing to object to.
    if (!InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "FATAL: network guard: this thread is not in the private test network namespace; "
                             "refusing to start anything that could send onto the host's networks\n");
        std::fflush(stderr);
        std::abort();
    }
    for (const std::string& name : VisibleInterfaces()) {
        if (!IsOwned(name)) {
            std::fprintf(stderr,
                         "FATAL: network guard: interface '%s' was not created by the test fixture; "
                         "refusing to start anything that could send onto it\n",
                         name.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
}

namespace {

constexpr const char* kPortRangeFile = "/proc/sys/net/ipv4/ip_local_port_range";

bool WritePortRange(const std::string& range)
{
    std::ofstream out(kPortRangeFile);
    out << range << "\n";
    // The stream buffers the text, so a refusal by the kernel shows only after the flush; the
    // state must not be read before it.
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

CPortRange::CPortRange(int first, int last)
{
    if (!InPrivateNetworkNamespace())
        throw std::runtime_error("CPortRange needs the private test network namespace (register the test with NETNS)");
    std::ifstream in(kPortRangeFile);
    // Kept as text and written back unchanged, so the two numbers need no parsing.
    std::getline(in, m_previous);
    if (m_previous.empty() || !WritePortRange(std::to_string(first) + " " + std::to_string(last)))
        throw std::runtime_error(std::string("cannot narrow the port range in ") + kPortRangeFile);
}

CPortRange::~CPortRange()
{
    // The file shows the setting of the calling thread's namespace, so destroy the object in the
    // namespace where it was created.
    WritePortRange(m_previous);
}

} // namespace test
} // namespace ovra
