// Driver device nodes and the USB3 Vision driver's module folder, on a fake
// /dev and /sys/module private to this process, with the nodes' open, close
// and ioctl calls served in process through the system-call table.
#include "SystemCalls.h"
#include "SystemHelpers.h"

#include "FakeDriverNodes.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ovra::U3VNodeRecord;
using ovra::test::CFakeDriverNodes;

// Stands in for the drivers behind their nodes: every node under /dev opens
// as the real file, at most one opener per USB3 Vision node (as the driver
// allows), and the ioctls of opened nodes are answered here.
class CInProcessDriver
{
public:
    // The one request Ioctl answers; with any other it sets ENOTTY.
    static constexpr unsigned long kStampRequest = 0xC0047301ul;
    static constexpr std::uint32_t kStamp = 0x5533560Au;

    // The table carries this as its context, so the object must stay at its address while the
    // table is installed.
    CInProcessDriver() : m_table{this, &Open, &Close, &Ioctl}, m_scoped(m_table) {}

    // Holds every attempt, also those that fail, while openNodes below holds only what is open
    // right now. Tests use the first to see what was tried and the second to find handles left
    // open.
    std::vector<std::string> openedPaths;
    std::vector<int> openFlags;
    std::map<int, std::string> openNodes;
    int ioctlCalls = 0;

private:
    // The table's functions are static, so the object comes back through the context pointer.
    static CInProcessDriver& Self(void* context) { return *static_cast<CInProcessDriver*>(context); }

    static int Open(void* context, const char* path, int flags)
    {
        CInProcessDriver& self = Self(context);
        // Noted before anything can fail, so a node that is busy or has vanished is in the list
        // too.
        self.openedPaths.push_back(path);
        self.openFlags.push_back(flags);
        // Compares paths and not descriptors, because a second open of the same node would get a
        // new number.
        const bool held = std::any_of(self.openNodes.begin(), self.openNodes.end(),
                                      [&](const auto& node) { return node.second == path; });
        if (held) {
            errno = EBUSY; // "Device file already open"
            return -1;
        }
        // Goes to the real table and not the installed one, which would lead back here. If it
        // fails, its errno, such as ENOENT for a vanished node, reaches the caller unchanged.
        const int fd = ovra::sys::RealSystemCalls().open(nullptr, path, flags);
        if (fd >= 0)
            self.openNodes[fd] = path;
        return fd;
    }

    static int Close(void* context, int fd)
    {
        // Erased before the real close, since the system may hand out the same number again as
        // soon as it is free.
        Self(context).openNodes.erase(fd);
        return ovra::sys::RealSystemCalls().close(nullptr, fd);
    }

    static int Ioctl(void* context, int fd, unsigned long request, void* argument)
    {
        CInProcessDriver& self = Self(context);
        // Counts refused calls too.
        ++self.ioctlCalls;
        // Only descriptors that came from Open and are not yet closed are served, so use after
        // close gives EBADF.
        if (self.openNodes.count(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        // A null argument is refused like an unknown request, before the copy below could write
        // through it.
        if (request != kStampRequest || !argument) {
            errno = ENOTTY;
            return -1;
        }
        // Writes four bytes, so the caller's buffer must have room for them.
        std::memcpy(argument, &kStamp, sizeof(kStamp));
        return 0;
    }

    // Declared before m_scoped, so the table is filled in before it is installed and still exists
    // when it is taken out again.
    ovra::sys::SystemCallTable m_table;
    ovra::sys::CScopedSystemCalls m_scoped;
};

// Takes a copy and sorts it, so the tests do not depend on the order in which a directory is read.
std::vector<U3VNodeRecord> SortedByPath(std::vector<U3VNodeRecord> nodes)
{
    std::sort(nodes.begin(), nodes.end(),
              [](const U3VNodeRecord& a, const U3VNodeRecord& b) { return a.path < b.path; });
    return nodes;
}

void CloseAll(const std::vector<U3VNodeRecord>& nodes)
{
    // Records with a handle of -1 are passed on too, as for u3v3, so CloseDriverHandle has to
    // accept them.
    for (const U3VNodeRecord& node : nodes)
        ovra::CloseDriverHandle(node.handle);
}

// Gives each test a fresh fake /dev and a driver that answers for its nodes. Members are destroyed
// in reverse order, so the driver's system calls are taken out before the fake nodes go. No module
// version is set here: each test prepares the module itself.
class DriverNodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two numbered nodes, two nodes that carry ids in their names and the filter driver's
        // node. A scan must pick the right group among them.
        for (const char* name : {"u3v0", "u3v1", "u3v_A_B_C", "u3v_1_2", "netcamdrv"})
            nodes.CreateNode(name);
        // These two fail in different ways: the vanished node gives no record, the unopenable one
        // gives a record without a handle.
        nodes.CreateVanishedNode("u3v2");
        nodes.CreateUnopenableNode("u3v3");
    }

