// The whole viewer against the real library and three simulated cameras,
// each in a peer namespace of its own, on a private Xvfb screen of 1680 x
// 1050: it finds them, connects two, shows their live pixels (a Mono12 camera
// through the 16-bit path), two previews, zoom and pan, the frame rates, and
// keeps the displays of a camera that falls silent, frozen and marked lost; the third camera's
// BayerGR12Packed frames reach the display through the 16-bit path as well.
// Screenshots of each state go to the build tree's artefacts/client folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QWindow>
#include <QTest>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>

#include "ClientTestPaths.h"
#include "CAsk.h"
#include "CCameraWorker.h"
#include "ClientWindowFixture.h"
#include "GvspImage.h"
#include "CopyToQImage.h"
#include "panels/Panels.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

struct SCameraSetup
{
    const char* hostIf;
    const char* hostCidr;
    const char* address;
    const char* serial;
    uint32_t width, height, pixelFormat;
    double frameRate;
};

// Mono8 at 640 x 480, a tall Mono12 camera (16-bit containers, shown
// through "changebitdepth"), whose floating display is fitted to a third of
// the screen's height, and a BayerGR12Packed camera (shown through
// "changebitdepth" too).
const SCameraSetup kCameras[] = {
    {"vcl0", "10.79.0.1/24", "10.79.0.2", "sima01", 640, 480, pixel::Mono8, 30.0},
    {"vcl1", "10.79.1.1/24", "10.79.1.2", "simb02", 1024, 2048, pixel::Mono12, 10.0},
    {"vcl2", "10.79.2.1/24", "10.79.2.2", "simc03", 320, 240, pixel::BayerGR12Packed, 15.0},
};
constexpr int kCameraCount = int(sizeof(kCameras) / sizeof(kCameras[0]));

// What the window shows of a frame in a format it converts first: the
// camera's bytes through the library's "changebitdepth" to 16 bits, then the
// display's own copy into a QImage.
QImage ShownThroughSixteenBits(const test::SImageGeometry& geometry, uint16_t block)
{
    auto api = GetImageProcAPI();
    Bitmap packed, wide;
    api.CreateBitmap(&packed);
    api.CreateBitmap(&wide);
    QImage image;
    const auto bytes = test::ExpectedImage(geometry, block);
    if (packed.Resize(geometry.pixelFormat, geometry.width, geometry.height, 0, 0) &&
        packed.GetRawDataSize() == bytes.size()) {
        std::memcpy(packed.GetRawData(0), bytes.data(), bytes.size());
        Algorithm changeBitDepth = api.GetAlgorithmByName("changebitdepth");
        ParamSet params;
        changeBitDepth.CreateParams(&params);
        params.SetIntegerNodeValue("BitDepth", 16);
        if (api.ExecuteAlgorithm(changeBitDepth, packed, wide, params, TInterfaceBase<IResultsInterface, void*>()))
            CopyToQImage(image, wide);
        changeBitDepth.DestroyParams(params);
    }
    api.DestroyBitmap(wide);
    api.DestroyBitmap(packed);
    return image;
}

