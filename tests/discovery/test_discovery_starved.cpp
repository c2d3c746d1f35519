// A busy machine may not run the thread of the socket that an answer came
// to before the search's pass ends. The answer waits on the socket all the
// same, and the pass takes it in before it ends: a camera that answered is
// listed, whatever our threads were let to do.
#include "CSocketThreadGate.h"
#include "CameraApiFixture.h"

#include <memory>

namespace ovra::test {
namespace {

class CStarvedSearchTest : public CApiTest
{
protected:
    // Passes and tries of a second each, which a camera thread on a busy
    // machine answers within.
    static constexpr double kPeriod = 1.0;

    void ParkSocketThreads()
    {
        api.Facade().SetCommandTiming(kPeriod, 3 * kPeriod);
        gate = std::make_unique<CSocketThreadGate>(api.Facade());
    }
    // The gate goes (and opens) before the fixture's API does.
    void TearDown() override
    {
        gate.reset();
        CApiTest::TearDown();
    }
    std::unique_ptr<CSocketThreadGate> gate;
};

// Three passes: the first answer is the one the parked thread holds (it
// counts for nothing); a later pass's answer waits on the socket, and that
// pass lists the camera.
TEST_F(CStarvedSearchTest, AnAnswerWaitingOnAParkedSocketListsTheCamera)
{
    ParkSocketThreads();
    const auto start = std::chrono::steady_clock::now();
    api->FindAllDevices(3 * kPeriod, 0, ovra_DEVICE_TYPE_GEV);
    EXPECT_GT(gate->Parked(), 0) << "no answer came while the socket threads were parked";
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
