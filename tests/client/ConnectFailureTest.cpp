// Connecting, as the user meets it when it fails, over the real library and
// simulated cameras in the test's namespace (offscreen): the window keeps
// answering while a silent camera holds the connect for its whole time-out,
// a refused connect says why, and an unattended run (the run script's
// --demo) shows no modal box, goes on with the next camera and ends with a
// failure status.
#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "ClientTestPaths.h"
#include "CDemoRun.h"
#include "ClientWindowFixture.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

// Another application on the camera's network: claims its control channel
// (exclusive access) from a socket of its own, as a second viewer would.
bool ClaimControlFromElsewhere(const std::string& cameraAddress)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(3956);
    ::inet_pton(AF_INET, cameraAddress.c_str(), &to.sin_addr);
    // WRITEREG with acknowledge: CCP (0x0A00) = 2, exclusive access.
    const uint8_t command[] = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x01,
                               0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x02};
    const bool sent = ::sendto(fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
                      ssize_t(sizeof(command));
    ::close(fd);
    return sent;
}

class ConnectFailure : public test::CClientWindowFixture
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
    }

    test::CSimCamera* AddCamera(const char* serial, const char* hostIf, const std::string& subnet)
    {
        const int peer = network.AddPeer(hostIf, subnet + ".1/24", subnet + ".2/24");
        test::SSimCameraConfig config;
        config.serial = serial;
        config.mac += cameras.size() + 1;
        // The other application's claim outlives the test.
        config.heartbeatTimeoutMs = 600000;
        config.stream.width = config.stream.sensorWidth = 64;
        config.stream.height = config.stream.sensorHeight = 48;
        auto camera = std::make_unique<test::CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(subnet + ".2"); });
        EXPECT_TRUE(opened) << camera->LastError();
        cameras.push_back(std::move(camera));
        return opened ? cameras.back().get() : nullptr;
    }

    void StartWindowAndSearch(int cameraCount)
    {
        StartWindow();
        ASSERT_TRUE(test::SearchUntilListed(*window, cameraCount));
    }

    QTreeWidgetItem* RowOf(const char* serial) const
    {
        const auto rows = window->DeviceTree()->findItems(serial, Qt::MatchExactly, 2);
        return rows.size() == 1 ? rows.front() : nullptr;
    }
};

// A camera that falls silent after it was found: the connect returns at
// once, without running any event of the window's thread (no event loop of
// its own), and the window's event loop runs on while the connect waits for
// the library's time-outs (a timer of the window's thread keeps firing).
// Then the box says why.
TEST_F(ConnectFailure, TheWindowAnswersWhileASilentCameraHoldsTheConnect)
{
    test::CSimCamera* camera = AddCamera("SILENT1", "vcf0", "10.84.0");
    ASSERT_NE(camera, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(1));
    camera->InjectFault(test::EFault::Drop, 1000000);

    window->DeviceTree()->setCurrentItem(RowOf("SILENT1"));
    ASSERT_TRUE(window->ConnectAction()->isEnabled());
    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    window->ConnectAction()->trigger();
    EXPECT_FALSE(eventRan) << "an event ran inside the connect";
    EXPECT_TRUE(window->DeviceJobRunning());
    EXPECT_TRUE(asked.empty());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(ProcessUntil([&] { return !window->DeviceJobRunning(); }, 60s));
    timer.stop();
    EXPECT_GE(ticks, 3) << "the event loop stood still while the connect waited";
    EXPECT_FALSE(window->SelectedDevice().IsConnected());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith("Cannot connect to device!\n\n")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains("did not answer")) << asked[0].text.toStdString();
}

// Another application holds the camera: the box names the camera's refusal.
TEST_F(ConnectFailure, ARefusedConnectSaysThatAnotherApplicationHoldsTheCamera)
{
    ASSERT_NE(AddCamera("HELD1", "vcf1", "10.84.1"), nullptr);
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(1));
    ASSERT_TRUE(ClaimControlFromElsewhere("10.84.1.2"));
    ASSERT_TRUE(cameras[0]->WaitForControlChannel(true, 10s));

    window->DeviceTree()->setCurrentItem(RowOf("HELD1"));
    ASSERT_TRUE(test::TriggerAndWait(*window, window->ConnectAction()));
    EXPECT_FALSE(window->SelectedDevice().IsConnected());
    ASSERT_EQ(asked.size(), 1u);
    const QString text = asked[0].text;
    EXPECT_TRUE(text.startsWith("Cannot connect to device!\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("GEV_STATUS_ACCESS_DENIED")) << text.toStdString();
    EXPECT_TRUE(text.contains("another application holds control")) << text.toStdString();
    // The box as the user sees it.
    const QString artefacts = test::ClientArtefactsFolder();
    QDir().mkpath(artefacts);
    QMessageBox box(asked[0].icon, asked[0].title, text, QMessageBox::Ok);
    box.setTextFormat(asked[0].format);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.grab().save(artefacts + "/connect-refused-box.png"));
}

// The run script's unattended run: the held camera fails without a box, the
// run connects the next camera and ends, with a failure status.
TEST_F(ConnectFailure, AnUnattendedRunGoesOnAfterAFailedConnectAndEndsWithAFailureStatus)
{
    ASSERT_NE(AddCamera("HELD2", "vcf2", "10.84.2"), nullptr);
    ASSERT_NE(AddCamera("FREE2", "vcf3", "10.84.3"), nullptr);
    ASSERT_NO_FATAL_FAILURE(StartWindowAndSearch(2));
    ASSERT_TRUE(ClaimControlFromElsewhere("10.84.2.2"));
    ASSERT_TRUE(cameras[0]->WaitForControlChannel(true, 10s));

    CDemoRun* demo = CDemoRun::FromArguments({"OpticoreClient", "--demo", "6"}, window.get());
    ASSERT_NE(demo, nullptr);
    demo->Start();
    ASSERT_TRUE(ProcessUntil([&] { return demo->Finished(); }, 60s));
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
    EXPECT_EQ(demo->ExitStatus(), 1);
    EXPECT_TRUE(cameras[1]->IsControlChannelHeld()) << "the run went on with the next camera";
    const auto rows = window->LogTree()->findItems("Cannot connect to device!", Qt::MatchStartsWith, 4);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front()->text(4).contains("GEV_STATUS_ACCESS_DENIED")) << rows.front()->text(4).toStdString();
}

} // namespace
} // namespace ovra
