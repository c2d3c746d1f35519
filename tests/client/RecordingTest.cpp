// Recording through the whole window, offscreen, over the real library and
// two simulated cameras in the test's namespace: files named after the serial
// number and a running number, a format change mid-recording, numbering that
// continues after a stop, files that OpenCV decodes, and the question before
// the recorded camera is changed while it acquires.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "CAsk.h"
#include "CCameraWorker.h"
#include "CFileChooser.h"
#include "CStatusLabel.h"
#include "GvspImage.h"
#include "ClientWindowFixture.h"
#include "CopyToQImage.h"
#include "panels/Panels.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

class Recording : public ::testing::Test
{
protected:
    // The cameras' description with "AcquisitionStatus", which reads the
    // register kAcquiring (the test sets it).
    static std::string DescriptionWithStatus()
    {
        std::ifstream file(test::SSimCameraConfig::DefaultDescriptionPath());
        std::stringstream text;
        text << file.rdbuf();
        std::string xml = text.str();
        const std::string status = R"(
  <Boolean Name="AcquisitionStatus">
    <pValue>AcquisitionStatusReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="AcquisitionStatusReg">
    <Address>0xA400</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
)";
        xml.insert(xml.rfind("</RegisterDescription>"), status);
        return xml;
    }
    static constexpr uint32_t kAcquiring = 0xA400;

    std::unique_ptr<test::CSimCamera> OpenCamera(const char* serial, const char* hostIf, const char* subnet,
                                                 uint32_t pixelFormat = pixel::Mono8)
    {
        const int peer = network.AddPeer(hostIf, std::string(subnet) + ".1/24", std::string(subnet) + ".2/24");
        test::SSimCameraConfig config;
        config.mac += uint64_t(peer) + 1; // the library keys devices by MAC
        config.serial = serial;
        config.descriptionText = DescriptionWithStatus();
        config.stream.sensorWidth = config.stream.width = 64;
        config.stream.sensorHeight = config.stream.height = 48;
        config.stream.pixelFormat = pixelFormat;
        config.stream.frameRateHz = 20.0f;
        auto sim = std::make_unique<test::CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = sim->Open(std::string(subnet) + ".2"); });
        EXPECT_TRUE(opened) << sim->LastError();
        sim->SetStreamFrameRate(20.0);
        return opened ? std::move(sim) : nullptr;
    }

    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_TRUE(folder.isValid());
        camera = OpenCamera("S12", "vrec0", "10.83.0", recordedFormat);
        other = OpenCamera("S13", "vrec1", "10.83.1");
        ASSERT_TRUE(camera && other);
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request); });
        window = std::make_unique<COpticoreClient>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        CAsk::SetAnswer(true);
        ExitImageProcAPI();
        ExitCameraAPI();
        camera.reset();
        other.reset();
    }
    QAction* Action(const QString& text) const
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QTreeWidgetItem* RowOf(const char* serial) const
    {
        const auto rows = window->DeviceTree()->findItems(serial, Qt::MatchExactly, 2);
        return rows.size() == 1 ? rows.front() : nullptr;
    }
    // As the user does: the current row changes before the selection.
    void Click(const char* serial) const
    {
        QTreeWidget* tree = window->DeviceTree();
        // On a short window the list shows a row or two and scrolls, as a
        // user would.
        tree->scrollToItem(RowOf(serial));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(RowOf(serial)).center());
        // The change waits for the recorded camera's answer.
        EXPECT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, 30s));
    }
    void ConnectAndStart()
    {
        ASSERT_TRUE(test::SearchUntilListed(*window, 2));
        ASSERT_NE(RowOf("S12"), nullptr);
        window->DeviceTree()->setCurrentItem(RowOf("S12"));
        ASSERT_NO_FATAL_FAILURE(test::ConnectAndStartSelected(*window));
    }
    // Waits until the camera has finished `frames` more frames.
    bool WaitForCameraFrames(uint64_t frames)
    {
        const uint64_t from = camera->StreamStats().framesCompleted;
        return ProcessUntil([&] { return camera->StreamStats().framesCompleted >= from + frames; }, 30s);
    }
    // Whether the 64 x 48 grey image is the camera's frame of this block.
    static bool IsBlock(const cv::Mat& image, uint32_t block)
    {
        if (image.cols != 64 || image.rows != 48 || image.type() != CV_8UC1)
            return false;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (image.at<uint8_t>(y, x) != test::PixelValue(uint16_t(block), uint32_t(x), uint32_t(y), 0, 8))
                    return false;
        return true;
    }
    // Connects, starts the stream and records into a folder that is not
    // there, until the window shows frames not written.
    void RecordWithEveryWriteFailing(QAction*& record)
    {
        ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
        record = Action("&Start recording");
        ASSERT_NE(record, nullptr);
        window->OnRecordPathChange(folder.filePath("missing"));
        record->trigger();
        ASSERT_TRUE(ProcessUntil([&] { return window->RecordLossLabel()->isVisibleTo(window.get()); }, 20s));
    }

    // Records until the camera has sent a few frames and `more` files of the
    // format's extension have come, then stops and lets the writer finish.
    void RecordSome(int format, const char* extension, int more)
    {
        QAction* record = Action("&Start recording");
        ASSERT_NE(record, nullptr);
        window->OnRecordFormatChange(format);
        const int before = Files().filter(extension).size();
        record->trigger();
        ASSERT_TRUE(record->isChecked());
        ASSERT_TRUE(WaitForCameraFrames(3));
        ASSERT_TRUE(ProcessUntil([&] { return Files().filter(extension).size() >= before + more; }, 20s))
            << Files().join(' ').toStdString();
        record->trigger();
        window->RecordWriter()->WaitIdle();
    }
    // Each file's content and inode: a file written over (renamed into
    // place) has a new inode, whatever it holds.
    std::map<QString, std::pair<QByteArray, ino_t>> Contents() const
    {
        std::map<QString, std::pair<QByteArray, ino_t>> contents;
        for (const QString& name : Files()) {
            QFile file(folder.filePath(name));
            struct stat status = {};
            if (file.open(QIODevice::ReadOnly) && ::stat(QFile::encodeName(file.fileName()).constData(), &status) == 0)
                contents[name] = {file.readAll(), status.st_ino};
        }
        return contents;
    }
    void ExpectIntact(const std::map<QString, std::pair<QByteArray, ino_t>>& earlier, const char* after) const
    {
        const auto now = Contents();
        for (const auto& [name, content] : earlier) {
            const auto found = now.find(name);
            ASSERT_NE(found, now.end()) << after << ": " << name.toStdString() << " is gone";
            EXPECT_TRUE(found->second == content) << after << ": " << name.toStdString() << " was written over";
        }
        EXPECT_GT(now.size(), earlier.size()) << after << ": the second recording wrote nothing";
    }

    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    bool Has(const QString& name) const { return QFile::exists(folder.filePath(name)); }

    test::CTestNetwork network;
    std::unique_ptr<test::CSimCamera> camera;
    std::unique_ptr<test::CSimCamera> other;
    std::unique_ptr<COpticoreClient> window;
    std::vector<SAskRequest> asked;
    QTemporaryDir folder;
    uint32_t recordedFormat = pixel::Mono8; // the pixel format S12 starts in
};

