// Discovery over two veth links with a simulated camera on each: one entry
// per camera, the socket map, the type filter, IP configuration checks and
// FORCEIP into the host's subnet, and readers of the list during discovery.
#include "CameraApiFixture.h"
#include "api/COpticoreAPI.h"
#include "stream/CImageEngines.h"
#include "GvcpConstants.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace ovra::test {
namespace {

constexpr uint32_t kHostA = 0x0A4F0101u;    // 10.79.1.1
constexpr uint32_t kCameraA = 0x0A4F0102u;  // 10.79.1.2
constexpr uint32_t kHostB = 0x0A4F0201u;    // 10.79.2.1
constexpr uint32_t kCameraB = 0x0A4F0202u;  // 10.79.2.2
constexpr uint32_t kForeignB = 0xC0A8050Au; // 192.168.5.10
constexpr uint32_t kMask24 = 0xFFFFFF00u;

class CTwoLinksTest : public ::testing::Test
{
protected:
    virtual uint32_t CameraBAddress() const { return kCameraB; }
    virtual uint64_t CameraAMac() const { return 0x02004F560001ull; }
    // Addresses of the links: host A, camera A, host B and the prefix length.
    virtual uint32_t HostAAddress() const { return kHostA; }
    virtual uint32_t CameraAAddress() const { return kCameraA; }
    virtual uint32_t HostBAddress() const { return kHostB; }
    virtual std::string Prefix() const { return "/24"; }

    void SetUp() override
    {
        EnsureGenICamRoot();
        peerA = network.AddPeer("vdisc0", Dotted(HostAAddress()) + Prefix(), Dotted(CameraAAddress()) + Prefix());
        peerB = network.AddPeer("vdisc1", Dotted(HostBAddress()) + Prefix(), Dotted(CameraBAddress()) + Prefix());
        cameraA = OpenCamera(peerA, CameraAAddress(), CameraAMac(), "SIMA0001");
        cameraB = OpenCamera(peerB, CameraBAddress(), 0x02004F560002ull, "SIMB0002");
        ASSERT_TRUE(cameraA && cameraB);
        AssertOnlyOwnInterfaces();
        ASSERT_TRUE(api.Start()) << api.InitFailure();
    }

    void TearDown() override
    {
        api.reset();
        cameraA.reset();
        cameraB.reset();
    }

    std::unique_ptr<CSimCamera> OpenCamera(int peer, uint32_t ip, uint64_t mac, const std::string& serial,
                                           uint32_t mask = kMask24)
    {
        SSimCameraConfig config;
        config.mac = mac;
        config.serial = serial;
        config.mask = mask;
        auto camera = std::make_unique<CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(Dotted(ip)); });
        EXPECT_TRUE(opened) << camera->LastError();
        return opened ? std::move(camera) : nullptr;
    }

    IDevice* Only(uint32_t ip)
    {
        auto found = api->GetDeviceByIp(ip);
        return found.size() == 1 ? found.front() : nullptr;
    }

    // The entries of both cameras into deviceA and deviceB; a fatal failure
    // when either is not listed exactly once.
    void ListBoth()
    {
        deviceA = Only(CameraAAddress());
        deviceB = Only(CameraBAddress());
        ASSERT_NE(deviceA, nullptr);
        ASSERT_NE(deviceB, nullptr);
    }

    void DiscoverBoth()
    {
        api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
        ListBoth();
    }

    // Searches with the filter until both cameras answered the same search;
    // false when that takes more than a minute. On a busy machine a camera's
    // answer may miss the one-second window of a search (its thread not run
    // in time): the callers test what a search makes of the answers it
    // hears, not how soon they come.
    bool DiscoverUntilBothAnswer(ovra_DEVICE_TYPE filter, uint8_t flags = 0x01)
    {
        return SearchUntil([&] { api->FindAllDevices(1.0, flags, filter); },
                           [&] {
                               const std::vector<IDevice*> devices = api->GetAllDevices();
                               return devices.size() >= 2 && std::all_of(devices.begin(), devices.end(),
                                                                         [](IDevice* d) { return d->IsOnNetwork(); });
                           });
    }

    // Repeats a search until what it should find is listed; false when that
    // takes more than a minute (a cold, busy machine runs a camera's thread
    // too late for a search window now and then).
    template <class TSearch, class TFound>
    bool SearchUntil(TSearch search, TFound found)
    {
        return WaitFor(
            [&] {
                search();
                return found();
            },
            std::chrono::seconds(60));
    }

    static size_t DiscoveriesReceived(const CSimCamera& camera)
    {
        size_t n = 0;
        for (const auto& d : camera.Transcript().Snapshot())
            n += d.direction == SDatagram::EDirection::Received && d.Code() == gvcp::kDiscoveryCmd ? 1 : 0;
        return n;
    }

    CTestNetwork network;
    int peerA = -1;
    int peerB = -1;
    std::unique_ptr<CSimCamera> cameraA;
    std::unique_ptr<CSimCamera> cameraB;
    CTestApi api;
    IDevice* deviceA = nullptr;
    IDevice* deviceB = nullptr;
};

