// A connect and a feature access of the same camera on two threads meet on
// two locks: the node map's, which a feature access holds across its port
// accesses, and the camera API's operation lock (the turn), which a connect
// holds across all its steps. Both take them in one order (the map's first),
// so neither waits out its time-out for the other.
#include "ConnectFixture.h"

#include <GenApi/GenApi.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace ovra::test {
namespace {

// Takes the device operation hook away at the end of a test, whatever it
// asserted (declared after what the hook uses, so it goes first).
struct SHookAtEnd
{
    const CTestApi& api;
    ~SHookAtEnd() { SetDeviceOperationHook(api, nullptr); }
};

// A feature write starts on another thread inside a reconnect, once the
// connect holds its turn (at its first register write after the claim, when
// the camera counts as connected again). The connect goes on only once the
// write either holds the node map and waits for its turn, or has found the
// map taken by the connect already; either way both end, the write with its
// value written rather than a missed turn.
TEST_F(CConnectTest, AFeatureWriteDuringAReconnectAndTheConnectBothFinish)
{
    using namespace std::chrono_literals;
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    device->Disconnect(); // the description stays: the reconnect refreshes the same map
    auto* gain = static_cast<GenApi::INode*>(device->GetNode("Gain").GetHandle());
    ASSERT_NE(gain, nullptr);
    auto& mapLock = gain->GetNodeMap()->GetLock();

    std::mutex lock;
    std::condition_variable changed;
    bool writeWaits = false;
    const auto noteWriteWaits = [&] {
        std::lock_guard<std::mutex> hold(lock);
        writeWaits = true;
        changed.notify_all();
    };
    std::atomic<bool> armed{true};
    const std::thread::id connectThread = std::this_thread::get_id();
    std::future<bool> featureWrite; // waited for before the hook's state goes
    const SHookAtEnd hookAtEnd{api};
    SetDeviceOperationHook(api, [&](const char*, bool beforeTurn) {
        if (std::this_thread::get_id() != connectThread) {
            if (beforeTurn)
                noteWriteWaits(); // the write holds the map and waits for its turn
            return;
        }
        if (beforeTurn || !armed.exchange(false))
            return;
        featureWrite = std::async(std::launch::async, [&] {
            if (mapLock.try_lock())
                mapLock.unlock();
            else
                noteWriteWaits(); // the connect holds the map: the write waits for it
            return device->SetFloatNodeValue("Gain", 2.0);
        });
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, 30s, [&] { return writeWaits; });
    });

    const bool connected = device->Connect();
    ASSERT_TRUE(featureWrite.valid()) << "the connect made no register write";
    {
        // The write may still be noting its wait for a later turn.
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(writeWaits);
    }
    EXPECT_TRUE(connected) << DescribeLog();
    EXPECT_TRUE(featureWrite.get()) << "the write missed its turn (last error " << api->GetLastError(false) << ")";
    EXPECT_NE(api->GetLastError(false), OVRA_ERROR_TIMEOUT);
    double value = 0.0;
    EXPECT_TRUE(device->GetFloatNodeValue("Gain", value));
    EXPECT_DOUBLE_EQ(value, 2.0);
    device->Disconnect();
}

// Whether the thread sleeps in a futex wait (a lock or a condition).
bool SleepsOnALock(pid_t thread)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    return syscall >> number && number == std::to_string(SYS_futex);
}

// A feature write by name waits for the node map a reconnect holds, and the
// reconnect loads a new description in that map's place (the camera names
// another one now). The write goes on in the map it began in, which lives
// until the write is done, and the calls after it meet the new map.
TEST_F(CConnectTest, AFeatureWriteWaitingOnAMapAReconnectReplacesEndsInIt)
{
    using namespace std::chrono_literals;
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    const void* oldGain = device->GetNode("Gain").GetHandle();
    device->Disconnect();
    std::string url = camera->Url(0);
    const size_t name = url.find("OvraSimCam");
    ASSERT_NE(name, std::string::npos) << url;
    url.insert(name + std::string("OvraSimCam").size(), "Renamed");
    ASSERT_TRUE(camera->SetUrl(0, url));

    std::atomic<bool> armed{true};
    std::atomic<pid_t> writer{0};
    const std::thread::id connectThread = std::this_thread::get_id();
    std::future<bool> featureWrite; // waited for before the hook's state goes
    const SHookAtEnd hookAtEnd{api};
    SetDeviceOperationHook(api, [&](const char*, bool beforeTurn) {
        if (std::this_thread::get_id() != connectThread || beforeTurn || !armed.exchange(false))
            return;
        // The connect holds its device's (old) map and its turn here.
        featureWrite = std::async(std::launch::async, [&] {
            writer.store(static_cast<pid_t>(::syscall(SYS_gettid)));
            return device->SetFloatNodeValue("Gain", 2.0);
        });
        // Until the write sleeps on the map's lock; a write that has not
        // come so far runs after the connect, which proves less but holds.
        WaitFor([&] { return writer.load() != 0 && SleepsOnALock(writer.load()); }, 10s);
    });

    const bool connected = device->Connect();
    ASSERT_TRUE(featureWrite.valid()) << "the connect made no register write";
    EXPECT_TRUE(connected) << DescribeLog();
    EXPECT_TRUE(featureWrite.get()) << "last error " << api->GetLastError(false);
    EXPECT_NE(device->GetNode("Gain").GetHandle(), oldGain) << "the reconnect loaded the description anew";
    double value = 0.0;
    EXPECT_TRUE(device->GetFloatNodeValue("Gain", value));
    EXPECT_DOUBLE_EQ(value, 2.0);
    device->Disconnect();
}

} // namespace
} // namespace ovra::test
