// The library's USB3 Vision node scan meets the driver logic in process:
// the host's node observer mirrors the driver's nodes in this process's
// private /dev, and the system-call seam routes their calls to the driver.
#include "FakeDriverNodes.h"
#include "SystemCalls.h"
#include "SystemHelpers.h"
#include "UsbcamdrvFixture.h"

namespace ovra {
namespace test {
namespace {

TEST(U3VSeam, LibraryScanFindsOpensAndLosesTheNode)
{
    CFakeDriverNodes fake;
    host::CUsbcamdrvHost host;
    host.SetNodeObserver([&fake](const std::string& name, bool present) {
        if (present)
            fake.CreateNode(name);
        else
            fake.RemoveNode(name);
    });
    fake.SetDriverVersion(host::CUsbcamdrvHost::DriverVersion());
    sys::CScopedSystemCalls seam(host.SystemCalls());

    auto camera = std::make_shared<CU3VSimCamera>(DriverTestCamera());
    const int minor = host.Plug(camera);
    ASSERT_EQ(minor, 0);
    ASSERT_TRUE(fake.HasNode("u3v0"));

    std::vector<U3VNodeRecord> nodes = ScanU3VNodes("3.X.X.X");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].path, "/dev/u3v0");
    ASSERT_TRUE(IsValidDriverHandle(nodes[0].handle));
    EXPECT_TRUE(IoctlNone(nodes[0].handle, OVRA_U3V_SETUP_CONTROL));
    _U3VManifestRecord manifest{};
    EXPECT_TRUE(IoctlReadWrite(nodes[0].handle, OVRA_U3V_MANIFEST, &manifest, sizeof(manifest)));
    EXPECT_EQ(manifest.EntryCount, 1u) << "the camera's table holds one entry";

    // held open: a second scan lists the node without a handle
    std::vector<U3VNodeRecord> again = ScanU3VNodes("3.X.X.X");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(IsValidDriverHandle(again[0].handle));

    camera->Unplug();
    ASSERT_TRUE(host.WaitUnplugged(minor, 5000));
    EXPECT_FALSE(fake.HasNode("u3v0"));
    EXPECT_FALSE(IoctlNone(nodes[0].handle, OVRA_U3V_SETUP_CONTROL));
    CloseDriverHandle(nodes[0].handle);
    EXPECT_TRUE(ScanU3VNodes("3.X.X.X").empty());
}

} // namespace
} // namespace test
} // namespace ovra