TEST_F(CTwoLinksTest, EachCameraListedOnceWithTheAddressThatHearsIt)
{
    api->FindAllDevices(1.0, 0x11, ovra_DEVICE_TYPE(0));
    ASSERT_TRUE(DiscoverUntilBothAnswer(ovra_DEVICE_TYPE(0)));

    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(ListBoth());
    EXPECT_TRUE(deviceA->IsOnNetwork());
    EXPECT_EQ(deviceA->GetDeviceType(), ovra_DEVICE_TYPE_GEV);
    EXPECT_EQ(api->GetDeviceByMac(0x02004F560002ull), deviceB);
    EXPECT_EQ(api->GetDeviceByMac(0xFFFF02004F560002ull), deviceB) << "only the low 48 bits count";
    EXPECT_EQ(api->GetDeviceBySerialNumber("SIMA0001"), deviceA);
    EXPECT_EQ(api->GetDeviceBySerialNumber("SIMA000"), nullptr);

    const auto map = api.Facade().GetSocketMap();
    ASSERT_EQ(map.count(kCameraA), 1u);
    ASSERT_EQ(map.count(kCameraB), 1u);
    // Each camera was heard through its own link (the broadcast answers of
    // the first search arrive on the broadcast socket).
    auto holds = [&](uint32_t camera, uint32_t local) {
        const auto& list = map.at(camera);
        return std::find(list.begin(), list.end(), local) != list.end();
    };
    EXPECT_TRUE(holds(kCameraA, kHostA));
    EXPECT_TRUE(holds(kCameraB, kHostB));
    EXPECT_EQ(GetHostAddress(api, deviceA), kHostA);
    EXPECT_EQ(GetHostAddress(api, deviceB), kHostB);
}

TEST_F(CTwoLinksTest, BroadcastAnswersRecordTheInterfaceThatHeardThem)
{
    // With the broadcast-acknowledge flag the cameras answer to
    // 255.255.255.255, which only the wildcard broadcast socket hears.
    ASSERT_TRUE(DiscoverUntilBothAnswer(ovra_DEVICE_TYPE(0), 0x11));
    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    const auto map = api.Facade().GetSocketMap();
    for (const auto& [camera, host] : {std::pair{kCameraA, kHostA}, std::pair{kCameraB, kHostB}}) {
        ASSERT_EQ(map.count(camera), 1u);
        const auto& locals = map.at(camera);
        ASSERT_FALSE(locals.empty());
        EXPECT_EQ(locals.front(), host) << Dotted(camera);
        EXPECT_EQ(std::count(locals.begin(), locals.end(), 0u), 0) << Dotted(camera) << " recorded with address 0";
        EXPECT_EQ(GetHostAddress(api, Only(camera)), host);
    }
}

TEST_F(CTwoLinksTest, TypeFilterMarksOthersOffTheNetworkButKeepsThem)
{
    EXPECT_TRUE(DiscoverUntilBothAnswer(ovra_DEVICE_TYPE_GEV));
    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    for (IDevice* device : api->GetAllDevices())
        EXPECT_TRUE(device->IsOnNetwork());

    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE_U3V);
    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    for (IDevice* device : api->GetAllDevices())
        EXPECT_FALSE(device->IsOnNetwork());
}