// S12 sends images deeper than 8 bits.
class RecordingDeepImages : public Recording
{
protected:
    RecordingDeepImages() { recordedFormat = pixel::Mono16; }
};

// S12 sends 12-bit samples, packed; the window shows them 16 bits deep.
class RecordingPackedTwelveBitImages : public Recording
{
protected:
    RecordingPackedTwelveBitImages() { recordedFormat = pixel::Mono12Packed; }
};

// The refusal names the depth the camera sends, not the one it is shown in.
TEST_F(RecordingPackedTwelveBitImages, TheRefusalNamesTheCamerasOwnDepth)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->HasImage(); }, 20s));
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    window->OnRecordPathChange(folder.path());
    window->OnRecordFormatChange(0);
    record->trigger();
    EXPECT_FALSE(record->isChecked());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked.front().text.contains("BMP files hold 8 bits a sample, and the camera's images are 12 bits deep"))
        << asked.front().text.toStdString();
}

TEST_F(Recording, NamesFilesBySerialAndCounterAcrossFormatsAndStops)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    window->OnRecordPathChange(folder.path());
    window->OnRecordFormatChange(1); // JPEG
    record->trigger();
    // The first frames recorded are numbered from 0, whatever the display
    // loop showed of them: counted by the camera's frames, not by time.
    ASSERT_TRUE(WaitForCameraFrames(3));
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_1.jpeg"); }, 20s)) << Files().join(' ').toStdString();
    EXPECT_TRUE(Has("S12_0.jpeg")) << Files().join(' ').toStdString();

    window->OnRecordFormatChange(3); // PNG, from 0 again
    ASSERT_TRUE(WaitForCameraFrames(3));
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_1.png"); }, 20s)) << Files().join(' ').toStdString();
    EXPECT_TRUE(Has("S12_0.png"));

    record->trigger(); // stop
    window->RecordWriter()->WaitIdle();
    const int stoppedAt = Files().filter(".png").size();
    EXPECT_TRUE(Has(QString("S12_%1.png").arg(stoppedAt - 1))) << "no gap: " << Files().join(' ').toStdString();
    // Stopped is stopped: the camera's next frames make no file.
    ASSERT_TRUE(WaitForCameraFrames(3));
    window->RecordWriter()->WaitIdle();
    EXPECT_EQ(Files().filter(".png").size(), stoppedAt) << Files().join(' ').toStdString();
    record->trigger(); // start again: the numbering continues
    ASSERT_TRUE(ProcessUntil([&] { return Has(QString("S12_%1.png").arg(stoppedAt)); }, 20s))
        << Files().join(' ').toStdString();
    record->trigger();
    window->RecordWriter()->WaitIdle();

    for (const QString& name : Files()) {
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString(); // no partial file left behind
        const cv::Mat image = cv::imread(QFile::encodeName(folder.filePath(name)).toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.cols, 64) << name.toStdString();
        EXPECT_EQ(image.rows, 48) << name.toStdString();
    }
}

