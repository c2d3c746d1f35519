// Connects that cannot succeed: the last-error code each leaves and what
// reaches the camera before and after the refusal.
#include "ConnectFixture.h"

#include <cstdlib>

namespace ovra::test {
namespace {

std::vector<uint8_t> AnnouncementOf(uint32_t ip, uint64_t mac)
{
    std::vector<uint8_t> image(gvcp::kDiscoveryAckSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    image[18] = uint8_t(mac >> 40);
    image[19] = uint8_t(mac >> 32);
    put32(20, uint32_t(mac));
    put32(44, ip);
    put32(60, 0xFFFFFF00u);
    return image;
}

// A GenICam root that holds the statistics descriptions but not the fallback
// camera description; the real root comes back on destruction.
class CGenICamRootWithoutFallback
{
public:
    CGenICamRootWithoutFallback()
    {
        const char* real = std::getenv("OPTICORE_GENICAM_ROOT_V3_0");
        if (real == nullptr)
            return;
        m_real = real;
        char pattern[] = "/tmp/ovra-connect-root-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_root = pattern;
        const std::string device = m_root + "/xml/Device";
        if (std::system(("mkdir -p " + device + " && cp " + m_real + "/xml/Device/*.xml " + device).c_str()) != 0)
            return;
        m_ok = setenv("OPTICORE_GENICAM_ROOT_V3_0", m_root.c_str(), 1) == 0;
    }
    ~CGenICamRootWithoutFallback()
    {
        if (!m_real.empty())
            setenv("OPTICORE_GENICAM_ROOT_V3_0", m_real.c_str(), 1);
        if (!m_root.empty())
            (void)std::system(("rm -rf " + m_root).c_str());
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_real;
    std::string m_root;
    bool m_ok = false;
};

// Log events that hold the fragment.
size_t LogsWith(const CEventRecorder& events, const std::string& fragment)
{
    size_t count = 0;
    for (const _EventMessage& message : events.Logs())
        count += message.text.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(CConnectTest, DeviceWithErrorCodeReportsItAndSendsNothing)
{
    for (uint32_t code : {1u, 5u}) {
        const auto image = AnnouncementOf(kCameraIp, 0x02004F56EE00ull + code);
        IDevice* device = AddDevice(api, image.data(), image.size(), ovra_DEVICE_TYPE_GEV_UNUSABLE, code);
        ASSERT_NE(device, nullptr);
        api->GetLastError(true);
        camera->Transcript().Clear();
        EXPECT_FALSE(device->Connect());
        EXPECT_EQ(api->GetLastError(true), code);
        EXPECT_EQ(CountReceived(), 0u);
    }
}

TEST_F(CConnectTest, SilentCameraIsNotFound)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    camera->InjectFault(EFault::Drop, 1000);
    api->GetLastError(true);
    camera->Transcript().Clear();
    events.Clear();
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api->GetLastError(true), 8);
    EXPECT_EQ(LogsWith(events, "Connect failed: the camera did not answer a discovery at its address."), 1u);
    for (const SAccess& a : Trace())
        EXPECT_EQ(a.kind, 'D') << "only discovery before the camera is known to answer: " << a;
    EXPECT_FALSE(camera->IsControlChannelHeld());
}

// A discovery lost on the way is sent again within the connect's own bound,
// as every other command is: the camera misses the first two searches at its
// address and the connect goes on with a later one. The default time-out
// here is ten attempts of half a second, so that a busy machine that also
// lets an answered try run out still connects.
TEST_F(CConnectTest, LostSearchesAtTheCamerasAddressAreSentAgain)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    SetCommandTiming(api, kConnectPeriod, 10 * kConnectPeriod);
    camera->InjectFault(EFault::Drop, 2);
    api->GetLastError(true);
    camera->Transcript().Clear();
    EXPECT_TRUE(device->Connect()) << DescribeLog();
    EXPECT_EQ(api->GetLastError(false), 0);
    size_t searches = 0;
    for (const SAccess& a : Trace())
        searches += a.kind == 'D' ? 1 : 0;
    EXPECT_GE(searches, 3u) << "two lost, a later one answered";
    EXPECT_TRUE(camera->IsControlChannelHeld());
    device->Disconnect();
}

TEST_F(CConnectTest, ClaimRefusedByAnotherHolderSaysSoAndWritesNothingElse)
{
    // Another camera API in the same host holds the control channel.
    CTestApi other;
    ASSERT_TRUE(other.Start()) << other.InitFailure();
    SetCommandTiming(other, kConnectPeriod, 3 * kConnectPeriod);
    other->SetHeartbeatTime(3600.0);
    ASSERT_TRUE(other->FindDevice(kCameraIp, 1.0));
    auto held = other->GetDeviceByIp(kCameraIp);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held.front()->Connect());
    ASSERT_TRUE(camera->IsControlChannelHeld());

    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    api->GetLastError(true);
    camera->Transcript().Clear();
    events.Clear();
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api->GetLastError(true), OVRA_ERROR_ACCESS_DENIED);
    EXPECT_EQ(LogsWith(events, "Connect failed: another application holds the camera"), 1u);
    EXPECT_EQ(LogsWith(events, "Connect failed: the camera did not grant the control channel"), 0u);
    EXPECT_EQ(events.EventCount("connect"), 0u);
    EXPECT_FALSE(device->IsConnected());
    for (const SAccess& a : Trace()) {
        if (a.kind == 'W') {
            EXPECT_EQ(a.address, gvcp::kRegControlChannel) << "after a refused claim: " << a;
        }
        EXPECT_NE(a.kind, 'M') << "no description is read";
    }
    EXPECT_TRUE(camera->IsControlChannelHeld()) << "the other holder keeps the camera";
    other.reset();
}