TEST_F(CTwoLinksTest, TimeOutZeroRunsThreeBroadcastPasses)
{
    SetCommandTiming(api, 0.1, 0.3);
    api->FindAllDevices(0.0, 0x01, ovra_DEVICE_TYPE(0));
    // The cameras note a datagram on their own threads, which may run after
    // the search returned; no fourth pass can come.
    for (const CSimCamera* camera : {cameraA.get(), cameraB.get()}) {
        WaitFor([&] { return DiscoveriesReceived(*camera) >= 3; }, std::chrono::seconds(30));
        EXPECT_EQ(DiscoveriesReceived(*camera), 3u);
    }
    // Which answers come inside windows of a tenth of a second is the
    // scheduler's; none is listed twice.
    EXPECT_LE(api->GetAllDevices().size(), 2u);
}

TEST_F(CTwoLinksTest, ListReadersRaceNoDiscoveryPass)
{
    SetCommandTiming(api, 0.1, 0.3);
    std::atomic<bool> stop{false};
    std::atomic<size_t> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            for (IDevice* device : api->GetAllDevices())
                (void)device->GetSerialNumber();
            (void)api->GetDeviceByMac(0x02004F560001ull);
            (void)api->GetDeviceBySerialNumber("SIMB0002");
            (void)api->GetDeviceByIp(kCameraA);
            (void)api.Facade().GetSocketMap();
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 3; ++i)
        api->FindAllDevices(0.3, 0x01, ovra_DEVICE_TYPE(0));
    stop.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0u);
    EXPECT_LE(api->GetAllDevices().size(), 2u) << "a camera listed twice";
    SetCommandTiming(api, 1.0, 3.0);
    EXPECT_TRUE(DiscoverUntilBothAnswer(ovra_DEVICE_TYPE(0)));
    EXPECT_EQ(api->GetAllDevices().size(), 2u);
}

TEST_F(CTwoLinksTest, CameraWithMacZeroTakesOverNoOtherEntry)
{
    // An entry with MAC 0 of another kind (as the USB3 Vision enumeration
    // makes them) must stay what it is.
    const auto image = DiscoveryAnnouncement(0, 0);
    IDevice* usb = AddDevice(api, image.data(), image.size(), ovra_DEVICE_TYPE_U3V, 0);
    cameraA.reset();
    cameraA = OpenCamera(peerA, kCameraA, 0, "SIMZERO1");
    ASSERT_TRUE(cameraA);

    EXPECT_TRUE(SearchUntil([&] { api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0)); },
                            [&] { return Only(kCameraA) != nullptr && Only(kCameraB) != nullptr; }));

    EXPECT_EQ(api->GetAllDevices().size(), 3u);
    EXPECT_EQ(usb->GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    EXPECT_EQ(usb->GetIpAddress(), 0u);
    IDevice* zero = Only(kCameraA);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetSerialNumber(), "SIMZERO1");
    EXPECT_EQ(zero->GetDeviceType(), ovra_DEVICE_TYPE_GEV);
}

// A camera found by a directed search alone: its answer reaches the directed
// socket, bound to no address, and is still recorded with the interface and
// address that received it.
TEST_F(CTwoLinksTest, DirectedSearchRecordsTheInterfaceThatHeardTheAnswer)
{
    ASSERT_TRUE(SearchUntil([&] { api->FindDevice(kCameraB, 1.0); }, [&] { return Only(kCameraB) != nullptr; }));
    IDevice* b = Only(kCameraB);
    ASSERT_NE(b, nullptr);
    const auto map = api.Facade().GetSocketMap();
    ASSERT_EQ(map.count(kCameraB), 1u);
    const auto& locals = map.at(kCameraB);
    EXPECT_EQ(locals.front(), kHostB);
    EXPECT_EQ(std::count(locals.begin(), locals.end(), 0u), 0) << "recorded with address 0";
    EXPECT_EQ(GetHostAddress(api, b), kHostB);
    ASSERT_TRUE(ApiConnect(api, b));
    EXPECT_TRUE(cameraB->IsControlChannelHeld());
}

