// The properties panel and the settings dock with a USB3 Vision camera: the
// simulated camera is plugged into the user-space kernel, the USB3 Vision
// driver logic serves "/dev/u3v<N>" in the test's own /dev, and the panels
// reach the library through the wrapper classes, as the viewer does.
#include "CCameraWorker.h"
#include "CPropertiesDlg.h"
#include "CPropertyBrowser.h"
#include "CSettingsDlg.h"

#include "FakeDriverNodes.h"
#include "NetnsFixture.h"
#include "OpticoreInterfaces.h"
#include "SystemCalls.h"
#include "U3VSimCamera.h"
#include "UsbcamdrvHost.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>

namespace ovra::test {
namespace {

class PanelsU3V : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("OPTICORE_GENICAM_ROOT_V3_0", ::ovra::test::GenicamRoot().c_str(), 0);
        AssertOnlyOwnInterfaces();
        m_nodes = std::make_unique<CFakeDriverNodes>();
        // The library takes a USB3 Vision driver of version 3 only.
        m_nodes->SetDriverVersion("3.2.0.1");
        m_kernel = std::make_unique<host::CUsbcamdrvHost>();
        m_kernel->SetNodeObserver([this](const std::string& name, bool present) {
            if (present)
                m_nodes->CreateNode(name);
            else
                m_nodes->RemoveNode(name);
        });
        SU3VSimConfig config;
        config.manufacturer = "Norvik Optics";
        config.model = "U3-Line 1";
        config.serialNumber = "SN-U3-4711";
        config.deviceVersion = "2.7.1";
        m_camera = std::make_shared<CU3VSimCamera>(config);
        // The user-defined name of the bootstrap registers, "Cam7".
        m_camera->PokeU32(0x0184, 0x376D6143u);
        ASSERT_GE(m_kernel->Plug(m_camera), 0);
        m_seam = std::make_unique<sys::CScopedSystemCalls>(m_kernel->SystemCalls());
        InitCameraAPI();
        m_apiStarted = true;
        m_api = GetCameraAPI();
        m_api.SetHeartbeatTime(3600.0);
        m_api.FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        const auto devices = m_api.GetAllDevices();
        ASSERT_EQ(devices.size(), 1u);
        m_device = devices.front();
        ASSERT_EQ(m_device.GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    }

    void TearDown() override
    {
        if (m_device.GetHandle() && m_device.IsConnected())
            m_device.Disconnect();
        m_device = IDevice();
        if (m_apiStarted)
            ExitCameraAPI(); // closes the device nodes
        m_seam.reset();
        m_kernel.reset();
    }

    // Column 0 and column 1 of every Device Info row, in order.
    static QList<QStringList> DeviceInfo(const CPropertiesDlg& panel)
    {
        QList<QStringList> rows;
        for (int i = 0; i < panel.StatTree()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = panel.StatTree()->topLevelItem(i);
            rows.append({row->text(0), row->text(1)});
        }
        return rows;
    }

    std::unique_ptr<CFakeDriverNodes> m_nodes;
    std::unique_ptr<host::CUsbcamdrvHost> m_kernel;
    std::shared_ptr<CU3VSimCamera> m_camera;
    std::unique_ptr<sys::CScopedSystemCalls> m_seam;
    bool m_apiStarted = false;
    TInterfaceBase<ICameraAPIInterface, void*> m_api;
    IDevice m_device;
};

// A USB3 Vision camera has no network data: six rows, the camera's own texts
// from its bootstrap registers, only "S/N" editable; found and connected alike.
// Every camera question of the panels answered (their answers arrive as
// events of the GUI thread).
bool Settled()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CCameraWorker::Outstanding() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST_F(PanelsU3V, DeviceInfoShowsTheSixRowsOfTheCamerasBootstrapTexts)
{
    const QList<QStringList> announced = {
        {"Manufacturer", "Norvik Optics"},
        {"Model", "U3-Line 1"},
        {"Name", "Cam7"},
        {"Version", "2.7.1"},
        {"Info", "Opticore simulated USB3 Vision camera"},
        {"S/N", "SN-U3-4711"},
    };
    CPropertiesDlg panel;
    panel.ConnectModel(m_device); // found, not connected
    ASSERT_TRUE(Settled());
    EXPECT_EQ(DeviceInfo(panel), announced);
    EXPECT_FALSE(panel.Tabs()->isTabEnabled(0));
    panel.DisconnectModel();
    EXPECT_EQ(panel.StatTree()->topLevelItemCount(), 0);

    ASSERT_TRUE(m_device.Connect());
    panel.ConnectModel(m_device);
    ASSERT_TRUE(Settled());
    const QList<QStringList> connected = DeviceInfo(panel);
    ASSERT_EQ(connected.size(), announced.size());
    for (int i = 0; i < announced.size(); ++i) {
        EXPECT_EQ(connected.at(i).at(0), announced.at(i).at(0));
        EXPECT_EQ(bool(panel.StatTree()->topLevelItem(i)->flags() & Qt::ItemIsEditable), i == announced.size() - 1)
            << i;
    }
    // The name of a connected camera is what the library reads from it now.
    EXPECT_EQ(connected.at(2).at(1), QString::fromLatin1(m_device.GetUserDefinedName().c_str()));
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(connected.at(i), announced.at(i)) << i;
    EXPECT_TRUE(panel.Tabs()->isTabEnabled(0));
    EXPECT_FALSE(panel.Browser()->properties().isEmpty());
    panel.DisconnectModel();
}

// The settings dock's "Device" tab follows the USB3 Vision camera as it
// follows a GigE Vision one: disabled while found only, the statistics tree
// once connected.
TEST_F(PanelsU3V, SettingsDockShowsTheStatisticsOfAConnectedCamera)
{
    CSettingsDlg dock;
    dock.ConnectModel(m_device);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(dock.IsDeviceTabEnabled());
    EXPECT_TRUE(dock.DeviceBrowser()->properties().isEmpty());
    dock.DisconnectModel();

    ASSERT_TRUE(m_device.Connect());
    dock.ConnectModel(m_device);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(dock.IsDeviceTabEnabled());
    EXPECT_FALSE(dock.DeviceBrowser()->properties().isEmpty());
    dock.StatisticsUpdate();
    dock.DisconnectModel();
    EXPECT_FALSE(dock.IsDeviceTabEnabled());
}

} // namespace
} // namespace ovra::test
