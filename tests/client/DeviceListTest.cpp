// The "Devices" list over the real library, on the offscreen platform, for
// the kinds of device the library lists here: GigE Vision cameras (type 2) on
// the host's subnet and on another one, the same kind listed as unsupported
// (type 4) behind a GigE filter driver the library cannot use, and USB3
// Vision nodes (type 3) of a driver of another version or of none. Each row
// shows its interface, state icon and state text; a failed connect shows the
// text of its error code and clears the code. A USB3 Vision drop event takes
// the camera's displays away and searches again.
//
// The driver nodes are stand-ins in the test's private mount namespace
// (plain files: they open, and every request to them fails), and the cameras
// live in peer network namespaces.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>

#include <memory>

#include "ClientWindowFixture.h"
#include "FakeDriverNodes.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

struct SListedCamera
{
    const char* hostIf;
    const char* hostCidr;
    const char* cameraCidr;
    const char* serial;
};

class DeviceList : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        nodes = std::make_unique<test::CFakeDriverNodes>();
    }

    void TearDown() override
    {
        CClientWindowFixture::TearDown();
        nodes.reset();
    }

    void AddCamera(const SListedCamera& setup)
    {
        const int peer = network.AddPeer(setup.hostIf, setup.hostCidr, setup.cameraCidr);
        test::SSimCameraConfig config;
        config.serial = setup.serial;
        config.mac += cameras.size();
        config.stream.width = config.stream.sensorWidth = 64;
        config.stream.height = config.stream.sensorHeight = 48;
        auto camera = std::make_unique<test::CSimCamera>(config);
        const std::string address = std::string(setup.cameraCidr).substr(0, std::string(setup.cameraCidr).find('/'));
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(address); });
        ASSERT_TRUE(opened) << camera->LastError();
        cameras.push_back(std::move(camera));
    }

    // The library starts after the driver nodes are in place: it chooses its
    // GigE image engine once, at start.
    void StartWindowAndSearch(int rows)
    {
        StartWindow();
        Search(rows);
    }

    void Search(int rows)
    {
        ASSERT_TRUE(test::SearchUntilListed(*window, rows)) << "rows " << window->DeviceTree()->topLevelItemCount();
    }

    QTreeWidgetItem* Row(int column, const QString& text) const
    {
        const auto rows = window->DeviceTree()->findItems(text, Qt::MatchExactly, column);
        return rows.size() == 1 ? rows.front() : nullptr;
    }

    QAction* SetIpAction() const { return test::ActionNamed(*window, "Set Ip To Device"); }

    static QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

    // Column 0 of a row: interface text, state icon and state text.
    static ::testing::AssertionResult RowState(const QTreeWidgetItem* row, const char* interface, const char* icon,
                                               const char* tip)
    {
        if (!row)
            return ::testing::AssertionFailure() << "no such row";
        if (row->text(0) != interface)
            return ::testing::AssertionFailure() << "interface " << row->text(0).toStdString();
        if (row->toolTip(0) != tip)
            return ::testing::AssertionFailure() << "state text " << row->toolTip(0).toStdString();
        if (IconImage(row->icon(0)) != IconImage(QIcon(icon)))
            return ::testing::AssertionFailure() << "state icon is not " << icon;
        return ::testing::AssertionSuccess();
    }

    // Connects the row's device, which must fail with the given text; the
    // window reads the library's error code and so clears it.
    void ExpectConnectFails(QTreeWidgetItem* row, const char* text)
    {
        ASSERT_NE(row, nullptr);
        window->DeviceTree()->setCurrentItem(row);
        ASSERT_TRUE(window->ConnectAction()->isEnabled()) << text;
        asked.clear();
        ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
        ASSERT_EQ(asked.size(), 1u) << text;
        EXPECT_EQ(asked[0].text, text);
        EXPECT_EQ(asked[0].title, "DAVODO Zirira OpticoreClient");
        EXPECT_EQ(GetCameraAPI().GetLastError(false), 0) << text;
        EXPECT_TRUE(window->ConnectedDevices().empty()) << text;
    }

    std::unique_ptr<test::CFakeDriverNodes> nodes;
};

// Type 2: "ETH"; off the host's subnets "Not connectable" (set IP, no
// connect); on it "Disconnected", then "Connected" (no link speed: not slow).
// Before any search the empty list says how to find cameras: its viewport
// shows text, in the list's disabled text colour, on the base colour.
TEST_F(DeviceList, TheEmptyListSaysHowToFindCameras)
{
    StartWindow();
    QTreeWidget* list = window->DeviceTree();
    ASSERT_EQ(list->topLevelItemCount(), 0);
    list->resize(320, 200);
    const QImage shot = list->viewport()->grab().toImage();
    const QRgb text = list->palette().color(QPalette::Disabled, QPalette::Text).rgb();
    int textPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            textPixels += shot.pixel(x, y) == text ? 1 : 0;
    EXPECT_GT(textPixels, 50) << "no text in the empty list";
}