// Camera B sits in 192.168.5.0/24 behind the link whose host end is 10.79.2.1.
class CForeignSubnetTest : public CTwoLinksTest
{
protected:
    uint32_t CameraBAddress() const override { return kForeignB; }
};

TEST_F(CForeignSubnetTest, ForeignCameraIsFoundAndItsConfigurationChecked)
{
    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
    IDevice* b = Only(kForeignB);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetHostAddress(api, b), 0u) << "no local address in its subnet";
    // It answers by broadcast: the map names the interface that heard it.
    const auto heardBy = api.Facade().GetSocketMap().at(kForeignB);
    ASSERT_FALSE(heardBy.empty());
    EXPECT_EQ(heardBy.front(), kHostB);
    EXPECT_EQ(std::count(heardBy.begin(), heardBy.end(), 0u), 0);

    struct Case
    {
        const char* what;
        uint32_t ip, mask, gateway;
        bool skip;
        int32_t code;
    };
    const Case cases[] = {
        {"host's subnet", 0x0A4F0232u, kMask24, 0, false, 1},
        {"gateway inside", 0x0A4F0232u, kMask24, 0x0A4F02FEu, false, 1},
        {"another camera's address", kCameraA, kMask24, 0, false, 2},
        {"unreachable subnet", 0xAC100005u, kMask24, 0, false, 3},
        {"gateway outside", 0x0A4F0232u, kMask24, 0x0A4F03FEu, false, 4},
        {"skip: only the gateway", 0xAC100005u, kMask24, 0, true, 1},
        {"skip: gateway outside", 0xAC100005u, kMask24, 0x0A4F03FEu, true, 4},
        {"own address kept", kForeignB, kMask24, 0, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api.Facade().IsValidIpMaskGw(Concrete(b), c.ip, c.mask, c.gateway, c.skip), c.code) << c.what;
}

TEST_F(CForeignSubnetTest, DeviceNeverHeardGetsAnAnswerNotAnException)
{
    const auto image = DiscoveryAnnouncement(0x020000000099ull, 0x0A630005u);
    IDevice* unheard = AddDevice(api, image.data(), image.size(), ovra_DEVICE_TYPE_GEV, 0);
    EXPECT_EQ(api.Facade().IsValidIpMaskGw(Concrete(unheard), 0x0A630006u, kMask24, 0, false), 3);
    EXPECT_EQ(api.Facade().IsValidIpMaskGw(Concrete(unheard), 0x0A630005u, kMask24, 0, false), 3);
    EXPECT_EQ(api.Facade().IsValidIpMaskGw(Concrete(unheard), 0x0A630006u, kMask24, 0x0A640001u, true), 4);
    EXPECT_EQ(GetHostAddress(api, unheard), 0u);
}

TEST_F(CForeignSubnetTest, ForceIpMovesCameraAndItsSocketMapEntry)
{
    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
    IDevice* b = Only(kForeignB);
    ASSERT_NE(b, nullptr);
    const auto heardBy = api.Facade().GetSocketMap().at(kForeignB);

    constexpr uint32_t kNewIp = 0x0A4F0232u; // 10.79.2.50
    ASSERT_EQ(api.Facade().IsValidIpMaskGw(Concrete(b), kNewIp, kMask24, 0, false), 1);
    // The camera's link takes the new address, as a real camera's would.
    network.AddPeerAddress(peerB, Dotted(kNewIp) + "/24");
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().ForceIpAddress(Concrete(b), kNewIp, kMask24, 0, &status, 1.0, 0x01));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(b->GetIpAddress(), kNewIp);
    EXPECT_EQ(cameraB->CurrentIp(), kNewIp);

    const auto map = api.Facade().GetSocketMap();
    EXPECT_EQ(map.count(kForeignB), 0u);
    ASSERT_EQ(map.count(kNewIp), 1u);
    EXPECT_EQ(map.at(kNewIp), heardBy);
    EXPECT_EQ(GetHostAddress(api, b), kHostB);

    // It answers at its new address, as the same entry.
    EXPECT_TRUE(api->FindDevice(kNewIp, 1.0));
    EXPECT_EQ(Only(kNewIp), b);
    EXPECT_EQ(api->GetAllDevices().size(), 1u + (Only(kCameraA) ? 1u : 0u));
}

