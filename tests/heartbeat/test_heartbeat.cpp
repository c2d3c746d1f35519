// The heartbeat keeps a connected camera's control channel open, declares a
// silent camera lost exactly once, and SetHeartbeatTime rewrites the
// camera's heartbeat time-out.
#include "CameraApiFixture.h"

#include <algorithm>
#include <atomic>

namespace ovra::test {
namespace {

constexpr const char* kLostText = "OpticoreAPI: Heartbeat Timeout. Lost connection to device.";

// Looks the device list up from inside OnDisconnect, as an application's
// handler may: this must neither deadlock nor see a half-changed list.
class CListingRecorder : public CEventRecorder
{
public:
    explicit CListingRecorder(COpticoreAPI* api) : m_api(api) {}
    void OnDisconnect(IDevice* device) override
    {
        listedInHandler.store(m_api->GetAllDevices().size());
        CEventRecorder::OnDisconnect(device);
    }
    std::atomic<size_t> listedInHandler{0};

private:
    COpticoreAPI* m_api;
};

class CHeartbeatTest : public CCameraApiTest
{
protected:
    size_t HeartbeatWrites() const { return RegisterWrites(kHeartbeatRegister).size(); }
};

TEST_F(CHeartbeatTest, AnsweringCameraStaysConnectedBeyondFourPeriods)
{
    api->SetHeartbeatTime(0.125);
    ASSERT_NO_FATAL_FAILURE(Connect());
    const size_t before = HeartbeatWrites();
    // Eight periods of heartbeats: twice the time a silent camera would last.
    ASSERT_TRUE(WaitFor([&] { return HeartbeatWrites() >= before + 8; }, std::chrono::seconds(10)));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    // One heartbeat may be on its way, its answer not yet in.
    EXPECT_GE(device->GetHeartbeatRetries(), 2);
    EXPECT_EQ(EventCount("disconnect"), 0u);
    for (const auto& bytes : Received(kWriteRegCmd)) {
        if (BeU32(bytes, 8) == kHeartbeatRegister) {
            EXPECT_EQ(bytes[1] & 0x01, 0x01) << "heartbeats ask for an acknowledge";
            EXPECT_EQ(BeU32(bytes, 12), 500u) << "4 x the 125 ms period";
        }
    }
}

TEST_F(CHeartbeatTest, SilentCameraIsLostExactlyOnce)
{
    CListingRecorder recorder(api.get());
    api->RegisterCallback(&recorder);
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());

    ASSERT_TRUE(WaitFor([&] { return !recorder.Events().empty() && !device->IsConnected(); },
                        std::chrono::seconds(5)));
    // Further ticks must not report the same loss again.
    EXPECT_FALSE(WaitFor([&] { return recorder.Events().size() > 2; }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(recorder.listedInHandler.load(), 1u);

    size_t lostLogs = 0;
    for (const auto& log : recorder.Logs()) {
        if (log.text == kLostText) {
            ++lostLogs;
            EXPECT_EQ(log.priority, 1);
            EXPECT_EQ(log.type, 2);
        }
    }
    EXPECT_EQ(lostLogs, 1u);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(api->GetAllDevices().size(), 1u) << "a lost camera stays listed";
    api->UnregisterCallback();
}

TEST_F(CHeartbeatTest, SetHeartbeatTimeRewritesTheCameraTimeout)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Case {
        double seconds;
        double period;
        uint32_t value;
    };
    for (const Case& c : {Case{2.5, 2.5, 10000u}, Case{0.05, 0.125, 500u}, Case{1.0, 1.0, 4000u}}) {
        api->SetHeartbeatTime(c.seconds);
        EXPECT_DOUBLE_EQ(api->GetHeartbeatTime(), c.period);
        EXPECT_EQ(camera->GetRegister(kHeartbeatRegister).value_or(0), c.value) << c.seconds;
    }
    EXPECT_TRUE(device->IsConnected());
}

// A new period applies at once, also after a long one: the restart of the
// heartbeat timer must not be swallowed by the stopped wait of the old period.
TEST_F(CHeartbeatTest, ShorterPeriodTakesEffectAtOnceAfterALongOne)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        api->SetHeartbeatTime(3600.0);
        api->SetHeartbeatTime(0.125);
        // SetHeartbeatTime's own writes of the time-out are in already; the
        // ticks of the new period follow them.
        const size_t before = HeartbeatWrites();
        ASSERT_TRUE(WaitFor([&] { return HeartbeatWrites() >= before + 2; }, std::chrono::seconds(3)))
            << "the 125 ms period never started";
    }
    EXPECT_TRUE(device->IsConnected());
}

TEST_F(CHeartbeatTest, UnconnectedCameraGetsNoHeartbeat)
{
    ASSERT_NE(FindCamera(), nullptr);
    api->SetHeartbeatTime(0.125);
    EXPECT_EQ(camera->GetRegister(kHeartbeatRegister).value_or(0), 3000u) << "no write to a camera not connected";
    // A connected camera would have had many heartbeats by the time this
    // one would have been declared lost twice.
    EXPECT_FALSE(WaitFor([&] { return HeartbeatWrites() > 0; }, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(CHeartbeatTest, ReleaseControlChannelsFreesEveryConnectedCamera)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    camera->Transcript().Clear();
    api->ReleaseControlChannels();
    EXPECT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
    auto releases = [&] {
        const auto writes = RegisterWrites(kPrivilegeRegister);
        return static_cast<size_t>(std::count(writes.begin(), writes.end(), 0u));
    };
    // The camera may note the datagram just after it has acted on it.
    EXPECT_TRUE(WaitFor([&] { return releases() > 0; }, std::chrono::seconds(2)));
    EXPECT_EQ(releases(), 1u);
}

} // namespace
} // namespace ovra::test
