// A call's time-out bounds the call: a call that cannot get its turn ends at
// its time-out with the time-out error, a thread that loops on discovery
// keeps no other call from its turn, and a discovery takes about the time it
// was asked for.
//
// The bounds below are generous (the time-out plus two seconds): only a
// library that holds a caller past its time-out breaks them, never a busy
// machine. The retry period is set far beyond them, so that a pass or an
// attempt that is not cut to the call's time-out shows at once.

#include "CameraApiFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CCallTimeOutTest : public CCameraApiTest
{
protected:
    static constexpr double kLongRetryPeriod = 8.0;
    static constexpr double kMargin = 2.0; // seconds
    static constexpr GVCP_FLAGS kAcknowledge = 1;
    static constexpr uint16_t kDiscoveryCmd = 0x0002;
    static constexpr uint32_t kStreamPortRegister = 0x0D00;

    void UseLongRetryPeriod() { SetCommandTiming(api, kLongRetryPeriod, 3 * kFastPeriod); }

    static double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // A thread that runs discoveries of `seconds` until the test ends.
    void LoopDiscovery(double seconds)
    {
        discovery = std::thread([this, seconds] {
            while (!stopDiscovery) {
                api->FindAllDevices(seconds, kAcknowledge, ovra_DEVICE_TYPE(0));
                ++discoveries;
            }
        });
    }

    size_t DiscoveriesHeard() const { return Received(0x0002).size(); }

    void TearDown() override
    {
        stopDiscovery = true;
        if (discovery.joinable())
            discovery.join();
        CCameraApiTest::TearDown();
    }

    std::thread discovery;
    std::atomic<bool> stopDiscovery{false};
    std::atomic<int> discoveries{0};
};

TEST_F(CCallTimeOutTest, ACallThatCannotGetItsTurnEndsAtItsTimeOutWithTheTimeOutError)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    UseLongRetryPeriod();
    // One pass of three seconds holds the operation lock throughout.
    const size_t heardBefore = DiscoveriesHeard();
    discovery = std::thread([this] { api->FindAllDevices(3.0, kAcknowledge, ovra_DEVICE_TYPE(0)); });
    ASSERT_TRUE(WaitFor([&] { return DiscoveriesHeard() > heardBefore; }, 10s));

    api->GetLastError(true);
    uint32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ApiGetRegister(api, device, kPrivilegeRegister, &value, nullptr, 0.2, kAcknowledge));
    const double took = SecondsSince(start);
    EXPECT_EQ(api->GetLastError(true), OVRA_ERROR_TIMEOUT);
    EXPECT_LT(took, 0.2 + kMargin);

    // A feature's access through the port (with the default time-out) keeps
    // that cause too, instead of "no answer".
    EXPECT_ANY_THROW(ReadDevicePort(device, &value, kPrivilegeRegister, sizeof value));
    EXPECT_EQ(api->GetLastError(true), OVRA_ERROR_TIMEOUT);
}

TEST_F(CCallTimeOutTest, ARegisterReadBesideALoopingDiscoveryEndsWithinItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    UseLongRetryPeriod();
    LoopDiscovery(0.3);
    ASSERT_TRUE(WaitFor([&] { return discoveries.load() >= 1; }, 30s));

    for (int read = 0; read < 5; ++read) {
        api->GetLastError(true);
        uint32_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = ApiGetRegister(api, device, kPrivilegeRegister, &value, nullptr, 0.5, kAcknowledge);
        const double took = SecondsSince(start);
        EXPECT_TRUE(ok || api->GetLastError(false) == OVRA_ERROR_TIMEOUT) << "read " << read;
        EXPECT_LT(took, 0.5 + kMargin) << "read " << read;
    }
}