// The three cameras in their namespaces, the screen, the library and the
// window (CClientWindowFixture: the window's questions are kept in `asked`).
class WindowScenario : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        artefacts = test::ClientArtefactsFolder();
        QDir().mkpath(artefacts);
        for (const auto& setup : kCameras) {
            test::SSimCameraConfig config;
            config.serial = setup.serial;
            config.mac += cameras.size();   // the library keys devices by MAC
            config.userName = "<b>cam</b>"; // camera texts are never markup
            config.stream.sensorWidth = config.stream.width = setup.width;
            config.stream.sensorHeight = config.stream.height = setup.height;
            config.stream.pixelFormat = setup.pixelFormat;
            config.stream.frameRateHz = float(setup.frameRate);
            auto camera = test::OpenSimCamera(network, setup.hostIf, setup.hostCidr, setup.address, config);
            ASSERT_NE(camera, nullptr);
            camera->SetStreamFrameRate(setup.frameRate);
            cameras.push_back(std::move(camera));
        }
        xvfb = test::StartXvfbScreen();
        ASSERT_FALSE(xvfb->Display().empty()) << "Xvfb did not start";
        StartWindow();
    }

    // A search lists all three cameras.
    void FindAll()
    {
        ASSERT_TRUE(test::SearchUntilListed(*window, kCameraCount))
            << "rows " << window->DeviceTree()->topLevelItemCount() << ", idle " << window->SearchIdle() << ", listed "
            << GetCameraAPI().GetAllDevices().size();
    }

    // Finds the cameras, connects and starts each of `serials` in turn (the
    // last one ends up selected) and waits for each one's preview image.
    void FindAndStream(std::initializer_list<const char*> serials)
    {
        ASSERT_NO_FATAL_FAILURE(FindAll());
        window->PreviewDock()->show();
        for (const char* serial : serials)
            ASSERT_NO_FATAL_FAILURE(ConnectAndStart(serial));
        for (const char* serial : serials) {
            auto* record = RecordOf(serial);
            ASSERT_NE(record, nullptr) << serial;
            ASSERT_TRUE(ProcessUntil([&] { return record->previewBox->HasImage(); }, 10s)) << serial;
        }
        ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->HasImage(); }, 10s));
    }

    void Shot(const char* name) { window->grab().save(artefacts + "/" + name + ".png"); }

    QTreeWidgetItem* RowOf(const char* serial) const
    {
        const auto rows = window->DeviceTree()->findItems(QString(serial).toUpper(), Qt::MatchExactly, 2);
        return rows.size() == 1 ? rows.front() : nullptr;
    }

    // Selects the camera's row, connects it and starts its stream.
    void ConnectAndStart(const char* serial)
    {
        QTreeWidgetItem* row = RowOf(serial);
        ASSERT_NE(row, nullptr) << serial;
        window->DeviceTree()->setCurrentItem(row);
        ASSERT_TRUE(window->ConnectAction()->isEnabled());
        ASSERT_NO_FATAL_FAILURE(test::ConnectAndStartSelected(*window));
    }

    COpticoreClientBase::ConnectedDevice* RecordOf(const char* serial) const
    {
        for (auto* record : window->ConnectedDevices())
            if (record->serialNumber == serial)
                return record;
        return nullptr;
    }

    // The central image, frozen (display off), must be one frame of the
    // camera: pixel (x, y) is the upper 8 bits of the pattern value.
    ::testing::AssertionResult CentralImageIsAFrameOf(size_t camera, int significantBits)
    {
        return FrameOf(camera, significantBits, window->ImageBox()->grab().toImage(), window->ImageBox()->ImageSize());
    }

    // Whether the image is one of the camera's frames, pixel for pixel.
    ::testing::AssertionResult FrameOf(size_t camera, int significantBits, const QImage& shown, QSize image = QSize())
    {
        if (!image.isValid())
            image = shown.size();
        return ImageIsOneOf(camera, shown, image, [significantBits](uint16_t block, int x, int y) {
            const uint32_t v = test::PixelValue(block, uint32_t(x), uint32_t(y), 0, uint32_t(significantBits));
            return int(v >> (significantBits - 8));
        });
    }

    // The same for a camera whose frames the window converts to 16 bits:
    // pixel (x, y) is what the library's conversion of the frame shows.
    ::testing::AssertionResult CentralImageIsAConvertedFrameOf(size_t camera)
    {
        const SCameraSetup& setup = kCameras[camera];
        const test::SImageGeometry geometry{setup.width, setup.height, 0, 0, setup.pixelFormat};
        uint16_t converted = 0;
        QImage expected;
        return CentralImageIsOneOf(camera, [&](uint16_t block, int x, int y) {
            if (block != converted || expected.isNull()) {
                expected = ShownThroughSixteenBits(geometry, block);
                converted = block;
            }
            return expected.isNull() ? -1 : qGray(expected.pixel(x, y));
        });
    }

    // Whether the central image shows, pixel for pixel, one of the camera's
    // last 200 frames; value(block, x, y) is the grey level it must show.
    ::testing::AssertionResult CentralImageIsOneOf(size_t camera, const std::function<int(uint16_t, int, int)>& value)
    {
        return ImageIsOneOf(camera, window->ImageBox()->grab().toImage(), window->ImageBox()->ImageSize(), value);
    }

    ::testing::AssertionResult ImageIsOneOf(size_t camera, const QImage& shown, const QSize& image,
                                            const std::function<int(uint16_t, int, int)>& value)
    {
        const int width = std::min(shown.width(), image.width());
        const int height = std::min(shown.height(), image.height());
        if (width < 16 || height < 16)
            return ::testing::AssertionFailure() << "nothing shown: " << width << " x " << height;
        const uint16_t last = cameras[camera]->StreamStats().lastBlockId;
        for (int back = 0; back < 200; ++back) {
            const uint16_t block = uint16_t(last - back);
            if (block == 0)
                continue;
            bool match = true;
            for (int y = 0; y < height && match; ++y)
                for (int x = 0; x < width && match; ++x)
                    match = qGray(shown.pixel(x, y)) == value(block, x, y);
            if (match)
                return ::testing::AssertionSuccess() << "block " << block;
        }
        return ::testing::AssertionFailure() << "no frame among the last 200 matches the shown pixels";
    }

    // Made before the window and gone after it (the fixture's TearDown).
    std::unique_ptr<test::CXvfbServer> xvfb;
    QString artefacts;
};

