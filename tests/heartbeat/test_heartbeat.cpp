// The heartbeat keeps a connected camera's control channel open by reading
// its privilege register, declares a camera lost exactly once when it falls
// silent or its answer no longer shows our control, and SetHeartbeatTime
// rewrites the camera's heartbeat time-out.
#include "CameraApiFixture.h"

#include <algorithm>
#include <atomic>

namespace ovra::test {
namespace {

constexpr const char* kLostText = "OpticoreAPI: Heartbeat Timeout. Lost connection to device.";
constexpr const char* kControlLostText =
    "OpticoreAPI: Control channel lost. The device no longer grants control to this application.";
constexpr uint16_t kStatusAccessDenied = 0x8006;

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
    // What a heartbeat that stopped leaves to tell: whether the camera was
    // lost (and why, in the log) or the ticks stopped with it connected,
    // whether the camera answered every read and still grants us control,
    // the longest gap between two reads it heard, and whether the worker
    // still runs.
    std::string Describe(size_t before) const
    {
        constexpr uint16_t kReadRegAck = 0x0081;
        size_t answers = 0;
        long long longestGapMs = 0;
        std::chrono::steady_clock::time_point lastRead{};
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction == SDatagram::EDirection::Sent && d.Code() == kReadRegAck) {
                ++answers;
            } else if (d.direction == SDatagram::EDirection::Received && IsHeartbeatRead(d.bytes)) {
                if (lastRead != std::chrono::steady_clock::time_point{})
                    longestGapMs = std::max<long long>(
                        longestGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(d.time - lastRead).count());
                lastRead = d.time;
            }
        }
        std::string text = "heartbeat reads " + std::to_string(HeartbeatReads()) + " (before " +
                           std::to_string(before) + ", longest gap " + std::to_string(longestGapMs) +
                           " ms), read answers the camera sent " + std::to_string(answers) +
                           ", camera grants control " + std::to_string(camera->IsControlChannelHeld()) +
                           ", connected " + std::to_string(device->IsConnected()) + ", retries " +
                           std::to_string(device->GetHeartbeatRetries()) + ", GVCP datagrams dropped on a full queue " +
                           std::to_string(api->GetGvcpQueueOverflowCount()) + ", events:";
        for (const std::string& event : events.Events())
            text += " " + event;
        text += DescribeLog();
        // A search runs on the API's worker, as the heartbeat does: whether
        // it still runs tells a stalled worker from ticks that stopped.
        text += "\n  a search through the worker now: ";
        text += api->FindDevice(kCameraIp, 1.0) ? "answered" : "failed";
        return text;
    }
};

TEST_F(CHeartbeatTest, AnsweringCameraStaysConnectedBeyondFourPeriods)
{
    // A half-second period: a heartbeat goes out each period and the camera
    // counts as lost after four unanswered ones, about two seconds without
    // an answer, which no loaded or emulated machine's scheduling takes; at
    // an eighth of a second it was half a second, and the test timing's.
    api->SetHeartbeatTime(0.5);
    ASSERT_NO_FATAL_FAILURE(Connect());
    const size_t timeoutWrites = RegisterWrites(kHeartbeatRegister).size();
    const size_t before = HeartbeatReads();
    // Eight periods of heartbeats: twice the time a silent camera would last.
    ASSERT_TRUE(WaitFor([&] { return HeartbeatReads() >= before + 8; }, std::chrono::seconds(60))) << Describe(before);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    // One heartbeat may be on its way, its answer not yet in.
    EXPECT_GE(device->GetHeartbeatRetries(), 2);
    EXPECT_EQ(EventCount("disconnect"), 0u);
    for (const auto& bytes : Received(kReadRegCmd)) {
        EXPECT_EQ(bytes[1] & 0x01, 0x01) << "heartbeats ask for an acknowledge";
        EXPECT_EQ(BeU16(bytes, 4), 4u) << "one register";
    }
    EXPECT_EQ(RegisterWrites(kHeartbeatRegister).size(), timeoutWrites) << "the ticks only read";
}

TEST_F(CHeartbeatTest, SilentCameraIsLostExactlyOnce)
{
    CListingRecorder recorder(api.get());
    api->RegisterCallback(&recorder);
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());

    ASSERT_TRUE(WaitFor([&] { return !recorder.Events().empty() && !device->IsConnected(); }, std::chrono::seconds(5)));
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

