// The firmware update dialog over the real library and a simulated camera
// with the firmware-update registers and areas, in the test's namespace:
// a full run to 100 % with the exact register and memory sequence seen at
// the camera, a CRC failure, no second run while one is going on, and
// hostile files that never reach the camera.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "CAsk.h"
#include "CFirmwareUpdateDlg.h"
#include "NetnsFixture.h"
#include "OpticoreInterfaces.h"
#include "QtTestApp.h"
#include "SimCamera.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Model = test::CFirmwareUpdateModel;

// Must hold the largest image written to the simulated camera, 1,484 bytes after padding in the
// full run.
constexpr uint32_t kFirmwareAreaSize = 8192;

// Each test starts with a connected camera, a dialog bound to it and an empty event list. Write
// puts a file on disk, Choose has the dialog check it, Update runs it, and the camera's events are
// then compared with ExpectedSequence or searched for single entries.
class FirmwareUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt reads the platform name when the application object is made, so this comes before
        // TestApp.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_TRUE(files.isValid());
        const int peer = network.AddPeer("vfw0", "10.81.0.1/24", "10.81.0.2/24");
        test::SSimCameraConfig config;
        // The hardware number here, 1.2, lies inside the 1.0 to 1.9 range that Header gives. A
        // header with another range can make the check refuse the file.
        config.deviceVersion = "hw:1.2_fw3";
        config.firmwareAreaSize = kFirmwareAreaSize;
        camera = std::make_unique<test::CSimCamera>(config);
        bool opened = false;
        // The camera opens in the peer's network namespace, where its address lives. The result
        // comes back through a captured flag, so the assertion stays in SetUp and can end it.
        network.CallInPeer(peer, [&] { opened = camera->Open("10.81.0.2"); });
        ASSERT_TRUE(opened) << camera->LastError();
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        api = GetCameraAPI();
        api.FindAllDevices(1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
        const auto devices = api.GetAllDevices();
        ASSERT_EQ(devices.size(), 1u);
        device = devices.front();
        ASSERT_TRUE(device.Connect());
        // A recognisable value: the tests read it back after a run to see that the update put the
        // heartbeat time back.
        api.SetHeartbeatTime(2.5);
        dialog = std::make_unique<CFirmwareUpdateDlg>();
        dialog->ConnectModel(api, device);
        // Comes last, so that nothing recorded while connecting counts as part of an update.
        camera->FirmwareUpdate().ClearEvents();
    }
    // Also runs when an assertion in SetUp failed, hence the handle check. The dialog goes first
    // because it was given the device, the device disconnects while library and camera are still
    // up, and the camera goes last.
    void TearDown() override
    {
        dialog.reset();
        if (device.GetHandle())
            device.Disconnect();
        ExitImageProcAPI();
        ExitCameraAPI();
        camera.reset();
    }

    // The text part of an update file, without the '@' that ends it; callers append that and the
    // payload. With the default vendor it is 281 bytes long.
    QByteArray Header(const QByteArray& vendor = "Opticore Test Systems") const
    {
        return "VENDOR_NAME = " + vendor +
               "\nMODEL_NAME = OvraSimCam GV-1\nAPPLICATION = main\n"
               "FIRMWARE_VERSION = 2.0\nBUILD_DATE = today\nMIN_HARDWARE_VERSION = 1.0\n"
               "MAX_HARDWARE_VERSION = 1.9\nFORMAT_VERSION = 1\nNUM_OF_CHUNKS = 1\nCHUNK_1_DESC = <b>fpga</b>\n"
               "CHUNK_1_SIZE = 1200\nCHUNK_1_OFFS = 0\n";
    }
    // The QFile is closed on return, so the bytes are on disk before the caller passes the path
    // on. A second call with the same name replaces the old content.
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Check the file, as choosing it in the dialog does.
    void Choose(const QString& path)
    {
        dialog->SetFileName(path);
        dialog->OnCheckFirmwareFile();
        // The check can still be going on when the call above returns, so events are processed
        // until it ends or 30 seconds pass.
        EXPECT_TRUE(test::ProcessUntil([&] { return !dialog->IsChecking(); }, std::chrono::seconds(30)));
    }
    // An update runs on the camera's worker; the dialog is busy until its end is back.
    void Update()
    {
        dialog->OnUpdateFirmware();
        EXPECT_TRUE(test::ProcessUntil([&] { return !dialog->IsUpdating(); }, std::chrono::seconds(120)));
    }
    // Splitting an empty text still gives one empty line, so back() can be used even when the box
    // shows nothing.
    QStringList StatusLines() const { return dialog->Ui().m_statusBox->toPlainText().split('\n'); }
    // Builds the events of a run without retries: mode on, header in chunks, two register writes,
    // the file in chunks, three register writes. The last chunk carries what is left: 1,484 bytes
    // in chunks of 536 give D8000000+536, D8000218+536 and D8000430+412. Both byte counts must
    // already be padded to a multiple of 4.
    std::vector<std::string> ExpectedSequence(int headerBytes, int firmwareBytes, int chunk) const
    {
        std::vector<std::string> events = {"reg A15C=1"};
        for (int at = 0; at < headerBytes; at += chunk)
            events.push_back("mem " + QString::number(0xD0000000u + at, 16).toUpper().toStdString() + "+" +
                             std::to_string(std::min(chunk, headerBytes - at)));
        events.push_back("reg A160=1");
        events.push_back("reg A164=1");
        for (int at = 0; at < firmwareBytes; at += chunk)
            events.push_back("mem " + QString::number(0xD8000000u + at, 16).toUpper().toStdString() + "+" +
                             std::to_string(std::min(chunk, firmwareBytes - at)));
        events.push_back("reg A168=1");
        events.push_back("reg A16C=1");
        events.push_back("reg A170=1");
        return events;
    }

    test::CTestNetwork network;
    std::unique_ptr<test::CSimCamera> camera;
    TInterfaceBase<ICameraAPIInterface, void*> api;
    IDevice device;
    std::unique_ptr<CFirmwareUpdateDlg> dialog;
    QTemporaryDir files;
};