TEST_F(WindowScenario, FindsEveryCamera)
{
    ASSERT_NO_FATAL_FAILURE(FindAll());
    Shot("1-found");
}

TEST_F(WindowScenario, ConnectsTwoAndShowsTheSelectedMono12PixelForPixel)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01", "simb02"}));
    EXPECT_TRUE(window->DisplaysMenu()->isEnabled());
    ASSERT_EQ(window->ConnectedDevices().size(), 2u);
    // The simulated camera reports no link speed: not called slow.
    EXPECT_EQ(RowOf("sima01")->toolTip(0), "Acquisition Started");
    EXPECT_EQ(RowOf("simb02")->toolTip(0), "Acquisition Started");

    // The tall camera is selected: its floating display opens at a third of
    // the screen's height, 1050 / 3 = 350, and the width scaled alike
    auto* tall = RecordOf("simb02");
    ASSERT_NE(tall, nullptr);
    // (the size follows the camera's answer).
    EXPECT_TRUE(ProcessUntil([&] { return tall->floatingDock->size() == QSize(175, 350); }, 10s))
        << tall->floatingDock->width() << "x" << tall->floatingDock->height();
    EXPECT_FALSE(tall->floatingDock->isVisible());
    EXPECT_TRUE(window->windowTitle().contains(" - IP: 10.79.1.2 - ALDREX GigEVision filter driver is not available"))
        << window->windowTitle().toStdString();

    // Live images of the selected camera reach the central box: Mono12
    // through the 16-bit path, pixel for pixel.
    window->DisplayEnableAction()->setChecked(false); // display calls run on this thread: none is in flight
    EXPECT_TRUE(CentralImageIsAFrameOf(1, 12));
    // The X server shows what the box paints (at 1:1 it writes the frame
    // into the window's backing store itself).
    CImageBox* box = window->ImageBox();
    box->repaint(); // painted and flushed now
    const QPoint at = box->mapTo(window.get(), QPoint(0, 0));
    const QImage onScreen = window->windowHandle()
                                ->screen()
                                ->grabWindow(window->winId(), at.x(), at.y(), box->width(), box->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, box->grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(FrameOf(1, 12, onScreen, box->ImageSize()));
    window->DisplayEnableAction()->setChecked(true);
    Shot("2-mono12-selected");
}

