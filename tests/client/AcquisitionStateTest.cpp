// Whether a camera acquires, as the window shows it, over the real library
// and a simulated camera in the test's namespace (offscreen): the unattended
// run starts the camera and every view follows (the panel's Start and Stop,
// the Control menu's, the data rate); so does each other path that stops and
// starts it.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "CAcquisitionState.h"
#include "CDemoRun.h"
#include "CFirmwareUpdateDlg.h"
#include "ClientWindowFixture.h"
#include "panels/Panels.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

class AcquisitionState : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_NO_FATAL_FAILURE(AddSmallCamera("STATE1", "vas0", "10.85.0"));
        StartWindow();
    }

    // The run script's run, without an end: searches, connects and starts
    // the camera (with its preview and floating display unless single).
    void StartDemoRun(bool single = true)
    {
        QStringList arguments{"OpticoreClient", "--demo", "0"};
        if (single)
            arguments << "--single-view";
        CDemoRun* demo = CDemoRun::FromArguments(arguments, window.get());
        ASSERT_NE(demo, nullptr);
        // The run's own few searches may all miss a camera on a busy
        // machine: it is listed first, as a user would search again.
        ASSERT_TRUE(test::SearchUntilListed(*window, 1));
        demo->Start();
        ASSERT_TRUE(ProcessUntil(
            [&] { return window->SelectedDevice().IsConnected() && !window->ConnectedDevices().empty(); }, 30s));
        ASSERT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, 30s));
    }

    // Start and Stop as each view shows them agree with `running`.
    bool Shows(bool running) const
    {
        CPropertiesDlg* panel = window->PropertiesDlg();
        return panel->StartButton()->isEnabled() == !running && panel->StopButton()->isEnabled() == running &&
               window->StartAcquisitionAction()->isEnabled() == !running &&
               window->StopAcquisitionAction()->isEnabled() == running &&
               CAcquisitionState::Instance().IsRunning(window->SelectedDevice()) == running;
    }

    // The status bar's data rate once the display loop has measured one.
    bool DataRateAboveZero() const
    {
        const CImageProcessingDlgBase* dock = window->CurrentImageProcessingDlg();
        const QString text = dock ? dock->GetStatusText() : QString();
        const int at = text.indexOf("Data Transfer Rate: ");
        return dock && dock->PayloadSize() > 0 && at >= 0 && text.mid(at + 20).section(' ', 0, 0).toDouble() > 0.0;
    }

    void ExpectShown(bool running, const char* after)
    {
        EXPECT_TRUE(ProcessUntil([&] { return Shows(running); }, 20s))
            << after << ": panel Start " << window->PropertiesDlg()->StartButton()->isEnabled() << ", Stop "
            << window->PropertiesDlg()->StopButton()->isEnabled() << ", menu Start "
            << window->StartAcquisitionAction()->isEnabled() << ", Stop "
            << window->StopAcquisitionAction()->isEnabled();
    }
};

TEST_F(AcquisitionState, TheUnattendedRunShowsItsStreamingCameraAsStartedWithItsDataRate)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoRun());
    ExpectShown(true, "the run's start");
    EXPECT_TRUE(ProcessUntil([&] { return DataRateAboveZero(); }, 20s))
        << window->CurrentImageProcessingDlg()->GetStatusText().toStdString();
}

// Each path stops the streaming camera and starts it again; every view
// follows each change, and the data rate comes back.
TEST_F(AcquisitionState, EveryPathThatStopsOrStartsTheCameraIsShownByEveryView)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoRun());
    ExpectShown(true, "the run's start");
    CPropertiesDlg* panel = window->PropertiesDlg();
    CAsk::SetAnswer(true);
    const struct
    {
        const char* name;
        std::function<void()> stop, start;
    } paths[] = {
        {"panel", [&] { panel->StopButton()->click(); }, [&] { panel->StartButton()->click(); }},
        {"menu", [&] { window->StopAcquisitionAction()->trigger(); },
         [&] { window->StartAcquisitionAction()->trigger(); }},
        {"firmware update",
         [&] {
             CFirmwareUpdateDlg dialog(window.get());
             QTimer::singleShot(0, &dialog, &QDialog::reject);
             window->OnFwUpdateDeviceClient(dialog);
         },
         [&] { window->StartAcquisitionAction()->trigger(); }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        path.stop();
        ExpectShown(false, "the stop");
        path.start();
        ExpectShown(true, "the start");
        EXPECT_TRUE(ProcessUntil([&] { return DataRateAboveZero(); }, 20s));
    }
    EXPECT_FALSE(asked.empty()) << "the firmware update asked before it stopped the stream";
}

// The camera that is lost stops: Start and Stop are off and the record says
// it does not acquire.
TEST_F(AcquisitionState, ALostCameraIsShownStopped)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoRun());
    ExpectShown(true, "the run's start");
    const IDevice device = window->SelectedDevice();
    cameras.front()->Close();
    ASSERT_TRUE(ProcessUntil([&] { return !device.IsConnected(); }, 30s));
    EXPECT_TRUE(ProcessUntil(
        [&] {
            return !window->StartAcquisitionAction()->isEnabled() && !window->StopAcquisitionAction()->isEnabled() &&
                   !CAcquisitionState::Instance().IsRunning(device);
        },
        20s));
    EXPECT_EQ(CAcquisitionState::Instance().Records(), 0u) << "the lost camera's record stays";
}