TEST_F(CConnectTest, StreamSetUpOrDescriptionFailureReleasesTheChannel)
{
    // Each failure leaves a last error of its own and says why in the log,
    // next to the texts the steps always log.
    struct SCase
    {
        const char* what;
        bool brokenDescription;
        bool refuseHeartbeatTimeout;
        int lastError;
        std::vector<std::string> reasons;
    };
    const SCase cases[] = {
        {"description not loadable",
         true,
         false,
         11,
         {"does not load: Description is no well-formed XML", "Connect failed: no GenICam description could be "
                                                              "loaded."}},
        {"heartbeat time-out refused",
         false,
         true,
         10,
         {"Connect failed: the camera did not acknowledge the write of the heartbeat time-out."}},
    };
    for (const SCase& c : cases) {
        SSimCameraConfig config = CameraConfig();
        std::unique_ptr<CGenICamRootWithoutFallback> root;
        if (c.brokenDescription) {
            config.descriptionText = "<RegisterDescription this is not XML";
            // Without the library's fallback description nothing can load.
            root = std::make_unique<CGenICamRootWithoutFallback>();
            ASSERT_TRUE(root->Ok());
        }
        OpenCamera(config);
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr) << c.what;
        if (c.refuseHeartbeatTimeout) {
            ASSERT_TRUE(camera->AddRegister(gvcp::kRegHeartbeatTimeout, 3000, EAccess::ReadOnly));
        }
        api->GetLastError(true);
        camera->Transcript().Clear();
        events.Clear();
        EXPECT_FALSE(device->Connect()) << c.what;
        EXPECT_FALSE(device->IsConnected()) << c.what;
        EXPECT_FALSE(camera->IsControlChannelHeld()) << c.what;
        EXPECT_EQ(LastWritten(gvcp::kRegControlChannel), 0u) << c.what << ": the claim is released";
        EXPECT_EQ(api->GetLastError(true), c.lastError) << c.what;
        for (const std::string& reason : c.reasons)
            EXPECT_GE(LogsWith(events, reason), 1u) << c.what << ": " << reason;
        if (c.refuseHeartbeatTimeout) {
            for (const SAccess& a : Trace())
                EXPECT_NE(a.kind, 'M') << "no description is read after a failed stream set-up";
        }
        // The failure tail loads the statistics map all the same.
        EXPECT_NE(device->GetRootStatisticsNode().GetHandle(), nullptr) << c.what;
    }
}

// The camera sits in 192.168.77.0/24, reached through a route of the link
// whose host end only has 10.78.0.1/24: it answers the discovery, but no
// local address lies in its subnet.
TEST_F(CConnectTest, CameraOutsideEveryLocalSubnetGetsNothingAfterTheDiscovery)
{
    constexpr uint32_t kForeignIp = 0xC0A84D0Au; // 192.168.77.10
    network.AddPeerAddress(peer, "192.168.77.10/24");
    ASSERT_EQ(std::system("ip route add 192.168.77.0/24 dev vapi0"), 0);
    camera.reset();
    camera = std::make_unique<CSimCamera>(CameraConfig());
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera->Open("192.168.77.10"); });
    ASSERT_TRUE(opened) << camera->LastError();

    ASSERT_TRUE(api->FindDevice(kForeignIp, 1.0));
    auto found = api->GetDeviceByIp(kForeignIp);
    ASSERT_EQ(found.size(), 1u);
    auto* device = found.front();
    ASSERT_EQ(GetHostAddress(api, device), 0u);
    api->GetLastError(true);
    camera->Transcript().Clear();

    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api->GetLastError(true), 8);
    for (const SAccess& a : Trace())
        EXPECT_EQ(a.kind, 'D') << "nothing after the discovery: " << a;
    EXPECT_FALSE(camera->IsControlChannelHeld());
}

} // namespace
} // namespace ovra::test