// The Mono8 camera, selected by a click on its preview; its toggle shows its
// floating display, and closing that unchecks the toggle.
TEST_F(WindowScenario, APreviewClickSelectsItsCameraAndTheToggleShowsItsFloatingDisplay)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01", "simb02"}));
    auto* small = RecordOf("sima01");
    ASSERT_NE(small, nullptr);
    QTest::mouseClick(small->previewBox, Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return window->SelectedDevice() == small->device; }, 5s));
    ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->ImageSize() == QSize(640, 480); }, 10s));
    window->DisplayEnableAction()->setChecked(false);
    EXPECT_TRUE(CentralImageIsAFrameOf(0, 8));
    EXPECT_EQ(window->PreviewLayout()->count(), 2);
    EXPECT_TRUE(small->previewBox->toolTip().endsWith("<br>&lt;b&gt;cam&lt;/b&gt;"))
        << small->previewBox->toolTip().toStdString();
    EXPECT_EQ(small->caption->textFormat(), Qt::PlainText);
    Shot("3-two-previews");
    window->DisplayEnableAction()->setChecked(true);

    ASSERT_EQ(window->FloatingDisplayAction(), small->floatingAction);
    small->floatingAction->setChecked(true);
    ASSERT_TRUE(ProcessUntil([&] { return small->floatingDock->isVisible(); }, 5s));
    // 480 lines are above the limit of 350 too: 640 x 480 scaled by 350 / 480.
    EXPECT_EQ(small->floatingDock->size(), QSize(466, 350));
    small->floatingDock->close();
    ASSERT_TRUE(ProcessUntil([&] { return !small->floatingAction->isChecked(); }, 5s));
}

// Zoom in about the centre, then pan by a drag: the box maps widget pixel p
// to image pixel (p - offset) / zoom.
TEST_F(WindowScenario, ZoomsAboutTheCentreAndPansByADrag)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01"}));
    window->DisplayEnableAction()->setChecked(false);
    CImageBox* box = window->ImageBox();
    box->OnZoomIn();
    box->OnZoomIn();
    const QPointF zoomed = box->Offset();
    EXPECT_DOUBLE_EQ(box->Zoom(), 2.0);
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Qt 5's QTest::mouseMove moves the X server's cursor and takes only the
    // events already queued, so on a busy machine the move could come after
    // the release: the move is sent to the box directly instead.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), QPointF(box->mapToGlobal(QPoint(80, 70))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
    EXPECT_EQ(box->Offset(), zoomed + QPointF(30, 20));
    Shot("4-zoomed-and-panned");
    box->OnZoomReset();
    window->DisplayEnableAction()->setChecked(true);
}

// A search while the selected camera streams keeps it selected: the central
// image stays in view and goes on taking the camera's frames, and its panel
// stays the current one.
TEST_F(WindowScenario, ASearchWhileStreamingKeepsTheSelectedCameraInView)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01"}));
    const IDevice streaming = window->SelectedDevice();
    auto* record = RecordOf("sima01");
    ASSERT_NE(record, nullptr);
    ASSERT_NO_FATAL_FAILURE(FindAll());
    EXPECT_TRUE(window->SelectedDevice() == streaming);
    ASSERT_NE(RowOf("sima01"), nullptr);
    EXPECT_TRUE(RowOf("sima01")->isSelected());
    EXPECT_TRUE(window->ImageBox()->HasImage()) << "the image went blank";
    EXPECT_EQ(window->CurrentImageProcessingDlg(), record->imageProcessingDlg);
    EXPECT_TRUE(window->DisconnectAction()->isEnabled());
    const QImage before = window->ImageBox()->Image();
    EXPECT_TRUE(
        ProcessUntil([&] { return window->ImageBox()->HasImage() && window->ImageBox()->Image() != before; }, 15s))
        << "no new frame after the search";
}

