#pragma once
// The whole window over the real library, for tests that start it
// themselves once their simulated cameras (and driver stand-ins) are in
// place: the window, its asked questions, and the library's start and stop
// in the one order every such test needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QProcess>

#include <chrono>
#include <memory>
#include <vector>

#include "CAsk.h"
#include "CCameraWorker.h"
#include "COpticoreClient.h"
#include "CPropertiesDlg.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"
#include "SimCamera.h"
#include "XvfbServer.h"
#include "CopyToQImage.h"

namespace ovra::test {

// A simulated camera at `address` in a peer namespace of its own, reached
// over hostIf (hostCidr on the test's side); null when it did not open.
inline std::unique_ptr<CSimCamera> OpenSimCamera(CTestNetwork& network, const char* hostIf, const std::string& hostCidr,
                                                 const std::string& address, const SSimCameraConfig& config)
{
    const int peer = network.AddPeer(hostIf, hostCidr, address + "/24");
    auto camera = std::make_unique<CSimCamera>(config);
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera->Open(address); });
    EXPECT_TRUE(opened) << camera->LastError();
    return opened ? std::move(camera) : nullptr;
}

// A private Xvfb screen for this test program's application, which is made
// on it; the display is empty when Xvfb did not start.
inline std::unique_ptr<CXvfbServer> StartXvfbScreen(const std::string& screen = "1680x1050x24")
{
    auto xvfb = std::make_unique<CXvfbServer>(screen);
    if (xvfb->Display().empty())
        return xvfb;
    setenv("DISPLAY", xvfb->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestApp();
    return xvfb;
}

// The screen, the scale and the fonts are the application's from its start,
// and the application lives as long as the process: a case that needs its
// own and follows another in one process (a filter that selects several)
// runs in a process of its own, whose result is its result. It then shows as
// skipped here, having passed there. Call from SetUp, and return.
inline void RunThisCaseInAProcessOfItsOwn()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filter});
    // The test's own time-out ends a child that hangs.
    const bool ended = child.waitForFinished(-1);
    ASSERT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << filter.toStdString() << " failed in a process of its own (status " << child.exitCode() << ")";
    GTEST_SKIP() << "passed in a process of its own (this process's screen, scale and fonts are another case's)";
}

// The look main() gives the program: its font and style.
inline void UseTheProgramsLook()
{
    QApplication::setFont(QFont("Arial", 10, QFont::Normal, false));
    if (!QApplication::setStyle("plastique"))
        QApplication::setStyle("Fusion");
    qApp->setStyleSheet("QStatusBar::item { border: 0px solid black }");
}

// The window's action with that text, or null.
inline QAction* ActionNamed(const QWidget& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Triggers a connect or disconnect action and runs the event loop until
// the window has taken the result (false at the deadline).
inline bool TriggerAndWait(COpticoreClientBase& window, QAction* action)
{
    action->trigger();
    if (!ProcessUntil([&] { return !window.DeviceJobRunning(); }, std::chrono::seconds(60)))
        return false;
    QCoreApplication::processEvents(); // what waited for the result
    return true;
}

// Finds cameras as a user does when one is missing: searches again until
// the window lists `count` rows (false at the deadline). On a busy machine a
// camera's answer may be taken in only after a search pass has ended, so one
// pass may list fewer cameras than are there.
inline bool SearchUntilListed(COpticoreClientBase& window, int count,
                              std::chrono::milliseconds deadline = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        window.OnFindAnyDevices();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!ProcessUntil([&] { return window.SearchIdle(); }, left))
            return false;
        if (window.DeviceTree()->topLevelItemCount() == count)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
}

// The window's log, for a failure's description: why a connect failed.
inline std::string LogOf(const COpticoreClientBase& window)
{
    std::string text = "\n  the window's log:";
    for (const EventMessage& message : window.LogMessages())
        text += "\n    " + message.text;
    return text;
}

// Connects the window's selected camera and starts its stream, as the
// feature browser's start does.
inline void ConnectAndStartSelected(COpticoreClient& window)
{
    ASSERT_TRUE(TriggerAndWait(window, window.ConnectAction()));
    // As a user waits for the panels to take the new camera (the feature
    // panel asks the camera whether it acquires).
    ASSERT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, std::chrono::seconds(30)));
    const IDevice device = window.SelectedDevice();
    ASSERT_TRUE(device.IsConnected()) << LogOf(window);
    ASSERT_TRUE(device.SetIntegerNodeValue("TLParamsLocked", 1));
    ASSERT_TRUE(device.CommandNodeExecute("AcquisitionStart"));
    CPropertiesDlgBase::SetRunning(device, true);
    emit window.PropertiesDlg()->Start();
}

class CClientWindowFixture : public ::testing::Test
{
protected:
    // The window goes before the library stops, the cameras after it.
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        if (started) {
            ExitImageProcAPI();
            ExitCameraAPI();
        }
        cameras.clear();
    }

    // Starts the library and shows the window; the window's questions are
    // kept in `asked` instead of being shown.
    void StartWindow()
    {
        AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        started = true;
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request); });
        window = std::make_unique<COpticoreClient>();
        window->show();
        asked.clear();
    }

    // A camera of 64 x 48 pixels at subnet.2, reached over hostIf.
    void AddSmallCamera(const char* serial, const char* hostIf, const std::string& subnet,
                        uint32_t pixelFormat = ovra::pixel::Mono8)
    {
        SSimCameraConfig config;
        config.serial = serial;
        config.stream.pixelFormat = pixelFormat;
        config.stream.width = config.stream.sensorWidth = 64;
        config.stream.height = config.stream.sensorHeight = 48;
        auto camera = OpenSimCamera(network, hostIf, subnet + ".1/24", subnet + ".2", config);
        ASSERT_NE(camera, nullptr);
        cameras.push_back(std::move(camera));
    }

    CTestNetwork network;
    std::vector<std::unique_ptr<CSimCamera>> cameras;
    std::unique_ptr<COpticoreClient> window;
    std::vector<SAskRequest> asked;
    bool started = false;
};

} // namespace ovra::test
