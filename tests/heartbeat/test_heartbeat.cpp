// The heartbeat keeps a connected camera's control channel open by reading
// its privilege register, declares a camera lost exactly once when it falls
// silent or its answer no longer shows our control, and SetHeartbeatTime
// rewrites the camera's heartbeat time-out.
#include "CameraApiFixture.h"
#include "CSocketThreadGate.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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
    explicit CListingRecorder(IOpticoreAPI* api) : m_api(api) {}
    void OnDisconnect(IDevice* device) override
    {
        listedInHandler.store(m_api->GetAllDevices().size());
        CEventRecorder::OnDisconnect(device);
    }
    std::atomic<size_t> listedInHandler{0};

private:
    IOpticoreAPI* m_api;
};

class CHeartbeatTest : public CCameraApiTest
{
protected:
    // The library's own record of its heartbeat reads (SetHeartbeatSentHook).
    void RecordSend()
    {
        std::lock_guard<std::mutex> lock(m_sentLock);
        m_sent.push_back(std::chrono::steady_clock::now());
    }
    size_t SentCount() const
    {
        std::lock_guard<std::mutex> lock(m_sentLock);
        return m_sent.size();
    }
    long long LongestSendGapMs() const
    {
        std::lock_guard<std::mutex> lock(m_sentLock);
        long long longest = 0;
        for (size_t i = 1; i < m_sent.size(); ++i)
            longest = std::max<long long>(
                longest, std::chrono::duration_cast<std::chrono::milliseconds>(m_sent[i] - m_sent[i - 1]).count());
        return longest;
    }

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
                           " ms; the library sent " + std::to_string(SentCount()) + ", longest gap between its sends " +
                           std::to_string(LongestSendGapMs()) + " ms), read answers the camera sent " +
                           std::to_string(answers) + ", camera grants control " +
                           std::to_string(camera->IsControlChannelHeld()) + ", connected " +
                           std::to_string(device->IsConnected()) + ", retries " +
                           std::to_string(GetHeartbeatRetries(device)) + ", GVCP datagrams dropped on a full queue " +
                           std::to_string(GetGvcpQueueOverflowCount(api)) + ", events:";
        for (const std::string& event : events.Events())
            text += " " + event;
        text += DescribeLog();
        // A search runs on the API's worker, as the heartbeat does: whether
        // it still runs tells a stalled worker from ticks that stopped.
        text += "\n  a search through the worker now: ";
        text += api->FindDevice(kCameraIp, 1.0) ? "answered" : "failed";
        return text;
    }

    void TearDown() override
    {
        // The hooks record into this fixture: gone with the API first.
        api.reset();
        CCameraApiTest::TearDown();
    }

private:
    mutable std::mutex m_sentLock;
    std::vector<std::chrono::steady_clock::time_point> m_sent; // guarded by m_sentLock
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
    EXPECT_GE(GetHeartbeatRetries(device), 2);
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
// the next change is under way. Every restart is paired with the next reads at
// its period, counted from the library's own record of what it sent and from
// what the camera heard; some rounds change the period back and forth without
// a pause, so that changes meet the timer thread between two runs. The camera
// keeps control whatever the gaps: how late the system runs the heartbeat's
// thread is the scheduler's, and a failure shows the library's gaps beside the
// camera's.
class CHeartbeatPaceTest : public CHeartbeatTest
{
protected:
    SSimCameraConfig CameraConfig() const override
    {
        SSimCameraConfig config = CHeartbeatTest::CameraConfig();
        config.expireControl = false;
        return config;
    }
};

TEST_F(CHeartbeatPaceTest, EveryPeriodChangeIsFollowedByTicksAtTheNewPeriod)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    api.Facade().SetHeartbeatSentHook([this](uint32_t, uint16_t) { RecordSend(); });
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
        const size_t sentBefore = SentCount();
        const size_t before = HeartbeatReads();
        ASSERT_TRUE(WaitFor([&] { return SentCount() >= sentBefore + 2 && HeartbeatReads() >= before + 2; },
                            std::chrono::seconds(5)))
            << "the 125 ms period never started: " << Describe(before);
    }
    EXPECT_TRUE(device->IsConnected()) << Describe(0);
}

// A camera never holds a time-out shorter than four periods of the heartbeat
// that runs, or it takes control away between two reads: at every change, the
// moment the heartbeat's timer takes the new period, the camera's time-out
// already covers it (a longer period starts once the camera holds its longer
// time-out; a shorter time-out follows the faster heartbeat).
TEST_F(CHeartbeatTest, TheCameraHoldsFourPeriodsOfTimeOutWheneverTheHeartbeatTakesANewPeriod)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::vector<std::string> tooShort;
    api.Facade().SetHeartbeatRestartHook([&](uint32_t periodMs) {
        const uint32_t held = camera->GetRegister(kHeartbeatRegister).value_or(0);
        if (held < 4ull * periodMs)
            tooShort.push_back(std::to_string(periodMs) + " ms period with " + std::to_string(held) + " ms time-out");
    });
    for (double seconds : {0.125, 3600.0, 0.125, 0.5, 2.0, 0.25})
        api->SetHeartbeatTime(seconds);
    api.Facade().SetHeartbeatRestartHook(nullptr);
    for (const std::string& change : tooShort)
        ADD_FAILURE() << "the heartbeat took a " << change;
    EXPECT_EQ(camera->GetRegister(kHeartbeatRegister).value_or(0), 1000u);
    EXPECT_TRUE(device->IsConnected());
}

