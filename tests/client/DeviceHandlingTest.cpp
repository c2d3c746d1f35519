// Connect and disconnect as the window runs them, over the real library and
// a simulated camera in the test's namespace (offscreen): each returns to the
// event loop at once, without running any event of the window's thread (no
// event loop of its own), and finishes later on that thread; a disconnect
// clicked while the connect runs follows it; a window closed while a connect
// runs lets the camera go and takes no result after it has gone; no camera's
// worker outlives the window.
#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

#include "CCameraWorker.h"
#include "ClientWindowFixture.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

class DeviceHandling : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_NO_FATAL_FAILURE(AddSmallCamera("HANDLE1", "vdh0", "10.84.8"));
        StartWindow();
        ASSERT_TRUE(test::SearchUntilListed(*window, 1));
        window->DeviceTree()->setCurrentItem(window->DeviceTree()->topLevelItem(0));
        ASSERT_TRUE(window->ConnectAction()->isEnabled());
    }

    bool WaitDone()
    {
        return ProcessUntil([&] { return !window->DeviceJobRunning(); }, 60s);
    }
};

TEST_F(DeviceHandling, ConnectAndDisconnectReturnAtOnceAndFinishLater)
{
    const IDevice device = window->SelectedDevice();
    bool ended = false;
    QObject::connect(window.get(), &COpticoreClientBase::DeviceHandlingDone, [&] { ended = true; });

    QAction* setIp = test::ActionNamed(*window, "Set Ip To Device");
    ASSERT_NE(setIp, nullptr);
    EXPECT_TRUE(setIp->isEnabled());
    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    window->ConnectAction()->trigger();
    EXPECT_FALSE(eventRan) << "an event ran inside the connect";
    EXPECT_TRUE(window->DeviceJobRunning());
    EXPECT_TRUE(window->ConnectedDevices().empty()) << "the result is taken later";
    // The window shows that it is busy: nothing that would call the camera
    // or change the list is on.
    EXPECT_FALSE(window->ConnectAction()->isEnabled());
    EXPECT_FALSE(setIp->isEnabled());
    EXPECT_FALSE(test::ActionNamed(*window, "Find Devices")->isEnabled());
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(device.IsConnected());
    ASSERT_EQ(window->ConnectedDevices().size(), 1u);
    ASSERT_TRUE(ProcessUntil([&] { return window->DisconnectAction()->isEnabled(); }, 10s));
    const QString baseTitle = "DAVODO Zirira OpticoreClient";
    EXPECT_TRUE(window->windowTitle().startsWith(baseTitle + " - ")) << window->windowTitle().toStdString();

    eventRan = false;
    ended = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    window->DisconnectAction()->trigger();
    EXPECT_FALSE(eventRan) << "an event ran inside the disconnect";
    EXPECT_TRUE(window->DeviceJobRunning());
    EXPECT_FALSE(window->DisconnectAction()->isEnabled());
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(device.IsConnected());
    EXPECT_TRUE(window->ConnectedDevices().empty());
    EXPECT_TRUE(cameras[0]->WaitForControlChannel(false, 10s));
    EXPECT_TRUE(ProcessUntil([&] { return window->ConnectAction()->isEnabled(); }, 10s));
    // The title names a camera only while it is connected.
    EXPECT_EQ(window->windowTitle(), baseTitle);
    EXPECT_TRUE(asked.empty());
}

// The disconnect comes while the connect is still under way: it waits for
// the connect, then the camera is disconnected and its displays are gone.
TEST_F(DeviceHandling, ADisconnectClickedDuringTheConnectFollowsIt)
{
    const IDevice device = window->SelectedDevice();
    window->ConnectAction()->trigger();
    ASSERT_TRUE(window->DeviceJobRunning());
    window->DisconnectAction()->trigger();
    // Both results are in once no job runs and nothing waits any more.
    ASSERT_TRUE(ProcessUntil([&] { return !window->DeviceJobRunning() && window->ConnectAction()->isEnabled(); }, 60s));
    EXPECT_FALSE(device.IsConnected());
    EXPECT_TRUE(window->ConnectedDevices().empty());
    EXPECT_EQ(window->PreviewLayout()->count(), 0);
    EXPECT_FALSE(window->DisconnectAction()->isEnabled());
    EXPECT_TRUE(cameras[0]->WaitForControlChannel(false, 10s));
    EXPECT_TRUE(asked.empty());
}

// The window goes while its connect holds the camera: the window waits for
// the connect's thread, lets the camera go, and the connect's result,
// handed to this thread, is dropped.
TEST_F(DeviceHandling, ClosingTheWindowDuringAConnectLetsTheCameraGo)
{
    window->ConnectAction()->trigger();
    ASSERT_TRUE(window->DeviceJobRunning());
    // No event of this thread runs until the window is gone: the claim is
    // made, the result cannot have been taken.
    ASSERT_TRUE(cameras[0]->WaitForControlChannel(true, 20s));
    window.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cameras[0]->WaitForControlChannel(false, 10s)) << "the camera is still held";
}

// The window goes with a camera connected: no camera's worker outlives it
// (each is joined before the cameras are let go and the library stops).
TEST_F(DeviceHandling, NoCamerasWorkerOutlivesTheWindow)
{
    const IDevice device = window->SelectedDevice();
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    ASSERT_TRUE(device.IsConnected());
    bool answered = false;
    PostToCamera(
        device, window.get(), [] {}, [&] { answered = true; });
    ASSERT_TRUE(ProcessUntil([&] { return answered; }, 10s));
    window.reset();
    EXPECT_TRUE(CCameraWorker::EndAll().empty()) << "a camera's worker outlived the window";
    EXPECT_TRUE(cameras[0]->WaitForControlChannel(false, 10s));
}

} // namespace
} // namespace ovra
