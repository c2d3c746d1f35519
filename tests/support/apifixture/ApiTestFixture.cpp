// The set-up of CApiTest: the one place of the API-level tests that holds
// the camera API's concrete class.
#include "ApiTestFixture.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "api/COpticoreAPI.h"

namespace ovra::test {

void EnsureGenICamRoot()
{
    // The last argument, 0, keeps a value that is already set, so a root passed by CTest wins over
    // the source tree's. SetUp calls this before the API starts, as changing the environment while
    // other threads read it is not thread-safe.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", ::ovra::test::GenicamRoot().c_str(), 0);
}

// Defined here, where COpticoreAPI is a complete type: the unique_ptr member needs that to delete
// it, and the header only declares the class.
CTestApi::CTestApi() = default;
CTestApi::~CTestApi() = default;

bool CTestApi::Start()
{
    // Without this reset, make_unique would build the new API while the old one still lived with
    // its threads and sockets, since the assignment destroys the old object last.
    m_api.reset();
    m_api = std::make_unique<COpticoreAPI>();
    // After a failed start the object stays held, so that InitFailure can still ask it for the
    // reason.
    return m_api->StartThread();
}

void CTestApi::CreateWithoutStart()
{
    m_api.reset();
    m_api = std::make_unique<COpticoreAPI>();
}

std::string CTestApi::InitFailure() const
{
    return m_api ? m_api->GetInitFailure() : "no camera API object";
}

void CTestApi::reset()
{
    m_api.reset();
}

IOpticoreAPI* CTestApi::get() const
{
    return m_api.get();
}

COpticoreAPI& CTestApi::Facade() const
{
    // There must be an object: before Start or CreateWithoutStart, and after reset, this
    // dereferences null. The const of CTestApi does not reach the object it points to, which is
    // why the seams can change the API through a const reference.
    return *m_api;
}

void CApiTest::SetUp()
{
    EnsureGenICamRoot();
    // The peer comes first because OpenCamera opens the camera inside it.
    peer = network.AddPeer("vapi0", kHostCidr, std::string(kCameraText) + "/24");
    OpenCamera(CameraConfig());
    AssertOnlyOwnInterfaces();
    ASSERT_TRUE(api.Start()) << api.InitFailure();
    api.Facade().SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
    // No heartbeat unless a test asks for one: its READREGs would land in
    // the exact transcripts the command tests compare.
    api->SetHeartbeatTime(3600.0);
    api->RegisterCallback(&events);
}

SSimCameraConfig CApiTest::CameraConfig() const
{
    SSimCameraConfig config;
    config.userMemorySize = 4096;
    return config;
}

void CApiTest::TearDown()
{
    // The API goes before the camera, so the camera is still open while the API shuts down. The
    // explicit reset also protects the event recorder, which is declared after the API and would
    // otherwise be destroyed before it while still registered.
    api.reset();
    camera.reset();
}

void CApiTest::OpenCamera(SSimCameraConfig config)
{
    // The old camera must be gone before the new one opens on the same address.
    camera.reset();
    camera = std::make_unique<CSimCamera>(std::move(config));
    bool opened = false;
    // A socket belongs to the network namespace it was created in, so the opening has to run in
    // the peer. The result is carried out in a variable because an ASSERT inside the lambda would
    // leave only the lambda.
    network.CallInPeer(peer, [&] { opened = camera->Open(kCameraText); });
    ASSERT_TRUE(opened) << camera->LastError();
}

IDevice* CApiTest::FindCamera()
{
    COpticoreAPI& facade = api.Facade();
    const double retryPeriod = facade.GetRetryPeriod();
    const double defaultTimeout = facade.GetDefaultTimeout();
    // Only the attempt period changes, from the fixture's 0.2 s to 1 s; the default time-out is
    // passed back as it was.
    facade.SetCommandTiming(kSearchPeriod, defaultTimeout);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    int searches = 1;
    bool found = api->FindDevice(kCameraIp, kSearchPeriod);
    // The deadline is checked between searches only: one begun after 29.9 s still runs to its end.
    while (!found && std::chrono::steady_clock::now() < deadline) {
        found = api->FindDevice(kCameraIp, kSearchPeriod);
        ++searches;
    }
    // Restored before the result is looked at, so that each return below leaves the timing as the
    // test had set it.
    facade.SetCommandTiming(retryPeriod, defaultTimeout);
    if (!found) {
        connectFailure = "not found: " + DescribeSearches(searches, start);
        return nullptr;
    }
    auto devices = api->GetDeviceByIp(kCameraIp);
    // Zero entries or a duplicate are failures too, as the test could not tell which device it was
    // given.
    if (devices.size() != 1) {
        connectFailure = "found, but listed " + std::to_string(devices.size()) + " times";
        return nullptr;
    }
    return devices.front();
}

IDevice* CApiTest::ConnectCamera()
{
    connectFailure.clear();
    IDevice* device = FindCamera();
    if (device == nullptr)
        return nullptr;
    if (!device->Connect()) {
        connectFailure = "found, but the connect failed (last error " + std::to_string(api->GetLastError(false)) +
                         ");" + DescribeLog();
        return nullptr;
    }
    return device;
}

std::string CApiTest::DescribeSearches(int searches, std::chrono::steady_clock::time_point start) const
{
    constexpr uint16_t kDiscoveryCmd = 0x0002;
    constexpr uint16_t kDiscoveryAck = 0x0003;
    size_t heard = 0;
    size_t answered = 0;
    long long slowestMs = 0;
    std::chrono::steady_clock::time_point lastHeard{};
    std::set<uint16_t> answerPorts;
    for (const auto& d : camera->Transcript().Snapshot()) {
        // Skips what the transcript holds from before this round of searches.
        if (d.time < start)
            continue;
        if (d.direction == SDatagram::EDirection::Received && d.Code() == kDiscoveryCmd) {
            ++heard;
            lastHeard = d.time;
        } else if (d.direction == SDatagram::EDirection::Sent && d.Code() == kDiscoveryAck) {
            ++answered;
            answerPorts.insert(d.remotePort);
            // Measured from the latest search heard, not the first: searches heard at 0 and 1000
            // ms with an answer at 1400 ms give 400 ms.
            slowestMs = std::max<long long>(
                slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(d.time - lastHeard).count());
        }
    }
    // An answer goes to one socket of the port it was sent to: a port
    // that several sockets hold is a suspect.
    std::string ports;
    for (const uint16_t port : answerPorts)
        ports += " " + std::to_string(port) + " (held by " + std::to_string(UdpSocketsOnPort(port)) + ")";
    return std::to_string(searches) + " searches, the camera heard " + std::to_string(heard) + " and answered " +
           std::to_string(answered) + " (slowest answer " + std::to_string(slowestMs) +
           " ms after its search), GVCP datagrams the API dropped on a full queue " +
           std::to_string(api.Facade().GetDiagnostics().gvcpQueueOverflows) + ", answers sent to the ports" +
           (ports.empty() ? " -" : ports) + ";" + DescribeLog();
}

size_t CApiTest::UdpSocketsOnPort(uint16_t port)
{
    size_t count = 0;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            // The local field is address and port in hexadecimal, so the port is what follows the
            // last colon: "0F74" is read as 3956. A table that cannot be opened yields no lines
            // and adds nothing.
            const size_t colon = local.rfind(':');
            if (colon != std::string::npos && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                ++count;
        }
    }
    return count;
}

std::string CApiTest::DescribeLog() const
{
    std::string text;
    // Logs() returns a copy taken under the recorder's lock, so the API may go on logging during
    // the loop.
    for (const _EventMessage& log : events.Logs())
        text += "\n  log: " + log.text;
    return text.empty() ? " no log" : text;
}

// Reads the present camera's transcript, so OpenCamera starts it afresh. Each datagram counts, so
// a command that was retried appears once per attempt received.
std::vector<std::vector<uint8_t>> CApiTest::Received(uint16_t command) const
{
    std::vector<std::vector<uint8_t>> found;
    for (const auto& d : camera->Transcript().Snapshot()) {
        if (d.direction == SDatagram::EDirection::Received && d.Code() == command)
            found.push_back(d.bytes);
    }
    return found;
}

} // namespace ovra::test
