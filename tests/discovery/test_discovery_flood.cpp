// A hostile responder in the peer namespace answers every discovery with
// thousands of acknowledges, each of another MAC address: the device list
// stops at its bound, says so once per pass, and keeps one entry per camera.
// Once the flood is over, entries that no longer answer give way to a camera
// that answers honestly at the same address, which is listed when the first
// pass after the flood ends, however long the flood went on, and connects;
// the handles of the entries that gave way stay valid, and entries no caller
// ever received are not kept.
#include "CameraApiFixture.h"
#include "GvcpConstants.h"
#include "SimCamera.h"
#include "devices/DeviceListTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra::test {
namespace {

constexpr uint32_t kResponderIp = 0x0A4D0002u; // 10.77.0.2
constexpr uint64_t kFirstMac = 0x02004D000000ull;
const char* const kListFullText = "Device list full";

// Answers each DISCOVERY_CMD it receives with `answers` acknowledges, each
// announcing another MAC kFirstMac + k (k below `answers`) at the
// responder's own address.
class CFloodResponder
{
public:
    CFloodResponder(CTestNetwork& network, int peer, std::size_t answers) : m_answers(answers)
    {
        network.CallInPeer(peer, [this] {
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(gvcp::kPort);
            local.sin_addr.s_addr = htonl(INADDR_ANY);
            if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        });
        if (m_fd >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~CFloodResponder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFloodResponder(const CFloodResponder&) = delete;
    CFloodResponder& operator=(const CFloodResponder&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::size_t Discoveries() const { return m_discoveries.load(); }

private:
    // A burst takes this responder longer than a discovery pass on a busy
    // machine; were it to finish every burst before reading the next
    // command, it would fall further behind with each pass, and all it sent
    // would answer passes already over (whose request ids the library no
    // longer takes), so the list would stop growing. Like a camera that
    // answers the command at hand, it cuts a burst short when a newer
    // command waits, and answers that one from the MAC where it stopped, so
    // that every MAC is announced in some pass however slow the bursts are.
    void Serve()
    {
        uint16_t requestId = 0;
        sockaddr_in sender{};
        std::size_t first = 0;
        while (!m_stop) {
            if (!NextCommand(50, requestId, sender))
                continue;
            for (std::size_t sent = 0; sent < m_answers && !m_stop; ++sent) {
                if (sent % kCommandCheckInterval == kCommandCheckInterval - 1 && NextCommand(0, requestId, sender)) {
                    first = (first + sent) % m_answers;
                    sent = 0;
                }
                SendAnswer((first + sent) % m_answers, requestId, sender);
            }
        }
    }

    // Waits up to `waitMs` for a DISCOVERY_CMD and takes the newest of those
    // waiting; false when none came.
    bool NextCommand(int waitMs, uint16_t& requestId, sockaddr_in& sender)
    {
        bool found = false;
        for (int wait = waitMs;; wait = 0) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, wait) <= 0)
                return found;
            uint8_t command[576];
            sockaddr_in from{};
            socklen_t fromSize = sizeof(from);
            const ssize_t got = ::recvfrom(m_fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&from),
                                           &fromSize);
            if (got < 8 || (command[2] << 8 | command[3]) != gvcp::kDiscoveryCmd)
                continue;
            ++m_discoveries;
            requestId = static_cast<uint16_t>(command[6] << 8 | command[7]);
            sender = from;
            found = true;
        }
    }

    void SendAnswer(std::size_t k, uint16_t requestId, const sockaddr_in& to)
    {
        std::array<uint8_t, 256> ack = DiscoveryAnnouncement(kFirstMac + k, kResponderIp);
        ack[2] = gvcp::kDiscoveryAck >> 8;
        ack[3] = gvcp::kDiscoveryAck & 0xFF;
        ack[4] = 0;
        ack[5] = 248;
        ack[6] = static_cast<uint8_t>(requestId >> 8);
        ack[7] = static_cast<uint8_t>(requestId & 0xFF);
        ::sendto(m_fd, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    static constexpr std::size_t kCommandCheckInterval = 256;
    const std::size_t m_answers;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_discoveries{0};
    std::thread m_thread;
};

class DiscoveryFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGenICamRoot();
        peer = network.AddPeer("vflood0", "10.77.0.1/24", Dotted(kResponderIp) + "/24");
        AssertOnlyOwnInterfaces();
        ASSERT_TRUE(api.Start()) << api.InitFailure();
        SetCommandTiming(api, 0.2, 0.6);
        api->SetHeartbeatTime(3600.0);
        api->RegisterCallback(&events);
    }
    void TearDown() override { api.reset(); }