// A lost camera holds no control channel of ours: its Disconnect returns
// without a release (whose answers could never come), and raises nothing.
TEST_F(CHeartbeatTest, DisconnectOfALostCameraSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(ConnectThenSilence());
    ASSERT_TRUE(WaitFor([&] { return !device->IsConnected(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(WaitFor([&] { return EventCount("disconnect") == 1; }, std::chrono::seconds(5)));
    camera->Transcript().Clear();
    events.Clear();
    device->Disconnect();
    EXPECT_TRUE(RegisterWrites(kPrivilegeRegister).empty()) << "no release";
    EXPECT_EQ(EventCount("disconnect"), 0u);
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(CHeartbeatTest, SetHeartbeatTimeRewritesTheCameraTimeout)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Case
    {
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
// heartbeat timer must not be swallowed by the stopped wait of the old period,
// nor by a start of the previous change that the timer thread picks up while
// the next change is under way. Every restart is paired with the next tick at
// its period; some rounds change the period back and forth without a pause,
// so that changes meet the timer thread between two runs.
TEST_F(CHeartbeatTest, EveryPeriodChangeIsFollowedByTicksAtTheNewPeriod)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        for (int quick = 0; quick < round % 4; ++quick) {
            api->SetHeartbeatTime(0.125);
            api->SetHeartbeatTime(3600.0);
        }
        api->SetHeartbeatTime(3600.0);
        api->SetHeartbeatTime(0.125);
        // SetHeartbeatTime's own writes of the time-out are in already; the
        // ticks of the new period follow them.
        const size_t before = HeartbeatReads();
        ASSERT_TRUE(WaitFor([&] { return HeartbeatReads() >= before + 2; }, std::chrono::seconds(5)))
            << "the 125 ms period never started: " << Describe(before);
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
    EXPECT_FALSE(WaitFor([&] { return HeartbeatReads() > 0; }, std::chrono::milliseconds(1000)));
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

// What the camera answers to the heartbeat's read of its privilege register,
// and what the heartbeat must make of it. The camera keeps its own record of
// our control; the test changes only what the register reads back (a camera
// that was reset or handed control to another application), or makes the
// camera refuse the read.
struct SControlAnswer
{
    const char* name;
    uint32_t privilege;   // what the register reads back
    uint16_t status;      // non-zero: the read is refused with this status
    const char* lostText; // nullptr: still connected
};

void PrintTo(const SControlAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class CHeartbeatControlTest : public CHeartbeatTest, public ::testing::WithParamInterface<SControlAnswer>
{
};

TEST_P(CHeartbeatControlTest, AnswerDecidesWhetherControlIsHeld)
{
    const SControlAnswer& c = GetParam();
    api->SetHeartbeatTime(0.125);
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(camera->SetRegister(kPrivilegeRegister, c.privilege));
    if (c.status != 0)
        camera->InjectFault(EFault::ErrorStatus, 100000, c.status);
    const size_t before = HeartbeatReads();

    if (c.lostText == nullptr) {
        // Eight answered periods: twice the time a camera not answering
        // would last.
        ASSERT_TRUE(WaitFor([&] { return HeartbeatReads() >= before + 8; }, std::chrono::seconds(10)))
            << Describe(before);
        EXPECT_TRUE(device->IsConnected());
        EXPECT_EQ(EventCount("disconnect"), 0u);
        EXPECT_GE(device->GetHeartbeatRetries(), 2) << "one heartbeat may be on its way";
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return EventCount("disconnect") > 0 && events.LogCount(c.lostText) > 0; },
                        std::chrono::seconds(5)));
    EXPECT_FALSE(device->IsConnected());
    // The lost camera gets no more heartbeats, so no second report follows
    // (the 125 ms ticks go on meanwhile).
    const size_t readsAtLoss = HeartbeatReads();
    EXPECT_FALSE(WaitFor([&] { return EventCount("disconnect") > 1 || HeartbeatReads() > readsAtLoss + 1; },
                         std::chrono::milliseconds(600)));
    EXPECT_EQ(EventCount("disconnect"), 1u);
    EXPECT_EQ(events.LogCount(c.lostText), 1u);
    EXPECT_EQ(events.LogCount(kLostText) + events.LogCount(kControlLostText), 1u) << "one reason, once";
    for (const auto& log : events.Logs()) {
        if (log.text == c.lostText) {
            EXPECT_EQ(log.priority, 1);
            EXPECT_EQ(log.type, 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CHeartbeatControlTest,
                         ::testing::Values(SControlAnswer{"Exclusive", 0x1, 0, nullptr},
                                           SControlAnswer{"ControlAccess", 0x2, 0, nullptr},
                                           SControlAnswer{"ExclusiveWithSwitchoverEnabled", 0x5, 0, nullptr},
                                           SControlAnswer{"SwitchoverKeyBitsAndControl", 0xABCD0002u, 0, nullptr},
                                           SControlAnswer{"NoPrivilege", 0x0, 0, kControlLostText},
                                           SControlAnswer{"SwitchoverEnabledOnly", 0x4, 0, kControlLostText},
                                           SControlAnswer{"SwitchoverKeyBitsOnly", 0xABCD0000u, 0, kControlLostText},
                                           SControlAnswer{"ReadRefused", 0x1, kStatusAccessDenied, kLostText}),
                         [](const ::testing::TestParamInfo<SControlAnswer>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace ovra::test
