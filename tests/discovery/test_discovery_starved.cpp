// A busy machine may not run the thread of the socket that an answer came
// to before the search's pass ends. The answer waits on the socket all the
// same, and the pass takes it in before it ends: a camera that answered is
// listed, whatever our threads were let to do.
#include "CameraApiFixture.h"
#include "api/COpticoreAPI.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ovra::test {
namespace {

// Parks every socket thread at its next datagram until opened: a datagram
// that comes meanwhile stays on its socket.
struct SSocketGate
{
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> parked{0};

    void Park()
    {
        parked.fetch_add(1);
        std::unique_lock<std::mutex> hold(lock);
        opened.wait(hold, [&] { return open; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            open = true;
        }
        opened.notify_all();
    }
};

class CStarvedSearchTest : public CApiTest
{
protected:
    // The gate stays open once the test ends, whatever it asserted.
    void TearDown() override
    {
        if (gate) {
            api.Facade().SetSocketArrivalHook(nullptr);
            gate->Open();
        }
        CApiTest::TearDown();
    }
    // Passes and tries of a second each, which a camera thread on a busy
    // machine answers within.
    static constexpr double kPeriod = 1.0;

    void ParkSocketThreads()
    {
        api.Facade().SetCommandTiming(kPeriod, 3 * kPeriod);
        gate = std::make_shared<SSocketGate>();
        api.Facade().SetSocketArrivalHook([gate = gate] { gate->Park(); });
    }
    std::shared_ptr<SSocketGate> gate;
};

// Three passes: the first answer is the one the parked thread holds (it
// counts for nothing); a later pass's answer waits on the socket, and that
// pass lists the camera.
TEST_F(CStarvedSearchTest, AnAnswerWaitingOnAParkedSocketListsTheCamera)
{
    ParkSocketThreads();
    const auto start = std::chrono::steady_clock::now();
    api->FindAllDevices(3 * kPeriod, 0, ovra_DEVICE_TYPE_GEV);
    EXPECT_GT(gate->parked.load(), 0) << "no answer came while the socket threads were parked";
    EXPECT_EQ(api->GetDeviceByIp(kCameraIp).size(), 1u) << DescribeSearches(3, start);
}

// A directed search whose answer waits on a parked socket finds the camera
// within its time-out (the tries of one search carry one request id).
TEST_F(CStarvedSearchTest, ADirectedSearchTakesItsWaitingAnswerIn)
{
    ParkSocketThreads();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(api->FindDevice(kCameraIp, 3 * kPeriod)) << DescribeSearches(3, start);
    EXPECT_EQ(api->GetDeviceByIp(kCameraIp).size(), 1u);
}

} // namespace
} // namespace ovra::test