TEST_F(DeviceList, GigEVisionRowsFollowSubnetAndConnection)
{
    ASSERT_NO_FATAL_FAILURE(AddCamera({"vdl0", "10.79.8.1/24", "10.79.8.2/24", "simd04"}));
    ASSERT_NO_FATAL_FAILURE(AddCamera({"vdl1", "10.79.9.1/24", "10.79.10.2/24", "sime05"}));
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(2));

    QTreeWidgetItem* near = Row(2, "SIMD04");
    QTreeWidgetItem* far = Row(2, "SIME05");
    EXPECT_TRUE(RowState(near, "ETH", ":/images/Delete.svg", "Disconnected"));
    EXPECT_TRUE(RowState(far, "ETH", ":/images/Warning.svg", "Not connectable"));
    ASSERT_NE(far, nullptr);
    window->DeviceTree()->setCurrentItem(far);
    EXPECT_FALSE(window->ConnectAction()->isEnabled());
    QAction* setIp = SetIpAction();
    ASSERT_NE(setIp, nullptr);
    EXPECT_TRUE(setIp->isEnabled());

    window->DeviceTree()->setCurrentItem(near);
    ASSERT_TRUE(window->ConnectAction()->isEnabled());
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    ASSERT_EQ(window->ConnectedDevices().size(), 1u);
    EXPECT_TRUE(
        ProcessUntil([&] { return RowState(Row(2, "SIMD04"), "ETH", ":/images/Accept.svg", "Connected"); }, 5s));
    EXPECT_TRUE(asked.empty());
}

// Types 3 and 4: "USB" and "ETH", both "Unsupported device" with the warning
// icon; connecting shows the text of the driver's error code: 1 for a GigE
// filter driver of another version, 2 for a USB3 Vision driver of another
// version, 4 for no USB3 Vision driver at all.
TEST_F(DeviceList, UnsupportedDevicesAndTheirConnectErrors)
{
    nodes->CreateNode("netcamdrv"); // answers no version: not one the library can use
    nodes->CreateNode("u3v_1234_5678_0");
    nodes->SetDriverVersion("2.0.0.0");
    ASSERT_NO_FATAL_FAILURE(AddCamera({"vdl2", "10.79.11.1/24", "10.79.11.2/24", "simf06"}));
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(2));

    EXPECT_TRUE(RowState(Row(0, "ETH"), "ETH", ":/images/Warning.svg", "Unsupported device"));
    EXPECT_TRUE(RowState(Row(0, "USB"), "USB", ":/images/Warning.svg", "Unsupported device"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectConnectFails(Row(0, "ETH"), "This device uses incompatible GigE driver! (Mismatched version)"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectConnectFails(Row(0, "USB"), "This device uses incompatible USB driver! (Mismatched version)"));

    nodes->RemoveDriverModule();
    ASSERT_NO_FATAL_FAILURE(Search(2));
    EXPECT_TRUE(RowState(Row(0, "USB"), "USB", ":/images/Warning.svg", "Unsupported device"));
    ASSERT_NO_FATAL_FAILURE(ExpectConnectFails(Row(0, "USB"), "This device lacks USB3 Vision drivers!"));
}

// A USB3 Vision camera that drops its connection reaches the window as the
// library's drop event with the camera's serial number: the window logs it,
// removes that camera's displays and record, and searches again.
TEST_F(DeviceList, ADroppedUsbCameraLosesItsDisplaysAndTheListIsSearchedAgain)
{
    ASSERT_NO_FATAL_FAILURE(AddCamera({"vdl3", "10.79.12.1/24", "10.79.12.2/24", "simg07"}));
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(1));
    window->DeviceTree()->setCurrentItem(Row(2, "SIMG07"));
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    ASSERT_EQ(window->ConnectedDevices().size(), 1u);
    ASSERT_EQ(window->PreviewLayout()->count(), 1);
    const IDevice device = window->SelectedDevice();

    EventMessage message;
    message.text = window->ConnectedDevices().front()->serialNumber;
    window->OnU3VDeviceDropped(device, message);
    EXPECT_TRUE(window->ConnectedDevices().empty());
    EXPECT_EQ(window->PreviewLayout()->count(), 0);
    ASSERT_GE(window->LogTree()->topLevelItemCount(), 1);
    EXPECT_EQ(
        window->LogTree()->topLevelItem(0)->text(4),
        QString("U3V device with serial number %1 dropped connection.").arg(QString::fromStdString(message.text)));
    EXPECT_FALSE(window->SearchIdle()) << "a new search runs";
    ASSERT_TRUE(ProcessUntil([&] { return window->SearchIdle(); }, 10s));
    EXPECT_FALSE(window->DisplaysMenu()->isEnabled());
}

} // namespace
} // namespace ovra