// A recording never writes over an earlier one's files: not after the
// format changes and changes back, not after the viewer starts again (both
// start the numbering at 0).
TEST_F(Recording, ASecondRecordingIntoTheSameFolderLeavesTheFirstOnesFilesIntact)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    window->OnRecordPathChange(folder.path());
    ASSERT_NO_FATAL_FAILURE(RecordSome(2, ".tiff", 3));
    auto earlier = Contents();
    window->OnRecordFormatChange(3);
    ASSERT_NO_FATAL_FAILURE(RecordSome(2, ".tiff", 2));
    ExpectIntact(earlier, "format changed and changed back");

    ASSERT_NO_FATAL_FAILURE(RecordSome(0, ".bmp", 3));
    earlier = Contents();
    // The viewer closed and started again.
    window.reset();
    window = std::make_unique<COpticoreClient>();
    window->show();
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    window->OnRecordPathChange(folder.path());
    ASSERT_NO_FATAL_FAILURE(RecordSome(0, ".bmp", 2));
    ExpectIntact(earlier, "viewer started again");
}

// Every file of a recording is a frame the camera sent, and no frame is
// written twice: with the display on (the display loop shows only the
// newest of a backlog) and off, with the camera sending faster than the
// window displays. Frames the writer had no room for are counted and shown.
TEST_F(Recording, EachFileIsAFrameOfTheCameraAndNoFrameIsWrittenTwice)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    camera->SetStreamFrameRate(120.0);
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    const struct
    {
        const char* name;
        bool display;
    } cases[] = {{"display on", true}, {"display off", false}};
    for (const auto& c : cases) {
        for (const QString& name : Files())
            QFile::remove(folder.filePath(name));
        window->DisplayEnableAction()->setChecked(c.display);
        window->OnRecordPathChange(folder.path()); // numbering from 0
        // Blocks are numbered from 1 by the camera's frame counter; frames
        // still queued in the library when recording starts may be older.
        const uint64_t started = camera->StreamStats().framesStarted;
        const uint64_t oldest = started > 256 ? started - 256 : 1;
        record->trigger();
        ASSERT_TRUE(WaitForCameraFrames(60)) << c.name;
        record->trigger();
        window->RecordWriter()->WaitIdle();
        const uint64_t newest = camera->StreamStats().framesStarted + 1;
        ASSERT_LT(newest, 0xFFFFu) << "block ids wrapped";
        QStringList files = Files();
        ASSERT_FALSE(files.isEmpty()) << c.name;
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            return a.section('_', 1).section('.', 0, 0).toInt() < b.section('_', 1).section('.', 0, 0).toInt();
        });
        // 8-bit frames repeat their pattern every 256 blocks or so: each file
        // is matched to the earliest block after the previous file's. A file
        // written twice, or a frame older than the one before it, matches
        // only earlier blocks. (A frame the network damaged matches none and
        // is passed over: the recording wrote what the camera delivered.)
        uint64_t previous = oldest - 1;
        for (const QString& name : files) {
            const cv::Mat image = cv::imread(QFile::encodeName(folder.filePath(name)).toStdString(),
                                             cv::IMREAD_GRAYSCALE);
            uint64_t block = previous + 1;
            while (block <= newest && !IsBlock(image, uint32_t(block)))
                ++block;
            if (block <= newest) {
                previous = block;
                continue;
            }
            uint64_t earlier = oldest;
            while (earlier <= previous && !IsBlock(image, uint32_t(earlier)))
                ++earlier;
            EXPECT_GT(earlier, previous) << c.name << ": " << name.toStdString() << " repeats block " << earlier
                                         << ", not later than the file before it (block " << previous << ")";
        }
        const size_t lost = window->RecordWriter()->NotWritten();
        EXPECT_EQ(window->RecordLossLabel()->isVisibleTo(window.get()), lost > 0) << c.name;
        std::printf("%s: %d files, %zu frames not written\n", c.name, int(files.size()), lost);
    }
    window->DisplayEnableAction()->setChecked(true);
}
// Frames that could not be written are shown while their camera is
// selected, not beside another camera's image.
TEST_F(Recording, TheFramesNotWrittenShownAreTheSelectedCamerasOnly)
{
    QAction* record = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordWithEveryWriteFailing(record));
    QLabel* loss = window->RecordLossLabel();
    EXPECT_TRUE(loss->text().startsWith("Frames not written: ")) << loss->text().toStdString();

    // Recording stops with the change to the other camera, which lost nothing.
    ASSERT_TRUE(camera->SetRegister(kAcquiring, 1));
    CAsk::SetAnswer(true);
    Click("S13");
    ASSERT_EQ(window->SelectedDevice().GetSerialNumber(), "S13");
    ASSERT_FALSE(record->isChecked());
    EXPECT_TRUE(ProcessUntil([&] { return !loss->isVisibleTo(window.get()); }, 10s)) << loss->text().toStdString();

    // Back on the recorded camera its count shows again.
    Click("S12");
    EXPECT_TRUE(ProcessUntil([&] { return loss->isVisibleTo(window.get()); }, 10s));
    EXPECT_EQ(loss->text(), QString("Frames not written: %1 (last recording)")
                                .arg(window->RecordWriter()->NotWritten(QStringLiteral("S12"))));
}

