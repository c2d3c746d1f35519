// Recording through the whole window, offscreen, over the real library and a
// simulated camera in the test's namespace: files named after the serial
// number and a running number, a format change mid-recording, numbering that
// continues after a stop, and files that OpenCV decodes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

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
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_TRUE(folder.isValid());
        const int peer = network.AddPeer("vrec0", "10.83.0.1/24", "10.83.0.2/24");
        test::SSimCameraConfig config;
        config.serial = "S12";
        config.stream.sensorWidth = config.stream.width = 64;
        config.stream.sensorHeight = config.stream.height = 48;
        config.stream.pixelFormat = pixel::Mono8;
        config.stream.frameRateHz = 20.0f;
        camera = std::make_unique<test::CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open("10.83.0.2"); });
        ASSERT_TRUE(opened) << camera->LastError();
        camera->SetStreamFrameRate(20.0);
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        CAsk::SetHandler([](const SAskRequest&) {});
        window = std::make_unique<COpticoreClient>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        ExitImageProcAPI();
        ExitCameraAPI();
        camera.reset();
    }
    QAction* Action(const QString& text) const
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    void ConnectAndStart()
    {
        window->OnFindAnyDevices();
        ASSERT_TRUE(ProcessUntil([&] { return window->SearchIdle() && window->DeviceTree()->topLevelItemCount() == 1; },
                                 10s));
        window->DeviceTree()->setCurrentItem(window->DeviceTree()->topLevelItem(0));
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
    std::unique_ptr<COpticoreClient> window;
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

} // namespace
} // namespace ovra