TEST_F(CCallTimeOutTest, ADiscoveryTakesAboutTheTimeItWasAskedFor)
{
    UseLongRetryPeriod();
    for (double asked : {0.3, 0.7}) {
        const size_t heardBefore = DiscoveriesHeard();
        const auto start = std::chrono::steady_clock::now();
        api->FindAllDevices(asked, kAcknowledge, ovra_DEVICE_TYPE(0));
        const double took = SecondsSince(start);
        // A pass ends by its own time-out, never before.
        EXPECT_GE(took, asked * 0.9) << asked << " s";
        EXPECT_LT(took, asked + kMargin) << asked << " s";
        EXPECT_GT(DiscoveriesHeard(), heardBefore) << asked << " s: nothing sent";
        EXPECT_FALSE(api->GetDeviceByIp(kCameraIp).empty()) << asked << " s: the camera answered";
    }
}

// A connect keeps its turn across its steps: beside a thread that loops on
// discovery, no discovery goes out between the connect's claim and its last
// write (the stream port), so the loop lengthens the connect by one pass at
// most, the wait for its turn. What went out in between is told by the
// request ids, which the API hands out in the order it sends (the camera
// serves its broadcast and its unicast socket in turn, so its own order of
// the two may differ).
TEST_F(CCallTimeOutTest, AConnectBesideALoopingDiscoveryRunsAllItsStepsInOneTurn)
{
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    LoopDiscovery(0.3);
    ASSERT_TRUE(WaitFor([&] { return discoveries.load() >= 1; }, 30s));
    camera->Transcript().Clear();

    ASSERT_TRUE(device->Connect()) << DescribeLog();
    uint16_t claim = 0;
    uint16_t lastWrite = 0;
    std::vector<uint16_t> discoveryIds;
    for (const auto& bytes : Received(kWriteRegCmd)) {
        const uint32_t address = bytes.size() >= 16 ? BeU32(bytes, 8) : 0;
        if (address == kPrivilegeRegister && claim == 0)
            claim = BeU16(bytes, 6);
        if (address == kStreamPortRegister)
            lastWrite = BeU16(bytes, 6);
    }
    for (const auto& bytes : Received(kDiscoveryCmd))
        discoveryIds.push_back(BeU16(bytes, 6));
    ASSERT_NE(claim, 0) << "no claim";
    ASSERT_GT(lastWrite, claim) << "no write of the stream port after the claim";
    const auto between = std::count_if(discoveryIds.begin(), discoveryIds.end(),
                                       [&](uint16_t id) { return id > claim && id < lastWrite; });
    EXPECT_EQ(between, 0) << "discoveries between the connect's steps, of " << lastWrite - claim << " request ids";
}

// The wait for a connect's turn has its bound: the default time-out. A
// connect whose turn does not come by then fails with the time-out error and
// sends the camera nothing.
TEST_F(CCallTimeOutTest, AConnectWhoseTurnDoesNotComeEndsWithTheTimeOutErrorAndSendsNothing)
{
    device = FindCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    // (The search's answer may still be noted as sent after this.)
    camera->Transcript().Clear();
    api->GetLastError(true);
    bool connected = true;
    {
        // Another call's turn, held until the connect has given up.
        const std::unique_lock<CTurnLock> held = TakeConnectTurn(api);
        ASSERT_TRUE(held.owns_lock());
        std::thread([&] { connected = device->Connect(); }).join();
    }
    EXPECT_FALSE(connected);
    EXPECT_EQ(api->GetLastError(true), OVRA_ERROR_TIMEOUT);
    const auto heard = camera->Transcript().Snapshot();
    EXPECT_TRUE(std::none_of(heard.begin(), heard.end(), [](const SDatagram& d) {
        return d.direction == SDatagram::EDirection::Received;
    })) << "the connect sent the camera something";
    const auto logs = events.Logs();
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const _EventMessage& log) {
                                return log.text.find("Connect failed: other calls held the camera API past the "
                                                     "time-out before its turn came.") != std::string::npos;
                            }),
              1)
        << DescribeLog();
}

} // namespace
} // namespace ovra::test