    CFakeDriverNodes nodes;
    CInProcessDriver driver;
};

TEST_F(DriverNodes, MatchingVersionOpensNumberedNodes)
{
    nodes.SetDriverVersion("3.2.0.1");
    const std::vector<U3VNodeRecord> scanned = SortedByPath(ovra::ScanU3VNodes("3.X.X.X"));

    // u3v2 vanished (ENOENT): no record. u3v3 exists but does not open.
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned[0].path, "/dev/u3v0");
    EXPECT_EQ(scanned[1].path, "/dev/u3v1");
    EXPECT_EQ(scanned[2].path, "/dev/u3v3");
    EXPECT_TRUE(ovra::IsValidDriverHandle(scanned[0].handle));
    EXPECT_TRUE(ovra::IsValidDriverHandle(scanned[1].handle));
    EXPECT_EQ(scanned[2].handle, -1);
    for (const U3VNodeRecord& node : scanned) {
        // The status tells about the driver and not the node, so u3v3 is ready too although it has
        // no handle.
        EXPECT_EQ(node.status, ovra::kU3VNodeDriverReady) << node.path;
        EXPECT_EQ(node.vendorText, "") << node.path;
        EXPECT_EQ(node.productText, "") << node.path;
    }

    std::vector<std::string> opened = driver.openedPaths;
    std::sort(opened.begin(), opened.end());
    // Four attempts for three records: u3v2 was tried as well. The nodes with ids in their names
    // and the filter driver's node were left alone.
    EXPECT_EQ(opened, (std::vector<std::string>{"/dev/u3v0", "/dev/u3v1", "/dev/u3v2", "/dev/u3v3"}));
    for (int flags : driver.openFlags)
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);

    // The opened handle reaches the in-process driver.
    std::uint32_t record = 0;
    EXPECT_TRUE(ovra::IoctlReadWrite(scanned[0].handle, CInProcessDriver::kStampRequest, &record, sizeof(record)));
    EXPECT_EQ(record, CInProcessDriver::kStamp);
    // Without a buffer Ioctl refuses even the known request, so the call must report failure.
    EXPECT_FALSE(ovra::IoctlNone(scanned[0].handle, CInProcessDriver::kStampRequest));

    CloseAll(scanned);
    EXPECT_TRUE(driver.openNodes.empty());
}

TEST_F(DriverNodes, NodeAlreadyHeldGivesInvalidHandle)
{
    nodes.SetDriverVersion("3.2.0.1");
    const std::vector<U3VNodeRecord> first = SortedByPath(ovra::OpenU3VNodes());
    // The first scan still holds u3v0 and u3v1, so they now fail with EBUSY. Unlike a vanished
    // node, a busy one keeps its record. u3v3 fails both times.
    const std::vector<U3VNodeRecord> second = SortedByPath(ovra::OpenU3VNodes());
    ASSERT_EQ(second.size(), 3u);
    for (const U3VNodeRecord& node : second) {
        EXPECT_EQ(node.handle, -1) << node.path;
        EXPECT_EQ(node.status, ovra::kU3VNodeDriverReady) << node.path;
    }
    // The second scan got no handles, so only the first has anything to close.
    CloseAll(first);
}