    // Discovers until the list holds its bound; false when that takes more
    // than a minute.
    bool DiscoverUntilListFull()
    {
        return WaitFor(
            [&] {
                api->FindAllDevices(0.2, 0x01, ovra_DEVICE_TYPE(0));
                return api->GetAllDevices().size() >= SDeviceListBounds::kMaxListedDevices;
            },
            std::chrono::seconds(60));
    }

    static std::set<uint64_t> MacsOf(const std::vector<IDevice*>& devices)
    {
        std::set<uint64_t> macs;
        for (IDevice* device : devices)
            macs.insert(device->GetMacAddress());
        return macs;
    }

    // An honest camera at the flooder's address, once the flood is over;
    // null (with the failure reported) when it cannot open.
    std::unique_ptr<CSimCamera> OpenHonestCamera(uint64_t mac)
    {
        SSimCameraConfig config;
        config.mac = mac;
        auto camera = std::make_unique<CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(Dotted(kResponderIp)); });
        if (!opened) {
            ADD_FAILURE() << camera->LastError();
            return nullptr;
        }
        return camera;
    }

    std::size_t ListFullEvents() const
    {
        std::size_t count = 0;
        for (const _EventMessage& message : events.Logs())
            count += message.text.find(kListFullText) != std::string::npos ? 1 : 0;
        return count;
    }

    CTestNetwork network;
    int peer = -1;
    CTestApi api;
    CEventRecorder events;
};

TEST_F(DiscoveryFlood, ListStopsAtItsBoundWithOneEventPerPassAndOneEntryPerCamera)
{
    const std::size_t answers = SDeviceListBounds::kMaxListedDevices + 1000;
    CFloodResponder responder(network, peer, answers);
    ASSERT_TRUE(responder.IsOpen());

    // The receive path may lose some of a burst; later passes answer the same
    // MACs again, so the list fills up within a few.
    ASSERT_TRUE(DiscoverUntilListFull());

    const std::vector<IDevice*> listed = api->GetAllDevices();
    EXPECT_EQ(listed.size(), SDeviceListBounds::kMaxListedDevices);
    EXPECT_EQ(MacsOf(listed).size(), listed.size()) << "an answer repeated in a later pass found its entry";
    EXPECT_LE(ListFullEvents(), responder.Discoveries()) << "one event per pass at most";

    // One more pass over a full list: it stays at its bound, one entry per
    // camera, one event at most. (Answers the host dropped make some entries
    // miss a pass; those give way, so whether an answer is refused depends on
    // the drops: see AnswersAreRefusedWhileEveryEntryAnsweredTheLatestPass.)
    events.Clear();
    const std::size_t before = responder.Discoveries();
    api->FindAllDevices(0.2, 0x01, ovra_DEVICE_TYPE(0));
    const std::vector<IDevice*> after = api->GetAllDevices();
    EXPECT_EQ(after.size(), SDeviceListBounds::kMaxListedDevices);
    EXPECT_EQ(MacsOf(after).size(), after.size());
    EXPECT_LE(ListFullEvents(), responder.Discoveries() - before);
    for (uint64_t k : {uint64_t{0}, uint64_t{answers - 1}}) {
        IDevice* device = api->GetDeviceByMac(kFirstMac + k);
        if (device != nullptr) {
            EXPECT_EQ(device->GetIpAddress(), kResponderIp);
        }
    }
}