// The status bar reads the pixel under the cursor, and nothing where the
// cursor is beside the image (here left of a zoomed-out one) or gone.
TEST_F(WindowScenario, TheCursorReadOutShowsOnlyPixelsOfTheImage)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01"}));
    CImageBox* box = window->ImageBox();
    CImageProcessingDlgBase* panel = window->CurrentImageProcessingDlg();
    ASSERT_NE(panel, nullptr);
    const QPoint origin(40, 30);
    box->SetTranslation(0.5, origin); // widget p shows image pixel (p - origin) * 2
    const auto moveTo = [box](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(box->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(box, &move);
    };
    const auto shows = [panel](const char* text) {
        return ProcessUntil([&] { return panel->GetStatusText().contains(text); }, 10s);
    };
    moveTo(origin + QPoint(10, 20));
    EXPECT_TRUE(shows("Position Cursor (X, Y): (21, 41)   |   Pixel Value RGB (Cursor): ("))
        << panel->GetStatusText().toStdString();
    moveTo(origin + QPoint(-5, 20)); // image pixel (-9, 41)
    EXPECT_TRUE(shows("Position Cursor (X, Y): (-, -)   |   Pixel Value RGB (Cursor): (-, -, -)"))
        << panel->GetStatusText().toStdString();
    moveTo(origin + QPoint(10, 20));
    ASSERT_TRUE(shows("Position Cursor (X, Y): (21, 41)"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
    EXPECT_TRUE(shows("Position Cursor (X, Y): (-, -)")) << panel->GetStatusText().toStdString();
    box->OnZoomReset();
}

// The rates count the frames of the selected camera that the window took in
// its last rate interval. How many frames a loaded machine takes per second
// is left to the benchmarks; here the counts: while the selected camera
// streams the acquisition text is above 0 and the display text never above
// it (frames the GUI had no time for are taken and counted but not drawn);
// once the selected camera stops sending, both fall to 0 although the other
// camera keeps streaming.
TEST_F(WindowScenario, RatesFallToZeroWhenTheSelectedCameraStopsAlthoughAnotherStreams)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"simb02", "sima01"}));
    ASSERT_NE(RecordOf("sima01"), nullptr);
    ASSERT_TRUE(window->SelectedDevice() == RecordOf("sima01")->device);
    CImageProcessingDlgBase* panel = window->CurrentImageProcessingDlg();
    // A loaded GUI may draw nothing in one interval; within a few it draws.
    ASSERT_TRUE(ProcessUntil([&] { return panel->SnapSpeed() > 0.0 && panel->DisplaySpeed() > 0.0; }, 15s))
        << "acquisition text " << panel->SnapSpeed() << ", display text " << panel->DisplaySpeed()
        << " while streaming";
    EXPECT_LE(panel->DisplaySpeed(), panel->SnapSpeed() * 1.05) << "display text while streaming";
    cameras[0]->StopStreaming();
    ASSERT_TRUE(cameras[0]->WaitStreamIdle(10s));
    const auto otherSent = cameras[1]->StreamStats().framesCompleted;
    EXPECT_TRUE(ProcessUntil([&] { return panel->SnapSpeed() == 0.0 && panel->DisplaySpeed() == 0.0; }, 15s))
        << "acquisition text " << panel->SnapSpeed() << ", display text " << panel->DisplaySpeed()
        << " after the selected camera stopped";
    EXPECT_GT(cameras[1]->StreamStats().framesCompleted, otherSent) << "the other camera kept streaming";
}

