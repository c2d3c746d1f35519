#pragma once
// What the tests of the camera API against the simulated camera share beyond
// CApiTest: a wait on a condition with a deadline, dotted addresses, the
// discovery image of a camera the test adds itself, and CCameraApiTest, which
// connects (and silences) the camera and reads back the register writes it
// received and the events the API raised.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ApiTestFixture.h"

namespace ovra::test {

// Polls the condition until it holds; false when the time-out passes first.
template <class TPredicate>
bool WaitFor(TPredicate done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string Dotted(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// A DISCOVERY_ACK image (header included) of a camera with this MAC and IP in
// a /24 subnet, for entries a test adds to the device list itself.
inline std::array<uint8_t, 256> DiscoveryAnnouncement(uint64_t mac, uint32_t ip)
{
    std::array<uint8_t, 256> image{};
    auto put = [&](size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
    };
    put(18, mac, 6);
    put(44, ip, 4);
    put(60, 0xFFFFFF00u, 4);
    return image;
}

// Small images (64 x 32 pixels), a handful of packets each.
inline SSimCameraConfig WithSmallImages(SSimCameraConfig config)
{
    config.stream.sensorWidth = config.stream.width = 64;
    config.stream.sensorHeight = config.stream.height = 32;
    return config;
}

// Points the connected camera's stream at the API's socket image engine on
// the host address, in packets of 576 bytes.
void PointStreamAtEngine(const CTestApi& api, IDevice* device, uint32_t hostIp);

// CApiTest with the connected device and readers of what the camera and the
// application's callback saw.
class CCameraApiTest : public CApiTest
{
protected:
    static constexpr uint16_t kReadRegCmd = 0x0080;
    static constexpr uint16_t kWriteRegCmd = 0x0082;
    static constexpr uint32_t kHeartbeatRegister = 0x0938;
    static constexpr uint32_t kPrivilegeRegister = 0x0A00;

    // Whether a READREG the camera received is a heartbeat: one register,
    // the privilege register.
    static bool IsHeartbeatRead(const std::vector<uint8_t>& bytes)
    {
        return bytes.size() == 12 && BeU16(bytes, 2) == kReadRegCmd && BeU32(bytes, 8) == kPrivilegeRegister;
    }
    // The heartbeat reads the camera received.
    size_t HeartbeatReads() const
    {
        const auto reads = Received(kReadRegCmd);
        return static_cast<size_t>(std::count_if(reads.begin(), reads.end(), IsHeartbeatRead));
    }

    // Finds and connects the camera into `device`; a fatal failure when it
    // cannot (callers wrap it in ASSERT_NO_FATAL_FAILURE).
    void Connect()
    {
        device = ConnectCamera();
        ASSERT_NE(device, nullptr) << connectFailure;
    }

    // Connects the camera under the shortest heartbeat period (125 ms), then
    // lets it drop every datagram: the heartbeat is to find it lost.
    void ConnectThenSilence()
    {
        api->SetHeartbeatTime(0.125);
        ASSERT_NO_FATAL_FAILURE(Connect());
        camera->InjectFault(EFault::Drop, 100000);
    }

    // The values of the WRITEREG commands the camera received for one
    // register, in order.
    std::vector<uint32_t> RegisterWrites(uint32_t address) const
    {
        std::vector<uint32_t> values;
        for (const auto& bytes : Received(kWriteRegCmd)) {
            if (bytes.size() >= 16 && BeU32(bytes, 8) == address)
                values.push_back(BeU32(bytes, 12));
        }
        return values;
    }

    // How often the API raised an event ("connect", "disconnect", ...).
    size_t EventCount(const std::string& what) const { return events.EventCount(what); }

    IDevice* device = nullptr;
};

} // namespace ovra::test