// A list filled by entries that no pass has yet found silent gives no place
// away during the pass: the answers of the flood wait, and the list says so
// once. When the pass ends, the entries that stayed silent through it give
// way to the answers that waited, no more than a pass may take; none of them
// was handed out, so none is kept.
TEST_F(DiscoveryFlood, AnswersWaitForTheEndOfThePassWhileEveryEntryAnsweredTheLatestPass)
{
    std::vector<IDevice*> filled;
    for (std::size_t k = 0; k < SDeviceListBounds::kMaxListedDevices; ++k) {
        const std::array<uint8_t, 256> image = DiscoveryAnnouncement(0x02004E000000ull + k,
                                                                     0x0A4E0000u + static_cast<uint32_t>(k));
        filled.push_back(AddDevice(api, image.data(), image.size(), ovra_DEVICE_TYPE_GEV, 0));
        ASSERT_NE(filled.back(), nullptr);
    }
    CFloodResponder responder(network, peer, 1000);
    ASSERT_TRUE(responder.IsOpen());
    // The responder must answer the very pass that first finds the entries
    // silent: once a pass has ended without them, the next rightly lets them
    // give way. On a busy machine its thread may not run within a short
    // pass, so this pass is long.
    constexpr double kPassSeconds = 5.0;
    SetCommandTiming(api, kPassSeconds, kPassSeconds);
    ASSERT_TRUE(WaitFor(
        [&] {
            api->FindAllDevices(kPassSeconds, 0x01, ovra_DEVICE_TYPE(0));
            return responder.Discoveries() >= 1;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(responder.Discoveries(), 1u) << "one pass";
    EXPECT_EQ(ListFullEvents(), 1u);
    const std::set<uint64_t> listed = MacsOf(api->GetAllDevices());
    EXPECT_EQ(listed.size(), SDeviceListBounds::kMaxListedDevices);
    std::size_t flooders = 0;
    for (uint64_t mac : listed)
        flooders += mac >= kFirstMac && mac < kFirstMac + 1000 ? 1 : 0;
    EXPECT_GE(flooders, 1u) << "answers that waited took the places of silent entries";
    EXPECT_LE(flooders, SDeviceListBounds::kMaxPassRetirements);
    EXPECT_EQ(GetRetiredDeviceCount(api), 0u) << "entries no caller received are not kept";
}

// However long the flood went on, the honest camera that answers the first
// pass after it is listed when that pass ends, with memory bounded: whether
// or not the application listed the flood's entries after each pass (and so
// may hold every one of them).
struct SFloodLength
{
    const char* name;
    int passesAfterTheListFilled;
    bool listEveryPass;
};

class DiscoveryFloodEnds : public DiscoveryFlood, public ::testing::WithParamInterface<SFloodLength>
{
};

TEST_P(DiscoveryFloodEnds, TheHonestCameraIsListedAtTheFirstPassAfterIt)
{
    constexpr uint64_t kCameraMac = 0x02004D0F0002ull;
    const SFloodLength& flood = GetParam();
    {
        CFloodResponder responder(network, peer, 20000);
        ASSERT_TRUE(responder.IsOpen());
        auto pass = [&] {
            api->FindAllDevices(0.2, 0x01, ovra_DEVICE_TYPE(0));
            if (flood.listEveryPass)
                api->GetAllDevices();
        };
        ASSERT_TRUE(WaitFor(
            [&] {
                pass();
                return GetListedDeviceCount(api) >= SDeviceListBounds::kMaxListedDevices;
            },
            std::chrono::seconds(60)));
        for (int more = 0; more < flood.passesAfterTheListFilled; ++more)
            pass();
    }

    const std::unique_ptr<CSimCamera> camera = OpenHonestCamera(kCameraMac);
    ASSERT_NE(camera, nullptr);
    // One pass, long enough for the camera's thread to answer on a busy machine.
    constexpr double kPassSeconds = 5.0;
    SetCommandTiming(api, kPassSeconds, kPassSeconds);
    api->FindAllDevices(kPassSeconds, 0x01, ovra_DEVICE_TYPE(0));
    ASSERT_GE(camera->Transcript().CountSent(gvcp::kDiscoveryAck), 1u) << "the camera answered the pass";
    EXPECT_NE(api->GetDeviceByMac(kCameraMac), nullptr) << "listed when the first pass after the flood ended";
    EXPECT_LE(GetListedDeviceCount(api), SDeviceListBounds::kMaxListedDevices);
    EXPECT_LE(GetRetiredDeviceCount(api),
              SDeviceListBounds::kMaxRetiredDevices + SDeviceListBounds::kQuietRetiredReserve);
    if (!flood.listEveryPass) {
        EXPECT_EQ(GetRetiredDeviceCount(api), 0u) << "entries no caller received are not kept";
    }
}

INSTANTIATE_TEST_SUITE_P(FloodLength, DiscoveryFloodEnds,
                         ::testing::Values(SFloodLength{"OnePass", 0, false}, SFloodLength{"TwentyPasses", 20, false},
                                           SFloodLength{"TwentyPassesListedAfterEach", 20, true}),
                         [](const ::testing::TestParamInfo<SFloodLength>& info) {
                             return std::string(info.param.name);
                         });

// How the application looks for the camera once the flood is over; find
// returns what the search says of the camera (a broadcast search says
// nothing, and gives true).
struct SLookFor
{
    const char* name;
    std::function<bool(IOpticoreAPI&)> find;
};

class DiscoveryAfterFlood : public DiscoveryFlood, public ::testing::WithParamInterface<SLookFor>
{
};

TEST_P(DiscoveryAfterFlood, AnHonestCameraAtTheFloodersAddressIsFoundAndConnects)
{
    constexpr uint64_t kCameraMac = 0x02004D0F0001ull;
    {
        CFloodResponder responder(network, peer, 20000);
        ASSERT_TRUE(responder.IsOpen());
        ASSERT_TRUE(DiscoverUntilListFull());
    }
    const std::vector<IDevice*> flooded = api->GetAllDevices();
    const std::size_t retiredByTheFlood = GetRetiredDeviceCount(api);

    // The same address now answers as one honest camera.
    const std::unique_ptr<CSimCamera> camera = OpenHonestCamera(kCameraMac);
    ASSERT_NE(camera, nullptr);

    // The application searches again until it sees the camera: on a busy
    // machine the camera's thread may not answer within one 0.2 s window,
    // and how soon it answers is not what this test is about. A search that
    // lists the camera says it found it.
    IDevice* device = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
            const bool found = GetParam().find(*api);
            device = static_cast<IDevice*>(api->GetDeviceByMac(kCameraMac));
            if (device != nullptr) {
                EXPECT_TRUE(found) << "the search that listed the camera says so";
            }
            return device != nullptr;
        },
        std::chrono::seconds(60)));
    ASSERT_NE(device, nullptr) << "the camera is listed";
    EXPECT_LE(api->GetAllDevices().size(), SDeviceListBounds::kMaxListedDevices);
    EXPECT_TRUE(device->Connect()) << "connects";
    EXPECT_TRUE(device->IsConnected());

    // The entries that gave way are no longer listed, yet their handles
    // still work (the sanitizers watch): off the network, and a connect
    // fails as for a camera that is gone, without a word to the network.
    const std::vector<IDevice*> listed = api->GetAllDevices();
    const std::set<IDevice*> stillListed(listed.begin(), listed.end());
    std::size_t gone = 0;
    for (IDevice* entry : flooded) {
        if (stillListed.count(entry) != 0)
            continue;
        ++gone;
        EXPECT_GE(entry->GetMacAddress(), kFirstMac);
        EXPECT_FALSE(entry->IsOnNetwork());
        if (gone == 1) {
            EXPECT_FALSE(entry->Connect());
            EXPECT_EQ(api->GetLastError(false), OVRA_ERROR_NOT_FOUND);
        }
    }
    EXPECT_GE(gone, 1u);
    EXPECT_EQ(GetRetiredDeviceCount(api) - retiredByTheFlood, gone);
    device->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(LookFor, DiscoveryAfterFlood,
                         ::testing::Values(SLookFor{"BroadcastDiscovery",
                                                    [](IOpticoreAPI& api) {
                                                        api.FindAllDevices(0.0, 0x01, ovra_DEVICE_TYPE(0));
                                                        return true;
                                                    }},
                                           SLookFor{
                                               "DirectedDiscovery",
                                               [](IOpticoreAPI& api) { return api.FindDevice(kResponderIp, 1.0); }}),
                         [](const ::testing::TestParamInfo<SLookFor>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovra::test