// A camera deeper than 8 bits: a file format that cannot hold its images
// is refused before the recording starts, saying what would work; one that
// can records as usual.
TEST_F(RecordingDeepImages, AFormatThatCannotHoldTheImageIsRefusedBeforeItStarts)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    ASSERT_TRUE(ProcessUntil(
        [&] { return window->ImageBox()->HasImage() && window->CurrentImageProcessingDlg()->SnapSpeed() > 0; }, 20s));
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    window->OnRecordPathChange(folder.path());
    struct SCase
    {
        int format;
        const char* file; // the first file the recording writes; null: refused
    };
    for (const SCase& c : {SCase{0, nullptr}, SCase{1, nullptr}, SCase{3, "S12_0.png"}, SCase{2, "S12_0.tiff"}}) {
        window->OnRecordFormatChange(c.format);
        asked.clear();
        record->trigger();
        if (!c.file) {
            EXPECT_FALSE(record->isChecked()) << c.format;
            ASSERT_EQ(asked.size(), 1u) << c.format;
            EXPECT_TRUE(asked.front().text.contains("TIFF or PNG")) << asked.front().text.toStdString();
            ASSERT_TRUE(WaitForCameraFrames(3));
            window->RecordWriter()->WaitIdle();
            EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
            EXPECT_FALSE(window->RecordLossLabel()->isVisibleTo(window.get()));
            continue;
        }
        EXPECT_TRUE(record->isChecked()) << c.format;
        EXPECT_TRUE(asked.empty()) << c.format;
        // The start says where the files go and how fast they fill the disk.
        const QString told = window->statusBar()->currentMessage();
        EXPECT_TRUE(told.startsWith("Recording into " + QDir::toNativeSeparators(folder.path()) + ": about "))
            << told.toStdString();
        EXPECT_TRUE(told.contains(" MB a second (0.01 MB a frame, ")) << told.toStdString();
        // The pointer leaving a toolbar button ends that button's tip, not
        // this message.
        QStatusTipEvent tipEnds{QString()};
        QCoreApplication::sendEvent(window.get(), &tipEnds);
        EXPECT_EQ(window->statusBar()->currentMessage(), told);
        // Saving one image then starts where the recorded ones went.
        QString saveFolder;
        CFileChooser::SetHandler([&](const SFileRequest& request) {
            saveFolder = request.folder;
            return QString();
        });
        window->OnSaveImage();
        CFileChooser::SetHandler(nullptr);
        EXPECT_EQ(saveFolder, folder.path());
        EXPECT_TRUE(ProcessUntil([&] { return Has(c.file); }, 20s)) << Files().join(' ').toStdString();
        record->trigger();
        window->RecordWriter()->WaitIdle();
        EXPECT_EQ(window->RecordWriter()->NotWritten(), 0u) << c.format;
    }
}

