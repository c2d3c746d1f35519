#pragma once
// A camera API object in the test's private namespace and a simulated camera
// in a peer namespace behind a veth pair (10.78.0.2, the host end 10.78.0.1).
// The interface guard runs before the API starts. Helpers find and connect
// the camera through the API itself. The API object and the device are held
// through their interfaces (CTestApi.h); what a test needs of the internals
// is a named seam in ApiSeams.h. The set-up lives in ApiTestFixture.cpp.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ApiSeams.h"
#include "CTestApi.h"
#include "api/ICallbackEvent.h"
#include "NetnsFixture.h"
#include "SimCamera.h"
#include "control/GvcpTypes.h"
#include "devices/IDevice.h"
#include "TestPaths.h"

namespace ovra::test {

// The API parameter description is found through the GenICam root. CTest
// normally passes it; a run by hand (or a lost test property) falls back to
// the source tree's.
void EnsureGenICamRoot();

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

    void SetUp() override;
    void TearDown() override;

    // A camera with 4 KiB of user memory at 0x00080000.
    virtual SSimCameraConfig CameraConfig() const;

    void OpenCamera(SSimCameraConfig config);

    // The camera as listed by the API after a directed discovery. On a busy
    // machine the camera's thread may miss a search window, so the search is
    // repeated until it answers (a camera that never answers ends it after
    // 30 s). Each search is one attempt of a second: the API takes the
    // answers to the search in progress only (any of its tries), so a search
    // of the tests' short attempts (kFastPeriod) would end before the answers
    // of a camera that keeps them half a second late, as it can when every
    // core is busy.
    IDevice* FindCamera();

    // The found camera connected as an application connects it
    // (IDevice::Connect: the claim, the stream's set-up and the description);
    // null with connectFailure set when it is not.
    IDevice* ConnectCamera();

    // A search that found nothing: whether the camera heard the searches and
    // answered them, and how late its answers went out after each search.
    std::string DescribeSearches(int searches, std::chrono::steady_clock::time_point start) const;

    // UDP sockets of the test's namespace bound to this local port.
    static size_t UdpSocketsOnPort(uint16_t port);

    std::string DescribeLog() const;

    // Received commands with the given code, in order.
    std::vector<std::vector<uint8_t>> Received(uint16_t command) const;

    CTestNetwork network;
    int peer = -1;
    std::unique_ptr<CSimCamera> camera;
    CTestApi api;
    CEventRecorder events;
    std::string connectFailure; // set by ConnectCamera when it returns no camera
};

} // namespace ovra::test