// Two host interfaces in the same link-local subnet, a camera behind each:
// each camera must be reached through its own interface.
class CLinkLocalTest : public CTwoLinksTest
{
protected:
    static constexpr uint32_t kLinkHostA = 0xA9FE0101u;   // 169.254.1.1
    static constexpr uint32_t kLinkCameraA = 0xA9FE0102u; // 169.254.1.2
    static constexpr uint32_t kLinkHostB = 0xA9FE0201u;   // 169.254.2.1
    static constexpr uint32_t kLinkCameraB = 0xA9FE0202u; // 169.254.2.2
    uint32_t HostAAddress() const override { return kLinkHostA; }
    uint32_t CameraAAddress() const override { return kLinkCameraA; }
    uint32_t HostBAddress() const override { return kLinkHostB; }
    uint32_t CameraBAddress() const override { return kLinkCameraB; }
    std::string Prefix() const override { return "/16"; }

    // Discovers both cameras and claims each one's control channel.
    void DiscoverAndClaimBoth()
    {
        ASSERT_NO_FATAL_FAILURE(DiscoverBoth());
        ASSERT_TRUE(ApiConnect(api, deviceA));
        ASSERT_TRUE(ApiConnect(api, deviceB));
    }
};

TEST_F(CLinkLocalTest, EachCameraIsFoundWithItsOwnHostAddress)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverBoth());
    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    EXPECT_EQ(GetHostAddress(api, deviceA), kLinkHostA);
    EXPECT_EQ(GetHostAddress(api, deviceB), kLinkHostB);
}

// The routing table sends everything for 169.254/16 out of one link; each
// camera's commands must still leave through the interface that heard it.
TEST_F(CLinkLocalTest, EachCameraIsControlledThroughItsOwnInterface)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndClaimBoth());
    EXPECT_TRUE(cameraA->IsControlChannelHeld());
    EXPECT_TRUE(cameraB->IsControlChannelHeld());
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(deviceA), 0x0A00, &value, nullptr, 1.0, 1));
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(deviceB), 0x0A00, &value, nullptr, 1.0, 1));
    // Every command a camera received came in from the host end of its own link.
    for (const auto& [camera, host] : {std::pair{cameraA.get(), kLinkHostA}, std::pair{cameraB.get(), kLinkHostB}}) {
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction == SDatagram::EDirection::Received && d.Code() != gvcp::kDiscoveryCmd) {
                EXPECT_EQ(d.remoteIp, host) << "command 0x" << std::hex << d.Code();
            }
        }
    }
}

// A camera that moves behind the other interface is reached there once a
// discovery hears it there: its route follows the latest answer, not the
// first interface that ever heard it.
TEST_F(CLinkLocalTest, CameraHeardElsewhereIsControlledThroughTheNewInterface)
{
    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
    IDevice* b = Only(kLinkCameraB);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(GetHostAddress(api, b), kLinkHostB);

    // The same camera (MAC, address) now answers from behind link A, with
    // the link-local mask that puts both host addresses in its subnet.
    cameraB.reset();
    network.AddPeerAddress(peerA, Dotted(kLinkCameraB) + Prefix());
    cameraB = OpenCamera(peerA, kLinkCameraB, 0x02004F560002ull, "SIMB0002", 0xFFFF0000u);
    ASSERT_TRUE(cameraB);
    api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
    ASSERT_EQ(Only(kLinkCameraB), b);
    EXPECT_EQ(GetHostAddress(api, b), kLinkHostA);

    cameraB->Transcript().Clear();
    ASSERT_TRUE(ApiConnect(api, b));
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(b), 0x0A00, &value, nullptr, 1.0, 1));
    for (const auto& d : cameraB->Transcript().Snapshot()) {
        if (d.direction == SDatagram::EDirection::Received && d.Code() != gvcp::kDiscoveryCmd) {
            EXPECT_EQ(d.remoteIp, kLinkHostA) << "command 0x" << std::hex << d.Code();
        }
    }
}