// Record works only with a camera connected, and a recording ends with its
// camera: nothing stays marked as recording once the camera is lost.
TEST_F(AcquisitionState, RecordingNeedsAConnectedCameraAndEndsWhenItIsLost)
{
    QAction* record = test::ActionNamed(*window, "&Start recording");
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isEnabled()) << "no camera connected: nothing to record";

    ASSERT_NO_FATAL_FAILURE(StartDemoRun());
    ExpectShown(true, "the run's start");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    window->OnRecordPathChange(folder.path());
    ASSERT_TRUE(ProcessUntil([&] { return record->isEnabled(); }, 10s));
    record->trigger();
    ASSERT_TRUE(record->isChecked());
    ASSERT_TRUE(ProcessUntil([&] { return window->StatusLabel()->FullText().contains("RECORDING"); }, 20s))
        << window->StatusLabel()->FullText().toStdString();

    const IDevice device = window->SelectedDevice();
    cameras.front()->Close();
    ASSERT_TRUE(ProcessUntil([&] { return !device.IsConnected(); }, 30s));
    EXPECT_TRUE(ProcessUntil(
        [&] {
            return !record->isChecked() && !record->isEnabled() &&
                   !window->StatusLabel()->FullText().contains("RECORDING");
        },
        20s))
        << "checked " << record->isChecked() << ", enabled " << record->isEnabled() << ", status "
        << window->StatusLabel()->FullText().toStdString();
    window->RecordWriter()->WaitIdle();
}

// The record of a camera goes with its session: after a disconnect the
// state keeps nothing of it.
TEST_F(AcquisitionState, TheRecordGoesWhenTheSessionEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoRun());
    ExpectShown(true, "the run's start");
    EXPECT_EQ(CAcquisitionState::Instance().Records(), 1u);
    const IDevice device = window->SelectedDevice();
    window->DisconnectAction()->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return !device.IsConnected() && !window->DeviceJobRunning(); }, 30s));
    EXPECT_TRUE(ProcessUntil([] { return CAcquisitionState::Instance().Records() == 0; }, 20s))
        << CAcquisitionState::Instance().Records() << " records after the disconnect";
}

// The run's floating display opens over neither the window nor its central
// image view: beside the window, or, where the screen has no room beside
// it, over what the image view leaves free, on the screen.
TEST_F(AcquisitionState, TheRunsFloatingDisplayCoversNeitherTheWindowNorItsImage)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoRun(false));
    QDockWidget* floating = window->ConnectedDevices().front()->floatingDock;
    ASSERT_TRUE(ProcessUntil([&] { return floating->isVisible(); }, 20s));
    // The platform reports the moved window's place as an event of its own.
    QRect shown, image;
    const auto offTheImage = [&] {
        shown = floating->frameGeometry();
        const QWidget* view = window->centralWidget();
        image = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
        return window->screen()->availableGeometry().contains(shown) &&
               (!shown.intersects(window->frameGeometry()) || !shown.intersects(image));
    };
    EXPECT_TRUE(ProcessUntil(offTheImage, 10s))
        << "floating display at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
        << "; window " << window->frameGeometry().width() << "x" << window->frameGeometry().height() << "+"
        << window->frameGeometry().x() << "+" << window->frameGeometry().y() << ", image view " << image.x() << ","
        << image.y() << " " << image.width() << "x" << image.height();
}

// The run script's session, with a camera whose images no BMP file holds.
class RunScriptSession : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_NO_FATAL_FAILURE(AddSmallCamera("DEEP1", "vas1", "10.85.1", pixel::Mono16));
        StartWindow();
    }

    // Runs the script's start until every camera found has been tried and
    // the camera's images are shown, then clicks Record with BMP files.
    void StartRunAndRecord(const char* seconds)
    {
        CDemoRun* demo = CDemoRun::FromArguments({"OpticoreClient", "--demo", seconds, "--single-view"}, window.get());
        ASSERT_NE(demo, nullptr);
        ASSERT_TRUE(test::SearchUntilListed(*window, 1)); // as in StartDemoRun
        demo->Start();
        ASSERT_TRUE(ProcessUntil([&] { return demo->Started() && CCameraWorker::Outstanding() == 0; }, 60s));
        ASSERT_TRUE(window->SelectedDevice().IsConnected()) << test::LogOf(*window);
        ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->HasImage(); }, 30s));
        QAction* record = test::ActionNamed(*window, "&Start recording");
        ASSERT_NE(record, nullptr);
        window->OnRecordFormatChange(0);
        asked.clear();
        record->trigger();
        EXPECT_FALSE(record->isChecked());
    }
};

// Without an end the session is the user's once the run has started the
// camera: a recording it refuses says why on screen, not only in the log.
TEST_F(RunScriptSession, OnceItsStartIsDoneARefusedRecordingIsToldToTheUser)
{
    ASSERT_NO_FATAL_FAILURE(StartRunAndRecord("0"));
    ASSERT_EQ(asked.size(), 1u) << test::LogOf(*window);
    EXPECT_TRUE(asked.front().text.startsWith("The recording was not started.")) << asked.front().text.toStdString();
}

// A timed run has nobody to answer a box to its end: the refusal goes to
// the log.
TEST_F(RunScriptSession, ATimedRunStaysUnattendedToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartRunAndRecord("600"));
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
    bool logged = false;
    for (const EventMessage& message : window->LogMessages())
        logged = logged || message.text.find("The recording was not started.") != std::string::npos;
    EXPECT_TRUE(logged) << test::LogOf(*window);
}

} // namespace
} // namespace ovra
