// A camera replaced by another one (another MAC) at the same address: the
// old camera's handle acts on nothing of the new camera's. Its Connect is
// refused with a reason of its own before anything reaches the new camera,
// its Disconnect sends nothing there, and the new camera's handle connects,
// stays connected and keeps streaming.
#include "ConnectFixture.h"

#include "CameraApiFixture.h"

namespace ovra::test {
namespace {

class CStaleHandleTest : public CConnectTest
{
protected:
    static constexpr uint64_t kReplacementMac = 0x02004F5652EEull;

    // The camera at the address goes, and another one takes the address.
    void ReplaceCamera()
    {
        SSimCameraConfig config = CameraConfig();
        config.mac = kReplacementMac;
        config.serial = "SIM00099";
        OpenCamera(config);
    }

    // The replacement's own entry, found by directed discoveries (repeated
    // while a busy machine lets the camera miss a search window).
    IDevice* FindReplacement()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (api->FindDevice(kCameraIp, kSearchPeriod)) {
                if (IDevice* found = api->GetDeviceByMac(kReplacementMac))
                    return found;
            }
        }
        return nullptr;
    }

    size_t LogsWith(const std::string& fragment) const
    {
        size_t count = 0;
        for (const _EventMessage& message : events.Logs())
            count += message.text.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }

    size_t PrivilegeWrites() const
    {
        size_t count = 0;
        for (const SAccess& a : Trace())
            count += a.kind == 'W' && a.address == gvcp::kRegControlChannel ? 1 : 0;
        return count;
    }
};

// The old camera was lost (its heartbeat went unanswered) before the new one
// took its address, as when a camera is killed and replaced.
TEST_F(CStaleHandleTest, HandleOfALostCameraLeavesTheCameraNowAtItsAddressAlone)
{
    api->SetHeartbeatTime(0.125);
    IDevice* stale = ConnectCamera();
    ASSERT_NE(stale, nullptr) << connectFailure;
    camera.reset();
    ASSERT_TRUE(WaitFor([&] { return !stale->IsConnected(); }, std::chrono::seconds(10)));
    ReplaceCamera();
    IDevice* fresh = FindReplacement();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, stale);
    ASSERT_TRUE(fresh->Connect());

    api->GetLastError(true);
    camera->Transcript().Clear();
    events.Clear();
    stale->Disconnect();
    EXPECT_EQ(PrivilegeWrites(), 0u) << "no release reaches the camera now at the address";
    EXPECT_TRUE(fresh->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(events.EventCount("disconnect"), 0u);

    camera->Transcript().Clear();
    events.Clear();
    for (int retry = 0; retry < 3; ++retry) {
        EXPECT_FALSE(stale->Connect()) << "retry " << retry;
        EXPECT_EQ(api->GetLastError(true), OVRA_ERROR_OTHER_DEVICE) << "retry " << retry;
    }
    EXPECT_EQ(LogsWith("Connect failed: the camera at its address is another device (MAC 02:00:4F:56:52:EE"), 3u);
    EXPECT_EQ(events.EventCount("connect"), 0u);
    EXPECT_EQ(events.EventCount("disconnect"), 0u);
    // The new camera's own heartbeat reads (of the privilege register) go on
    // meanwhile; everything else is the stale handle's doing.
    for (const SAccess& a : Trace()) {
        if (a.kind == 'R' && a.address == gvcp::kRegControlChannel)
            continue;
        EXPECT_EQ(a.kind, 'D') << "only the discovery that finds another camera there: " << a;
    }
    EXPECT_FALSE(stale->IsConnected());
    EXPECT_TRUE(fresh->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(StreamCompleteFrames(fresh, 5), 5);
}

// The old camera's handle still counts as connected (no heartbeat noticed the
// loss yet) when the new camera at its address is connected: the new claim's
// answer belongs to the new handle, and the old handle's Disconnect ends only
// its own session.
TEST_F(CStaleHandleTest, HandleStillConnectedWhenItsAddressIsTakenOverEndsOnlyItsOwnSession)
{
    IDevice* stale = ConnectCamera();
    ASSERT_NE(stale, nullptr) << connectFailure;
    ReplaceCamera();
    IDevice* fresh = FindReplacement();
    ASSERT_NE(fresh, nullptr);
    events.Clear();
    ASSERT_TRUE(fresh->Connect()) << "the claim's answer belongs to the handle that claimed";
    EXPECT_EQ(events.EventCount("connect"), 1u);
    EXPECT_TRUE(stale->IsConnected());

    camera->Transcript().Clear();
    events.Clear();
    stale->Disconnect();
    EXPECT_FALSE(stale->IsConnected());
    EXPECT_EQ(events.EventCount("disconnect"), 1u) << "the stale handle's own session ends";
    EXPECT_EQ(PrivilegeWrites(), 0u) << "no release reaches the camera now at the address";
    EXPECT_TRUE(fresh->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(StreamCompleteFrames(fresh, 5), 5);
}

} // namespace
} // namespace ovra::test
