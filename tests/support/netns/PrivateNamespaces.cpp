/*
 * Moves the process into fresh mount and, on request, network namespaces before GoogleTest runs,
 * and remembers their inode numbers. The two query functions later compare those numbers with the
 * calling thread's current namespaces, so the answer belongs to a thread, not to the process.
 * Missing privilege turns into skipped tests, while a set-up that breaks half-way ends the run
 * with exit code 1.
 */
#include "PrivateNamespaces.h"

#include "HangWatchdog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {
namespace test {
namespace {

// Inode numbers of the namespaces we created; 0 while none.
std::atomic<ino_t> g_networkNamespace{0};
std::atomic<ino_t> g_mountNamespace{0};

// Returns 0 when the path cannot be read, the same value that stands for "none" in the globals.
ino_t NamespaceInode(const char* path)
{
    struct stat status = {};
    if (::stat(path, &status) != 0)
        return 0;
    return status.st_ino;
}

std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool BringLoopbackUp(std::string& why)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = SystemError("socket for lo");
        return false;
    }
    struct ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        // The current flags were read first, so setting IFF_UP keeps the others as they are.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The message is built before close(), which could change errno.
    if (!ok)
        why = SystemError("bringing lo up");
    ::close(fd);
    return ok;
}

// A skip in a global environment's SetUp makes GoogleTest skip the tests themselves; it owns and
// deletes the registered object.
class CSkipEverything : public ::testing::Environment
{
public:
    explicit CSkipEverything(std::string reason) : m_reason(std::move(reason)) {}
    void SetUp() override { GTEST_SKIP() << m_reason; }

private:
    std::string m_reason;
};

} // namespace

NamespaceSetup EnterPrivateNamespaces(bool network, std::string& why)
{
    const int flags = CLONE_NEWNS | (network ? CLONE_NEWNET : 0);
    if (::unshare(flags) != 0) {
        // Taken before the message is built, since the string work could change errno.
        const bool denied = errno == EPERM || errno == EACCES;
        why = SystemError("unshare of private namespaces") + (denied ? " (needs root or CAP_SYS_ADMIN)" : "");
        return denied ? NamespaceSetup::kNotPermitted : NamespaceSetup::kFailed;
    }
    // Nothing mounted from here on may reach the host's mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = SystemError("making mounts private");
        return NamespaceSetup::kFailed;
    }
    g_mountNamespace = NamespaceInode("/proc/thread-self/ns/mnt");
    if (!network)
        return NamespaceSetup::kEntered;

    // A sysfs mounted from inside the new network namespace lists its
    // interfaces under /sys/class/net; the inherited one lists the host's.
    if (::mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        why = SystemError("mounting a private sysfs");
        return NamespaceSetup::kFailed;
    }
    if (!BringLoopbackUp(why))
        return NamespaceSetup::kFailed;
    // Recorded last, so InPrivateNetworkNamespace() stays false if a step above failed.
    g_networkNamespace = NamespaceInode("/proc/thread-self/ns/net");
    return NamespaceSetup::kEntered;
}

// A thread that entered a peer namespace gets false here, as its inode differs from the recorded
// one. The test for 0 matters when nothing was entered and the current inode cannot be read: 0 ==
// 0 would otherwise count as a match.
bool InPrivateNetworkNamespace()
{
    const ino_t own = g_networkNamespace.load();
    const ino_t current = NamespaceInode("/proc/thread-self/ns/net");
    const ino_t init = NamespaceInode("/proc/1/ns/net");
    return own != 0 && current == own && current != init;
}

bool InPrivateMountNamespace()
{
    const ino_t own = g_mountNamespace.load();
    const ino_t current = NamespaceInode("/proc/thread-self/ns/mnt");
    const ino_t init = NamespaceInode("/proc/1/ns/mnt");
    return own != 0 && current == own && current != init;
}

int RunTestsInPrivateNamespaces(int argc, char** argv, bool network)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    std::string why;
    switch (EnterPrivateNamespaces(network, why)) {
    case NamespaceSetup::kEntered: break;
    case NamespaceSetup::kNotPermitted:
        // The marker is what test drivers (ctest) look for to report skips.
        std::printf("[  SKIPPED ] every test: %s\n", why.c_str());
        std::fflush(stdout);
        ::testing::AddGlobalTestEnvironment(new CSkipEverything(why));
        break;
    case NamespaceSetup::kFailed:
        std::fprintf(stderr, "Cannot set up the private test namespaces: %s\n", why.c_str());
        return 1;
    }
    // Installed after the switch, so nothing it may start runs before the process has entered its
    // namespaces.
    InstallHangWatchdog();
    return RUN_ALL_TESTS();
}

} // namespace test
} // namespace ovra