TEST_F(FirmwareUpdate, RunsToTheEndWithTheExactSequenceAndNoSecondStart)
{
    const QByteArray image = Header() + "@" + QByteArray(1201, '\x5A'); // not a multiple of 4: padded
    Choose(Write("good.fw_update", image));
    ASSERT_TRUE(dialog->Ui().m_updateFirmwareButton->isEnabled()) << StatusLines().join('\n').toStdString();
    EXPECT_TRUE(StatusLines().contains("CHUNK_1_DESC = <b>fpga</b>")); // plain text, not markup

    // Clicks, closes and a second start while the run is going on change nothing.
    int pokes = 0;
    // With an interval of 0 the timer fires whenever the event loop is otherwise idle, so the
    // attempts fall between the steps of the run that ProcessUntil is waiting for.
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        ++pokes;
        if (!dialog->IsUpdating())
            return;
        EXPECT_FALSE(dialog->Ui().m_updateFirmwareButton->isEnabled());
        EXPECT_FALSE(dialog->Ui().m_browseButton->isEnabled());
        EXPECT_FALSE(dialog->Ui().m_buttonBox->isEnabled()) << "Close waits for the run's end";
        dialog->OnUpdateFirmware();
        dialog->reject();
    });
    poke.start(0);
    dialog->show();
    // Goes through the real button, unlike Update, which calls the slot directly.
    dialog->Ui().m_updateFirmwareButton->click();
    ASSERT_TRUE(test::ProcessUntil([&] { return !dialog->IsUpdating(); }, std::chrono::seconds(120)));
    poke.stop();
    EXPECT_GT(pokes, 0);
    // The reject calls made during the run must not have closed the dialog.
    EXPECT_TRUE(dialog->isVisible());

    EXPECT_EQ(dialog->Ui().m_fwUpdateProgress->text(), "Progress: 100.00%");
    EXPECT_EQ(StatusLines().back(), "Reseting device.... OK");
    // Rounds up to a multiple of 4: 281 leaves 1, so 3 bytes are added, giving 284. The outer
    // remainder keeps an exact multiple from growing by 4.
    const int headerBytes = Header().size() + (4 - Header().size() % 4) % 4;
    const int firmwareBytes = (image.size() + 3) / 4 * 4;
    // Comparing the whole list also shows that the repeated starts wrote nothing, as a second run
    // would add events.
    EXPECT_EQ(camera->FirmwareUpdate().Events(), ExpectedSequence(headerBytes, firmwareBytes, 536));
    const auto written = camera->GetMemory(0xD8000000u, uint32_t((image.size() + 3) / 4 * 4));
    ASSERT_TRUE(written);
    // The firmware area receives the complete file, header and '@' included. Here 1,483 bytes are
    // filled up with one more '@'.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written->data()), int(written->size())),
              image + QByteArray((4 - image.size() % 4) % 4, '@'));
    EXPECT_DOUBLE_EQ(api.GetHeartbeatTime(), 2.5);
}

TEST_F(FirmwareUpdate, ABadCrcLeavesUpdateModeAndRestoresTheHeartbeat)
{
    // The status the camera will report for the CRC; the dialog repeats the number in its message.
    camera->FirmwareUpdate().SetCrcStatus(5);
    Choose(Write("good.fw_update", Header() + "@" + QByteArray(64, '\x11')));
    ASSERT_TRUE(dialog->Ui().m_updateFirmwareButton->isEnabled());
    Update();
    EXPECT_EQ(StatusLines().back(), "Bad CRC. Status=5. ERROR");
    EXPECT_TRUE(StatusLines().contains("Firmware written to device memory. OK"));
    const auto events = camera->FirmwareUpdate().Events();
    ASSERT_FALSE(events.empty());
    // After a failure the last write takes the camera out of update mode. A170=1, which ends a
    // full run, must be absent.
    EXPECT_EQ(events.back(), "reg A15C=0");
    EXPECT_EQ(std::count(events.begin(), events.end(), "reg A170=1"), 0);
    EXPECT_DOUBLE_EQ(api.GetHeartbeatTime(), 2.5);
    // The file's check still stands, so the user can try again.
    EXPECT_TRUE(dialog->Ui().m_updateFirmwareButton->isEnabled());
}