// Silence the Mono8 camera: the heartbeat gives up and the log's top row
// names it in upper case. Its displays stay, frozen at the last image they
// showed, and are marked lost at once; "Disconnect Device" closes them.
TEST_F(WindowScenario, ASilentCameraKeepsItsDisplaysFrozenAndMarkedLostUntilDisconnected)
{
    // A lost camera is noticed within a second.
    ovra_ICameraAPI_SetHeartbeatTime(ovra_GetCameraAPI(), 0.5);
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"simb02", "sima01"}));
    auto* small = RecordOf("sima01");
    auto* tall = RecordOf("simb02");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(tall, nullptr);
    small->floatingAction->setChecked(true);
    ASSERT_TRUE(ProcessUntil([&] { return small->floatingDock->isVisible(); }, 10s));
    cameras[0]->InjectFault(test::EFault::Drop, 1000000);
    ASSERT_TRUE(ProcessUntil([&] { return small->lost; }, 15s));
    EXPECT_EQ(RecordOf("sima01"), small);
    EXPECT_EQ(window->PreviewLayout()->count(), 2);
    EXPECT_TRUE(small->floatingDock->isVisible());
    EXPECT_TRUE(small->previewBox->LostText().startsWith("Camera lost: "))
        << small->previewBox->LostText().toStdString();
    EXPECT_EQ(small->floatingBox->LostText(), small->previewBox->LostText());
    // The frozen image is the camera's frame, and stays so.
    const QImage frozen = small->previewBox->Image();
    ASSERT_FALSE(frozen.isNull());
    EXPECT_EQ(frozen.size(), QSize(640, 480));
    EXPECT_TRUE(FrameOf(0, 8, frozen));
    // Display passes run on (the other camera's preview takes new frames)
    // and replace nothing of it.
    const QImage otherBefore = tall->previewBox->Image();
    EXPECT_TRUE(ProcessUntil([&] { return tall->previewBox->Image() != otherBefore; }, 15s));
    EXPECT_EQ(small->previewBox->Image(), frozen);
    EXPECT_EQ(small->floatingBox->Image(), frozen);
    // The log event and the disconnect event travel separately.
    const auto heartbeatRow = [&] {
        for (int i = 0; i < window->LogTree()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = window->LogTree()->topLevelItem(i);
            if (row->text(1) == "SIMA01" && row->text(4).contains("Heartbeat", Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(ProcessUntil(heartbeatRow, 5s));
    // The loss and its reason are in view without the Log dock: the camera's
    // row is marked lost, and the status bar names the camera and the reason.
    const auto lostInView = [&] {
        const QTreeWidgetItem* row = RowOf("sima01");
        return row && row->toolTip(0).startsWith("Lost: ") && row->toolTip(0).contains("Heartbeat Timeout") &&
               window->LostCameraLabel()->isVisible() &&
               window->LostCameraLabel()->FullText().contains("Camera SIMA01 lost: ") &&
               window->LostCameraLabel()->FullText().contains("Heartbeat Timeout. Lost connection to device.");
    };
    EXPECT_TRUE(ProcessUntil(lostInView, 5s)) << (RowOf("sima01") ? RowOf("sima01")->toolTip(0).toStdString() : "")
                                              << " | " << window->LostCameraLabel()->FullText().toStdString();
    EXPECT_EQ(RowOf("sima01")->foreground(1).color(), QColor(Qt::red));
    // The mark names the reason the library gave.
    EXPECT_TRUE(ProcessUntil(
        [&] {
            return small->previewBox->LostText().contains("Heartbeat Timeout. Lost connection to device.") &&
                   small->floatingBox->LostText() == small->previewBox->LostText();
        },
        5s))
        << small->previewBox->LostText().toStdString();
    // The band is drawn over the frozen image: red at the top, the image below.
    const QImage marked = small->floatingBox->grab().toImage();
    EXPECT_GT(qRed(marked.pixel(marked.width() / 2, 2)), 150);
    EXPECT_LT(qGreen(marked.pixel(marked.width() / 2, 2)), 80);
    small->floatingBox->grab().save(artefacts + "/5-camera-lost-floating.png");
    window->PreviewDock()->grab().save(artefacts + "/5-camera-lost-preview.png");
    Shot("5-camera-lost-marked");
    // The user closes the lost camera's displays with "Disconnect Device".
    window->DeviceTree()->setCurrentItem(RowOf("sima01"));
    ASSERT_TRUE(ProcessUntil([&] { return window->DisconnectAction()->isEnabled(); }, 5s));
    ASSERT_TRUE(test::TriggerAndWait(*window, window->DisconnectAction()));
    ASSERT_TRUE(ProcessUntil([&] { return window->ConnectedDevices().size() == 1; }, 5s));
    EXPECT_EQ(RecordOf("sima01"), nullptr);
    EXPECT_EQ(window->PreviewLayout()->count(), 1);
    window->findChild<QDockWidget*>("Log")->show();
    QCoreApplication::processEvents();
    Shot("5-camera-lost");
}

// At the window's heartbeat time, a camera that falls silent while it
// streams, with a call of its worker still waiting, is marked lost as soon as
// the library reports the loss: by the time the window has taken the
// library's event, the camera's displays are marked and the loss is taken
// whole (the lost camera may be connected again), whatever the camera's
// worker still waits for. Told by the order of events alone: a second
// receiver of the same event, queued behind the window's own, looks.
TEST_F(WindowScenario, ASilentCameraIsMarkedLostAsSoonAsTheLibraryReportsIt)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"sima01"}));
    auto* record = RecordOf("sima01");
    ASSERT_NE(record, nullptr);
    const IDevice device = record->device;
    std::promise<void> gate;
    bool gateOpen = false;
    const auto openGate = [&] {
        if (!gateOpen) {
            gateOpen = true;
            gate.set_value();
        }
    };
    PostToCamera(
        device, window.get(), [held = gate.get_future().share()] { held.wait(); }, [] {});
    struct SSeen
    {
        bool taken = false, lost = false, imageMarked = false, reconnectable = false;
    } seen;
    QObject::connect(
        &window->CallbackHandler(), &CCallbackHandler::Disconnect, window.get(),
        [&](ovra::IDevice lost) {
            if (!(lost == device) || seen.taken)
                return;
            seen = {true, record->lost, !window->ImageBox()->LostText().isEmpty(),
                    window->ConnectAction()->isEnabled()};
            openGate();
        },
        Qt::QueuedConnection);
    cameras[0]->InjectFault(test::EFault::Drop, 1000000);
    const bool taken = ProcessUntil([&] { return seen.taken; }, 30s);
    openGate();
    ASSERT_TRUE(taken) << "the library never reported the loss";
    EXPECT_TRUE(seen.lost);
    EXPECT_TRUE(seen.imageMarked);
    EXPECT_TRUE(seen.reconnectable) << "the window had not taken the loss whole";
    EXPECT_TRUE(record->previewBox->LostText().startsWith("Camera lost: "));
}

