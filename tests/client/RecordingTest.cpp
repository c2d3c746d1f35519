// Recording through the whole window, offscreen, over the real library and
// two simulated cameras in the test's namespace: files named after the serial
// number and a running number, a format change mid-recording, numbering that
// continues after a stop, files that OpenCV decodes, and the question before
// the recorded camera is changed while it acquires.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "CAsk.h"
#include "COpticoreClient.h"
#include "CopyToQImage.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"
#include "SimCamera.h"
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

    std::unique_ptr<test::CSimCamera> OpenCamera(const char* serial, const char* hostIf, const char* subnet)
    {
        const int peer = network.AddPeer(hostIf, std::string(subnet) + ".1/24", std::string(subnet) + ".2/24");
        test::SSimCameraConfig config;
        config.mac += uint64_t(peer) + 1;  // the library keys devices by MAC
        config.serial = serial;
        config.descriptionText = DescriptionWithStatus();
        config.stream.sensorWidth = config.stream.width = 64;
        config.stream.sensorHeight = config.stream.height = 48;
        config.stream.pixelFormat = pixel::Mono8;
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
        camera = OpenCamera("S12", "vrec0", "10.83.0");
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
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(RowOf(serial)).center());
    }
    void ConnectAndStart()
    {
        window->OnFindAnyDevices();
        ASSERT_TRUE(ProcessUntil([&] { return window->SearchIdle() && window->DeviceTree()->topLevelItemCount() == 2; },
                                 10s));
        ASSERT_NE(RowOf("S12"), nullptr);
        window->DeviceTree()->setCurrentItem(RowOf("S12"));
        window->ConnectAction()->trigger();
        const IDevice device = window->SelectedDevice();
        ASSERT_TRUE(device.IsConnected());
        ASSERT_TRUE(device.SetIntegerNodeValue("TLParamsLocked", 1));
        ASSERT_TRUE(device.CommandNodeExecute("AcquisitionStart"));
        CPropertiesDlgBase::SetRunning(device, true);
        emit window->PropertiesDlg()->Start();
    }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    bool Has(const QString& name) const { return QFile::exists(folder.filePath(name)); }

    test::CTestNetwork network;
    std::unique_ptr<test::CSimCamera> camera;
    std::unique_ptr<test::CSimCamera> other;
    std::unique_ptr<COpticoreClient> window;
    std::vector<SAskRequest> asked;
    QTemporaryDir folder;
};

TEST_F(Recording, NamesFilesBySerialAndCounterAcrossFormatsAndStops)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndStart());
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    window->OnRecordPathChange(folder.path());
    window->OnRecordFormatChange(1);  // JPEG
    record->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_1.jpeg"); }, 10s)) << Files().join(' ').toStdString();
    EXPECT_TRUE(Has("S12_0.jpeg"));

    window->OnRecordFormatChange(3);  // PNG, from 0 again
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_1.png"); }, 10s)) << Files().join(' ').toStdString();
    EXPECT_TRUE(Has("S12_0.png"));

    record->trigger();  // stop
    QCoreApplication::processEvents();
    const int stoppedAt = Files().filter(".png").size();
    record->trigger();  // start again: the numbering continues
    ASSERT_TRUE(ProcessUntil([&] { return Has(QString("S12_%1.png").arg(stoppedAt)); }, 10s))
        << Files().join(' ').toStdString();
    record->trigger();
    QCoreApplication::processEvents();

    for (const QString& name : Files()) {
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();  // no partial file left behind
        const cv::Mat image = cv::imread(QFile::encodeName(folder.filePath(name)).toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.cols, 64) << name.toStdString();
        EXPECT_EQ(image.rows, 48) << name.toStdString();
    }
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

    // The numbering starts again from 0.
    QCoreApplication::processEvents();
    for (const QString& name : Files())
        QFile::remove(folder.filePath(name));
    Click("S12");
    record->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return Has("S12_0.bmp"); }, 10s)) << Files().join(' ').toStdString();
    record->trigger();
}

} // namespace
} // namespace ovra