TEST_F(DriverNodes, UnusableDriverListsNamedNodesWithoutOpening)
{
    struct Case
    {
        const char* what;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer.
        void (*prepare)(CFakeDriverNodes&);
        // In the table, 2 stands for a loaded module without a matching version and 4 for no
        // module at all.
        int status;
    };
    const Case cases[] = {
        {"version 2.0.0.0", [](CFakeDriverNodes& n) { n.SetDriverVersion("2.0.0.0"); }, 2},
        {"no version file", [](CFakeDriverNodes& n) { n.LoadDriverModuleWithoutVersion(); }, 2},
        {"empty version file", [](CFakeDriverNodes& n) { n.SetDriverVersionFile(""); }, 2},
        {"module not loaded", [](CFakeDriverNodes& n) { n.RemoveDriverModule(); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind. The last case removes the module a second time,
        // so removing an absent one must be allowed.
        nodes.RemoveDriverModule();
        c.prepare(nodes);
        const std::vector<U3VNodeRecord> scanned = SortedByPath(ovra::ScanU3VNodes("3.X.X.X"));
        ASSERT_EQ(scanned.size(), 2u);
        // In byte order '1' sorts before 'A', so u3v_1_2 comes first.
        EXPECT_EQ(scanned[0].path, "/dev/u3v_1_2");
        EXPECT_EQ(scanned[0].vendorText, "VID_unknown");
        EXPECT_EQ(scanned[0].productText, "PID_unknown");
        EXPECT_EQ(scanned[1].path, "/dev/u3v_A_B_C");
        // The ids come from the name: in u3v_A_B_C the first part gives the product and the second
        // the vendor.
        EXPECT_EQ(scanned[1].vendorText, "VID_B");
        EXPECT_EQ(scanned[1].productText, "PID_A");
        for (const U3VNodeRecord& node : scanned) {
            EXPECT_EQ(node.handle, -1);
            EXPECT_EQ(node.status, c.status);
        }
        // The list is not cleared between cases, so this covers all the scans so far.
        EXPECT_TRUE(driver.openedPaths.empty());
    }
}

TEST_F(DriverNodes, DriverVersionText)
{
    nodes.RemoveDriverModule();
    EXPECT_FALSE(ovra::IsU3VDriverLoaded());
    // No module gives a version of zeros, while a module with an empty version file gives an empty
    // text, as the fourth case below shows.
    EXPECT_EQ(ovra::GetU3VDriverVersion(), "0.0.0.0");

    struct Case
    {
        std::string contents;
        std::string version;
    };
    // Only the first line counts, without its line ending, whether \n or \r\n. A text of 100000
    // characters is cut to 256.
    const Case cases[] = {
        {"3.2.0.1\n", "3.2.0.1"},
        {"3.2.0.1", "3.2.0.1"},
        {"3.1.0.2\r\nsecond line\n", "3.1.0.2"},
        {"", ""},
        {std::string(100000, '7'), std::string(256, '7')}, // bounded, not a version
    };
    for (const Case& c : cases) {
        nodes.SetDriverVersionFile(c.contents);
        EXPECT_TRUE(ovra::IsU3VDriverLoaded());
        EXPECT_EQ(ovra::GetU3VDriverVersion(), c.version);
    }
}

TEST_F(DriverNodes, FilterDriverNode)
{
    const ovra::DriverHandle handle = ovra::OpenFilterDriver();
    ASSERT_TRUE(ovra::IsValidDriverHandle(handle));
    // An ASSERT, because the next line reads openFlags[0] and needs at least one entry. It also
    // shows that no other node was opened on the way.
    ASSERT_EQ(driver.openedPaths, std::vector<std::string>{"/dev/netcamdrv"});
    EXPECT_EQ(driver.openFlags[0] & O_ACCMODE, O_RDWR);
    ovra::CloseDriverHandle(handle);
    EXPECT_TRUE(driver.openNodes.empty());

    nodes.RemoveNode("netcamdrv");
    // With the node gone, opening gives the invalid handle and does not throw.
    EXPECT_EQ(ovra::OpenFilterDriver(), -1);
}

// Uses the fake nodes without the in-process driver, so open, write and close here are the real
// calls.
TEST(FakeDriverNodes, StandardNodesAndCleanUp)
{
    {
        CFakeDriverNodes nodes;
        nodes.CreateNode("u3v0");
        EXPECT_TRUE(nodes.HasNode("u3v0"));
        EXPECT_TRUE(nodes.HasNode("null"));
        // Opens and writes for real, which shows that the standard nodes in the fake /dev work and
        // are not just names.
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "x", 1), 1);
        close(fd);
        // A name that leads out of the folder is refused, so the fixture cannot create files
        // elsewhere.
        EXPECT_THROW(nodes.CreateNode("../escape"), std::invalid_argument);
        EXPECT_FALSE(ovra::IsU3VDriverLoaded()) << "a fresh /sys/module holds no driver";
    }
    // The real /dev is back once the fixture is gone.
    EXPECT_FALSE(ovra::IsDirectory("/dev/u3v0"));
    // IsDirectory is false for a plain file too, so it takes access to show that the node is gone.
    EXPECT_EQ(access("/dev/u3v0", F_OK), -1);
}

} // namespace