// The user disconnects the last camera: its displays go, "&Displays" is
// disabled and the View menu ends with the invisible placeholder again.
TEST_F(WindowScenario, DisconnectingTheLastCameraDisablesTheDisplaysMenu)
{
    ASSERT_NO_FATAL_FAILURE(FindAndStream({"simb02"}));
    EXPECT_TRUE(window->DisplaysMenu()->isEnabled());
    window->DeviceTree()->setCurrentItem(RowOf("simb02"));
    ASSERT_TRUE(window->DisconnectAction()->isEnabled());
    ASSERT_TRUE(test::TriggerAndWait(*window, window->DisconnectAction()));
    ASSERT_TRUE(ProcessUntil([&] { return window->ConnectedDevices().empty(); }, 5s));
    ASSERT_TRUE(ProcessUntil([&] { return !window->ViewMenu()->actions().back()->isVisible(); }, 5s));
    EXPECT_FALSE(window->DisplaysMenu()->isEnabled());
}

// A lost camera that answers again and is connected again gets fresh
// displays: the frozen, marked ones go.
TEST_F(WindowScenario, ReconnectingALostCameraReplacesItsMarkedDisplays)
{
    ovra_ICameraAPI_SetHeartbeatTime(ovra_GetCameraAPI(), 0.5);
    ASSERT_NO_FATAL_FAILURE(FindAll());
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart("sima01"));
    cameras[0]->InjectFault(test::EFault::Drop, 1000000);
    ASSERT_TRUE(ProcessUntil([&] { return RecordOf("sima01") && RecordOf("sima01")->lost; }, 15s));
    EXPECT_FALSE(RecordOf("sima01")->previewBox->LostText().isEmpty());
    EXPECT_FALSE(window->ImageBox()->LostText().isEmpty()) << "the selected camera's central image is marked too";

    cameras[0]->ClearFaults();
    // The camera gives up the lost session's control channel by itself.
    ASSERT_TRUE(cameras[0]->WaitForControlChannel(false, 20s));
    window->DeviceTree()->setCurrentItem(RowOf("sima01"));
    ASSERT_TRUE(ProcessUntil([&] { return window->ConnectAction()->isEnabled(); }, 5s));
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    ASSERT_TRUE(window->SelectedDevice().IsConnected());
    ASSERT_EQ(window->ConnectedDevices().size(), 1u);
    const auto* record = RecordOf("sima01");
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->lost);
    EXPECT_TRUE(record->previewBox->LostText().isEmpty());
    EXPECT_TRUE(window->ImageBox()->LostText().isEmpty());
    EXPECT_EQ(window->PreviewLayout()->count(), 1);
    EXPECT_FALSE(window->LostCameraLabel()->isVisible());
}