// The heartbeat waits for nothing the worker runs: while a long task holds
// the worker, the reads go out at their period and their answers keep the
// camera counted as present.
TEST_F(CHeartbeatTest, TheHeartbeatGoesOnWhileTheWorkerIsBusy)
{
    api->SetHeartbeatTime(0.125);
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    bool running = false;
    auto busy = api.Facade().Worker().Push([&] {
        std::unique_lock<std::mutex> lock(gate);
        running = true;
        opened.notify_all();
        opened.wait(lock, [&] { return open; });
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(30), [&] { return running; }));
    }
    // Twice the reads a camera can go unanswered before it counts as lost.
    const size_t before = HeartbeatReads();
    const bool beat = WaitFor([&] { return HeartbeatReads() >= before + 8; }, std::chrono::seconds(30));
    const bool connected = device->IsConnected();
    const int retries = GetHeartbeatRetries(device);
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    busy.wait();
    EXPECT_TRUE(beat) << "no heartbeat while the worker was busy: " << Describe(before);
    EXPECT_TRUE(connected) << Describe(before);
    EXPECT_GE(retries, 2) << "the answers were not counted while the worker was busy";
    EXPECT_EQ(EventCount("disconnect"), 0u);
}

// A camera that answers every read is not lost because the system does not
// run the thread that receives its answers: the GVCP sockets' threads are
// parked as the answers arrive (a hook blocks them), so the heartbeat finds
// its retries spent and takes the waiting answers in itself, and the camera
// stays connected for twice its time-out. Once it really stops answering, it
// is lost all the same.
TEST_F(CHeartbeatTest, AnswersWaitingOnParkedSocketsKeepTheCameraConnected)
{
    // A period that leaves the simulated camera, a thread of this busy
    // process, a whole second to answer before its time-out.
    api->SetHeartbeatTime(0.25);
    ASSERT_NO_FATAL_FAILURE(Connect());
    CSocketThreadGate gate(api.Facade());

    // Eight reads: twice the four periods a silent camera lasts.
    const size_t before = HeartbeatReads();
    ASSERT_TRUE(WaitFor([&] { return gate.Parked() > 0 && (HeartbeatReads() >= before + 8 || !device->IsConnected()); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(device->IsConnected()) << "lost while its answers waited on parked sockets: " << Describe(before);

    camera->InjectFault(EFault::Drop, 100000);
    EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, std::chrono::seconds(30)))
        << "a silent camera behind parked sockets was never lost";
    gate.Open();
    // The loss is told to the handlers before it is logged.
    EXPECT_TRUE(WaitFor([&] { return EventCount("disconnect") == 1 && events.LogCount(kLostText) > 0; },
                        std::chrono::seconds(10)));
    EXPECT_EQ(EventCount("disconnect"), 1u);
    EXPECT_EQ(events.LogCount(kLostText), 1u);
}

// Heartbeat reads and commands draw their request ids from one count, which
// wraps; a heartbeat read the camera never answered stays awaited meanwhile.
// The answer to a command that gets such an id is the command's: read as the
// heartbeat's, its value (here one without any privilege bit) would end
// the camera's control.
TEST_F(CHeartbeatTest, ACommandsAnswerIsNotTakenForAnAwaitedHeartbeatWithItsId)
{
    constexpr uint32_t kRegister = 0x0D08;
    constexpr uint16_t kReadRegCmd = 0x0080;
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(camera->SetRegister(kRegister, 0));
    uint32_t value = 1;
    ASSERT_TRUE(device->GetRegister(kRegister, &value, nullptr, 0.0, 1));
    uint16_t lastId = 0;
    for (const auto& d : camera->Transcript().Snapshot())
        if (d.direction == SDatagram::EDirection::Received && d.Code() == kReadRegCmd)
            lastId = d.Id();
    ASSERT_NE(lastId, 0);
    // Every id the next reads may take (a heartbeat read may go out first)
    // is awaited as a heartbeat's.
    std::vector<uint16_t> awaited;
    for (uint16_t id = static_cast<uint16_t>(lastId + 1); awaited.size() < 8; ++id)
        if (id != 0)
            awaited.push_back(id);
    for (uint16_t id : awaited)
        NoteHeartbeatRead(device, id);

    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(device->GetRegister(kRegister, &value, nullptr, 0.0, 1)) << i;
        EXPECT_EQ(value, 0u);
    }
    uint16_t readId = 0;
    for (const auto& d : camera->Transcript().Snapshot())
        if (d.direction == SDatagram::EDirection::Received && d.Code() == kReadRegCmd && BeU32(d.bytes, 8) == kRegister)
            readId = d.Id();
    ASSERT_NE(std::find(awaited.begin(), awaited.end(), readId), awaited.end())
        << "the reads took ids no heartbeat awaited: " << readId;
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(EventCount("disconnect"), 0u);
    EXPECT_EQ(events.LogCount(kControlLostText), 0u) << DescribeLog();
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
    api.Facade().ReleaseControlChannels();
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
        EXPECT_GE(GetHeartbeatRetries(device), 2) << "one heartbeat may be on its way";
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