TEST_F(FirmwareUpdate, ACorruptedReadBackIsWrittenAgainUpToTheTries)
{
    const QByteArray image = Header() + "@" + QByteArray(64, '\x22');
    const int headerBytes = Header().size() + (4 - Header().size() % 4) % 4;
    const int firmwareBytes = (image.size() + 3) / 4 * 4;
    // The image is 346 bytes, padded to 348, so the whole file fits in this one chunk and a retry
    // repeats just this event.
    const std::string firstChunk = "mem D8000000+" + std::to_string(std::min(536, firmwareBytes));
    // Corrupted read-backs of the first firmware chunk: 4 leave a fifth try,
    // 5 use up every try.
    const struct
    {
        unsigned corrupted;
        bool fails;
        size_t writes;
    } cases[] = {
        {1, false, 2},
        {4, false, 5},
        {5, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corrupted);
        // Drops the previous round's events, which would otherwise be counted again.
        camera->FirmwareUpdate().ClearEvents();
        camera->FirmwareUpdate().CorruptFirmwareReads(c.corrupted);
        Choose(Write("good.fw_update", image));
        ASSERT_TRUE(dialog->Ui().m_updateFirmwareButton->isEnabled());
        Update();
        const auto events = camera->FirmwareUpdate().Events();
        // One write more than the spoiled read-backs, up to five: 1 gives 2, 4 gives 5, and 5
        // still gives 5.
        EXPECT_EQ(size_t(std::count(events.begin(), events.end(), firstChunk)), c.writes);
        if (c.fails) {
            EXPECT_EQ(StatusLines().back(), "Firmware memory write failed. ERROR");
            EXPECT_EQ(events.back(), "reg A15C=0");
            EXPECT_NE(dialog->Ui().m_fwUpdateProgress->text(), "Progress: 100.00%");
        } else {
            EXPECT_EQ(StatusLines().back(), "Reseting device.... OK");
            EXPECT_EQ(events, [&] {
                auto expected = ExpectedSequence(headerBytes, firmwareBytes, 536);
                const auto at = std::find(expected.begin(), expected.end(), firstChunk);
                // Retries repeat the chunk directly after its first write, so the extra copies go
                // in at that place and the rest of the sequence is unchanged.
                expected.insert(at, c.writes - 1, firstChunk);
                return expected;
            }());
            EXPECT_EQ(dialog->Ui().m_fwUpdateProgress->text(), "Progress: 100.00%");
        }
    }
}

TEST_F(FirmwareUpdate, HostileFilesNeverReachTheCamera)
{
    // Each file breaks one rule and names the line it must produce. In "at-first" nothing stands
    // before the '@', 4000000000 is beyond a signed 32-bit number, and in "max" the camera's 1.2
    // is above the allowed 1.1.
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* line;
    } cases[] = {
        {"at-first", "@" + Header(), "File syntax error!"},
        {"no-at", QByteArray(16, 'x'), "File syntax error!"},
        {"huge-header", QByteArray(4097, 'h') + "@", "Header data size to large!"},
        {"vendor", Header("Other") + "@", "VENDOR_NAME mismatch."},
        {"no-vendor", Header().replace("VENDOR_NAME = Opticore Test Systems\n", "") + "@", "VENDOR_NAME mismatch."},
        {"chunks", Header().replace("NUM_OF_CHUNKS = 1", "NUM_OF_CHUNKS = 4000000000") + "@",
         "ERROR! NUM_OF_CHUNKS too large."},
        {"max", Header().replace("MAX_HARDWARE_VERSION = 1.9", "MAX_HARDWARE_VERSION = 1.1") + "@",
         "ERROR! MAX_HARDWARE_VERSION mismatch."},
    };
    // Connecting to a GigE Vision camera writes registers itself, so the counts below must start
    // after it.
    camera->Transcript().Clear();
    for (const auto& c : cases) {
        Choose(Write(c.name, c.bytes));
        EXPECT_TRUE(StatusLines().contains(c.line)) << c.name << "\n" << StatusLines().join('\n').toStdString();
        EXPECT_FALSE(dialog->Ui().m_updateFirmwareButton->isEnabled()) << c.name;
        dialog->OnUpdateFirmware(); // refused while the check has not passed
    }
    Choose(files.filePath("missing.fw_update"));
    EXPECT_EQ(StatusLines().back(), "Could not open file!");
    // A device that opens but never runs out of bytes must be refused like a missing file, not
    // read to its end.
    Choose("/dev/zero");
    EXPECT_EQ(StatusLines().back(), "Could not open file!");
    EXPECT_TRUE(camera->FirmwareUpdate().Events().empty());
    // Counts write commands to whatever address, so a write outside the update registers and areas
    // would show here too.
    EXPECT_EQ(camera->Transcript().CountReceived(test::gvcp::kWriteRegCmd), 0u);
    EXPECT_EQ(camera->Transcript().CountReceived(test::gvcp::kWriteMemCmd), 0u);
}

} // namespace
} // namespace ovra