// BayerGR12Packed has no display rule of its own: its frames reach the
// central box through "changebitdepth" to 16 bits, and what the box shows is
// what the library's conversion of the camera's frame gives, pixel for pixel.
TEST_F(WindowScenario, ShowsBayerGR12PackedThroughSixteenBits)
{
    ASSERT_NO_FATAL_FAILURE(FindAll());
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart("simc03"));
    int64_t format = 0;
    ASSERT_TRUE(window->SelectedDevice().GetIntegerNodeValue("PixelFormat", format));
    ASSERT_EQ(uint32_t(format), pixel::BayerGR12Packed);
    ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->ImageSize() == QSize(320, 240); }, 10s));
    // The raw Bayer samples are compared: the panel's demosaic is switched
    // off, and the frames drawn after that show them. A loaded GUI takes
    // frames it has no time to draw, so the wait is for a drawn one, not
    // for a number of frames sent.
    window->CurrentImageProcessingDlg()->FilterChain().m_demosaicFilter.SetEnabled(false);
    ::testing::AssertionResult shown = ::testing::AssertionFailure();
    EXPECT_TRUE(ProcessUntil([&] { return bool(shown = CentralImageIsAConvertedFrameOf(2)); }, 20s)) << shown.message();
    Shot("6-bayergr12packed");
}

// A camera that refuses control: the window names the failure and its
// reason in a box and the library's error code is read (and so cleared) by it.
TEST_F(WindowScenario, AFailedConnectShowsItsTextAndClearsTheError)
{
    ASSERT_NO_FATAL_FAILURE(FindAll());
    window->DeviceTree()->setCurrentItem(RowOf("sima01"));
    cameras[0]->InjectFault(test::EFault::ErrorStatus, 1000, 0x8006);
    asked.clear();
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    ASSERT_EQ(asked.size(), 1u);
    // The text, then why, as the library logged it (the camera refuses even
    // the discovery at its address).
    EXPECT_TRUE(asked[0].text.startsWith("Cannot connect to device!\n\n")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains("Connect failed: the camera did not answer a discovery"))
        << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].title, "DAVODO Zirira OpticoreClient");
    EXPECT_EQ(GetCameraAPI().GetLastError(false), 0);
    EXPECT_TRUE(window->ConnectedDevices().empty());
    // The list was read again; the refusing camera, if still listed, is not connected.
    if (QTreeWidgetItem* row = RowOf("sima01")) {
        EXPECT_EQ(row->toolTip(0), "Disconnected");
    }
}

} // namespace
} // namespace ovra
