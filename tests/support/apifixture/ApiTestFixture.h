#pragma once
// A camera API object in the test's private namespace and a simulated camera
// in a peer namespace behind a veth pair (10.78.0.2, the host end 10.78.0.1).
// The interface guard runs before the API starts. Helpers find and connect
// the camera through the API itself.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NetnsFixture.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include "TestPaths.h"

namespace ovra::test {

// The API parameter description is found through the GenICam root. CTest
// normally passes it; a run by hand (or a lost test property) falls back to
// the source tree's.
inline void EnsureGenICamRoot()
{
    setenv("OPTICORE_GENICAM_ROOT_V3_0", ::ovra::test::GenicamRoot().c_str(), 0);
}

// Records every event the API raises.
class CEventRecorder : public ICallbackEvent
{
public:
    void OnConnect(IDevice* device) override { Add("connect", device); }
    void OnDisconnect(IDevice* device) override { Add("disconnect", device); }
    void OnLog(IDevice* device, _EventMessage* message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logs.push_back(*message);
        m_logDevices.push_back(device);
    }
    void OnU3VDeviceDropped(IDevice* device, const std::string&) override { Add("dropped", device); }

    std::vector<_EventMessage> Logs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logs;
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // How often an event ("connect", "disconnect", ...) was raised.
    size_t EventCount(const std::string& what) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), what));
    }
    // How many log records carry exactly this text.
    size_t LogCount(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(
            std::count_if(m_logs.begin(), m_logs.end(), [&](const _EventMessage& log) { return log.text == text; }));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logs.clear();
        m_logDevices.clear();
        m_events.clear();
    }

private:
    void Add(const char* what, IDevice*)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(what);
    }

    mutable std::mutex m_mutex;
    std::vector<_EventMessage> m_logs;
    std::vector<IDevice*> m_logDevices;
    std::vector<std::string> m_events;
};

// Big-endian field of a recorded datagram.
inline uint16_t BeU16(const std::vector<uint8_t>& b, size_t off)
{
    return uint16_t(b.at(off) << 8 | b.at(off + 1));
}
inline uint32_t BeU32(const std::vector<uint8_t>& b, size_t off)
{
    return uint32_t(b.at(off)) << 24 | uint32_t(b.at(off + 1)) << 16 | uint32_t(b.at(off + 2)) << 8 | b.at(off + 3);
}

class CApiTest : public ::testing::Test
{
protected:
    static constexpr const char* kHostCidr = "10.78.0.1/24";
    static constexpr const char* kCameraText = "10.78.0.2";
    static constexpr uint32_t kCameraIp = 0x0A4E0002u;
    static constexpr uint32_t kHostIp = 0x0A4E0001u;
    // Fast timing for most tests: 200 ms attempts, 600 ms default time-out.
    // Shorter attempts make answered commands time out and retry under
    // sanitizers on a loaded machine, which breaks the exact transcripts.
    static constexpr double kFastPeriod = 0.2;
    // One directed search of FindCamera.
    static constexpr double kSearchPeriod = 1.0;

    void SetUp() override
    {
        EnsureGenICamRoot();
        peer = network.AddPeer("vapi0", kHostCidr, std::string(kCameraText) + "/24");
        OpenCamera(CameraConfig());
        AssertOnlyOwnInterfaces();
        api = std::make_unique<COpticoreAPI>();
        ASSERT_TRUE(api->StartThread()) << api->GetInitFailure();
        api->SetCommandTiming(kFastPeriod, 3 * kFastPeriod);
        // No heartbeat unless a test asks for one: its READREGs would land in
        // the exact transcripts the command tests compare.
        api->SetHeartbeatTime(3600.0);
        api->RegisterCallback(&events);
    }

    // A camera with 4 KiB of user memory at 0x00080000.
    virtual SSimCameraConfig CameraConfig() const
    {
        SSimCameraConfig config;
        config.userMemorySize = 4096;
        return config;
    }

    void TearDown() override
    {
        api.reset();
        camera.reset();
    }