// The release that an exiting application sends (outside the worker, with
// no acknowledge awaited) must reach the camera behind the second interface too.
TEST_F(CLinkLocalTest, EachCameraIsReleasedThroughItsOwnInterface)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndClaimBoth());
    api.Facade().ReleaseControlChannels();
    EXPECT_TRUE(cameraA->WaitForControlChannel(false, std::chrono::seconds(2)));
    EXPECT_TRUE(cameraB->WaitForControlChannel(false, std::chrono::seconds(2)));
}

// A second device on the other link announces the MAC of the camera the
// application is connected to, as a copied or spoofed identity would.
class CSharedMacTest : public CTwoLinksTest
{
protected:
    static constexpr uint64_t kSharedMac = 0x02004F560002ull; // camera B's
    uint64_t CameraAMac() const override { return kSharedMac; }

    void SetUp() override
    {
        CTwoLinksTest::SetUp();
        if (HasFatalFailure())
            return;
        // Camera A again, with small images, so that a few stream at once.
        cameraA.reset();
        SSimCameraConfig config;
        config.mac = kSharedMac;
        config.serial = "SIMA0001";
        cameraA = std::make_unique<CSimCamera>(WithSmallImages(config));
        bool opened = false;
        network.CallInPeer(peerA, [&] { opened = cameraA->Open(Dotted(kCameraA)); });
        ASSERT_TRUE(opened) << cameraA->LastError();
        api->RegisterCallback(&events);
    }

    size_t DiscoveryAnswers(const CSimCamera& camera) const
    {
        const auto datagrams = camera.Transcript().Snapshot();
        return static_cast<size_t>(std::count_if(datagrams.begin(), datagrams.end(), [](const SDatagram& d) {
            return d.direction == SDatagram::EDirection::Sent && d.Code() == gvcp::kDiscoveryAck;
        }));
    }

    size_t LogsWith(const std::string& fragment) const
    {
        const auto logs = events.Logs();
        return static_cast<size_t>(std::count_if(logs.begin(), logs.end(), [&](const _EventMessage& log) {
            return log.text.find(fragment) != std::string::npos;
        }));
    }

    void StreamFrom(IDevice* device, uint32_t frames)
    {
        ASSERT_NO_FATAL_FAILURE(PointStreamAtEngine(api, device, kHostA));
        cameraA->SetStreamFrameRate(0);
        ASSERT_TRUE(cameraA->StartStreaming(frames));
        ASSERT_TRUE(
            WaitFor([&] { return api.Facade().ImageEngines().GetPendingImagesCount(Concrete(device)) >= frames; },
                    std::chrono::seconds(30)))
            << "images queued: " << api.Facade().ImageEngines().GetPendingImagesCount(Concrete(device));
    }

    CEventRecorder events;
};

TEST_F(CSharedMacTest, ConnectedCameraKeepsItsAddressAndStreams)
{
    ASSERT_TRUE(api->FindDevice(kCameraA, 1.0));
    IDevice* a = Only(kCameraA);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(ApiConnect(api, a));
    cameraB->Transcript().Clear();
    // Broadcast passes until the other device has announced the MAC twice
    // (on a busy machine an answer may miss a pass's window).
    ASSERT_TRUE(WaitFor(
        [&] {
            api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
            return DiscoveryAnswers(*cameraB) >= 2;
        },
        std::chrono::seconds(60)));

    EXPECT_EQ(a->GetIpAddress(), kCameraA) << "the connection keeps its address";
    EXPECT_TRUE(a->IsConnected());
    EXPECT_EQ(api->GetDeviceByMac(kSharedMac), a);
    EXPECT_TRUE(api->GetDeviceByIp(kCameraB).empty()) << "the other device is not listed while A is connected";
    EXPECT_EQ(LogsWith("announces the MAC address of the camera connected at " + Dotted(kCameraA)), 1u)
        << "said once, however often it announces";
    ASSERT_NO_FATAL_FAILURE(StreamFrom(a, 3));
    EXPECT_TRUE(cameraA->IsControlChannelHeld());
    EXPECT_FALSE(cameraB->IsControlChannelHeld());
}

} // namespace
} // namespace ovra::test