// A write that fails while recording is shown in the status bar, in red,
// with the reason, not only in the log.
TEST_F(Recording, AWriteThatFailsIsShownInTheStatusBarWithItsReason)
{
    QAction* record = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordWithEveryWriteFailing(record));
    const QString missing = folder.filePath("missing");
    QLabel* shown = nullptr;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            for (QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
                const auto* status = qobject_cast<CStatusLabel*>(label);
                const QString text = status ? status->FullText() : label->text();
                if (label->isVisibleTo(window.get()) && text.contains(missing + " does not exist"))
                    shown = label;
            }
            return shown != nullptr;
        },
        10s));
    shown->ensurePolished();
    EXPECT_EQ(shown->palette().color(QPalette::WindowText), QColor(Qt::red));
    record->trigger();
}

// The count belongs to one recording: once it has ended the field says so,
// and the next recording starts from nothing lost.
TEST_F(Recording, TheFramesNotWrittenAreTheLastRecordingsOnceItHasEnded)
{
    QAction* record = nullptr;
    ASSERT_NO_FATAL_FAILURE(RecordWithEveryWriteFailing(record));
    QLabel* loss = window->RecordLossLabel();
    EXPECT_FALSE(loss->text().contains("last recording")) << loss->text().toStdString();
    record->trigger();
    window->RecordWriter()->WaitIdle();
    ASSERT_TRUE(ProcessUntil([&] { return loss->text().endsWith(" (last recording)"); }, 10s))
        << loss->text().toStdString();
    EXPECT_TRUE(loss->isVisibleTo(window.get()));
    EXPECT_TRUE(loss->toolTip().contains("next recording")) << loss->toolTip().toStdString();

    // The start itself clears the count: looked at before any frame of the
    // new recording is handled (a loaded machine may well lose some of them,
    // which the field then counts as this recording's).
    window->OnRecordPathChange(folder.path());
    record->trigger();
    EXPECT_FALSE(loss->isVisibleTo(window.get())) << loss->text().toStdString();
    EXPECT_FALSE(loss->text().contains("last recording")) << loss->text().toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_0.bmp"); }, 10s)) << Files().join(' ').toStdString();
    EXPECT_FALSE(loss->text().contains("last recording")) << loss->text().toStdString();
    record->trigger();
}

TEST_F(Recording, ChangingTheRecordedCameraWhileItAcquiresAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    window->OnRecordPathChange(folder.path());
    record->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_1.bmp"); }, 10s)) << Files().join(' ').toStdString();

    // Not acquiring (as the camera reports it): no question.
    Click("S13");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(window->DeviceTree()->currentItem(), RowOf("S13"));
    Click("S12");
    ASSERT_TRUE(camera->SetRegister(kAcquiring, 1));

    CAsk::SetAnswer(false);
    Click("S13");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().icon, QMessageBox::Information);
    EXPECT_EQ(asked.front().title, "Stop image saving");
    EXPECT_EQ(asked.front().text, "Do you really want to change a device and stop image recording?");
    EXPECT_EQ(window->DeviceTree()->currentItem(), RowOf("S12"));
    EXPECT_EQ(window->SelectedDevice().GetSerialNumber(), "S12");
    EXPECT_TRUE(record->isChecked());
    const int written = Files().size();
    ASSERT_TRUE(ProcessUntil([&] { return Has(QString("S12_%1.bmp").arg(written + 1)); }, 10s))
        << "recording goes on, numbering too: " << Files().join(' ').toStdString();

    CAsk::SetAnswer(true);
    Click("S13");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(window->SelectedDevice().GetSerialNumber(), "S13");
    EXPECT_FALSE(record->isChecked());

    // The numbering starts again from 0 (once the writer has finished).
    QCoreApplication::processEvents();
    window->RecordWriter()->WaitIdle();
    for (const QString& name : Files())
        QFile::remove(folder.filePath(name));
    Click("S12");
    record->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_0.bmp"); }, 10s)) << Files().join(' ').toStdString();
    record->trigger();
}

} // namespace
} // namespace ovra