    void OpenCamera(SSimCameraConfig config)
    {
        camera.reset();
        camera = std::make_unique<CSimCamera>(std::move(config));
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(kCameraText); });
        ASSERT_TRUE(opened) << camera->LastError();
    }

    // The camera as listed by the API after a directed discovery. On a busy
    // machine the camera's thread may miss a search window, so the search is
    // repeated until it answers (a camera that never answers ends it after
    // 30 s). Each search is one attempt of a second: the API takes the
    // answers to the search in progress only (any of its tries), so a search
    // of the tests' short attempts (kFastPeriod) would end before the answers
    // of a camera that keeps them half a second late, as it can when every
    // core is busy.
    CDevice* FindCamera()
    {
        const double retryPeriod = api->GetRetryPeriod();
        const double defaultTimeout = api->GetDefaultTimeout();
        api->SetCommandTiming(kSearchPeriod, defaultTimeout);
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(30);
        int searches = 1;
        bool found = api->FindDevice(kCameraIp, kSearchPeriod);
        while (!found && std::chrono::steady_clock::now() < deadline) {
            found = api->FindDevice(kCameraIp, kSearchPeriod);
            ++searches;
        }
        api->SetCommandTiming(retryPeriod, defaultTimeout);
        if (!found) {
            connectFailure = "not found: " + DescribeSearches(searches, start);
            return nullptr;
        }
        auto devices = api->GetDeviceByIp(kCameraIp);
        if (devices.size() != 1) {
            connectFailure = "found, but listed " + std::to_string(devices.size()) + " times";
            return nullptr;
        }
        return static_cast<CDevice*>(devices.front());
    }

    // Why ConnectCamera returned no camera (what the camera heard and said,
    // and the API's log), for the assertion that follows it.
    CDevice* ConnectCamera()
    {
        connectFailure.clear();
        CDevice* device = FindCamera();
        if (device == nullptr)
            return nullptr;
        if (!api->Connect(device)) {
            connectFailure = "found, but the connect failed;" + DescribeLog();
            return nullptr;
        }
        return device;
    }

    // A search that found nothing: whether the camera heard the searches and
    // answered them, and how late its answers went out after each search.
    std::string DescribeSearches(int searches, std::chrono::steady_clock::time_point start) const
    {
        constexpr uint16_t kDiscoveryCmd = 0x0002;
        constexpr uint16_t kDiscoveryAck = 0x0003;
        size_t heard = 0;
        size_t answered = 0;
        long long slowestMs = 0;
        std::chrono::steady_clock::time_point lastHeard{};
        std::set<uint16_t> answerPorts;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.time < start)
                continue;
            if (d.direction == SDatagram::EDirection::Received && d.Code() == kDiscoveryCmd) {
                ++heard;
                lastHeard = d.time;
            } else if (d.direction == SDatagram::EDirection::Sent && d.Code() == kDiscoveryAck) {
                ++answered;
                answerPorts.insert(d.remotePort);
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
               std::to_string(api->GetDiagnostics().gvcpQueueOverflows) + ", answers sent to the ports" +
               (ports.empty() ? " -" : ports) + ";" + DescribeLog();
    }

    // UDP sockets of the test's namespace bound to this local port.
    static size_t UdpSocketsOnPort(uint16_t port)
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
                const size_t colon = local.rfind(':');
                if (colon != std::string::npos && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                    ++count;
            }
        }
        return count;
    }

    std::string DescribeLog() const
    {
        std::string text;
        for (const _EventMessage& log : events.Logs())
            text += "\n  log: " + log.text;
        return text.empty() ? " no log" : text;
    }

    // Received commands with the given code, in order.
    std::vector<std::vector<uint8_t>> Received(uint16_t command) const
    {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction == SDatagram::EDirection::Received && d.Code() == command)
                found.push_back(d.bytes);
        }
        return found;
    }

    CTestNetwork network;
    int peer = -1;
    std::unique_ptr<CSimCamera> camera;
    std::unique_ptr<COpticoreAPI> api;
    CEventRecorder events;
    std::string connectFailure; // set by ConnectCamera when it returns no camera
};

} // namespace ovra::test
