// How many attempts a queued operation makes against a camera that never
// answers, and that an error status is retried like silence.

#include "ApiTestFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CGvcpAttemptsTest : public CApiTest
{
protected:
    void SetUp() override
    {
        CApiTest::SetUp();
        if (HasFatalFailure())
            return;
        device = ConnectCamera();
        ASSERT_NE(device, nullptr) << connectFailure;
        camera->Transcript().Clear();
    }

    // READREGs the camera received for one GetRegister against silence.
    size_t AttemptsAgainstSilence(double timeout)
    {
        camera->InjectFault(EFault::Drop, 1000);
        uint32_t value = 0;
        _GEV_STATUS status = GEV_STATUS_BUSY;
        EXPECT_FALSE(device->GetRegister(0x0938, &value, &status, timeout, 1));
        EXPECT_EQ(status, GEV_STATUS_BUSY) << "a time-out never writes the status";
        camera->ClearFaults();
        const size_t attempts = Received(0x0080).size();
        camera->Transcript().Clear();
        return attempts;
    }

    IDevice* device = nullptr;
};

TEST_F(CGvcpAttemptsTest, SilentCameraGetsRoundedAttemptsAtLeastOne)
{
    struct SCase
    {
        double timeoutInPeriods;
        size_t attempts;
    };
    const SCase cases[] = {
        {0.0, 3},                                  // 0 means the default time-out: 3 periods here
        {3.0, 3},  {1.6, 2},   {1.4, 1}, {0.2, 1}, // computed 0: the first attempt always runs
        {-5.0, 1}, {10.0, 10},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.timeoutInPeriods);
        EXPECT_EQ(AttemptsAgainstSilence(c.timeoutInPeriods * kFastPeriod), c.attempts);
    }
}

TEST_F(CGvcpAttemptsTest, EveryAttemptTakesANewRequestId)
{
    camera->InjectFault(EFault::Drop, 1000);
    uint32_t value = 0;
    EXPECT_FALSE(device->GetRegister(0x0938, &value, nullptr, 3 * kFastPeriod, 1));
    const auto reads = Received(0x0080);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(BeU16(reads[1], 6), BeU16(reads[0], 6) + 1);
    EXPECT_EQ(BeU16(reads[2], 6), BeU16(reads[1], 6) + 1);
}

TEST_F(CGvcpAttemptsTest, ErrorStatusIsRetriedAndTheLastStatusReturned)
{
    camera->InjectFault(EFault::ErrorStatus, 2, 0x8006);
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(device->SetRegister(0x0D08, 5, &status, 2 * kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_ACCESS_DENIED);
    EXPECT_EQ(Received(0x0082).size(), 2u);

    // One failure, then success within the budget.
    camera->InjectFault(EFault::ErrorStatus, 1, 0x8007);
    EXPECT_TRUE(device->SetRegister(0x0D08, 6, &status, 3 * kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(camera->GetRegister(0x0D08), 6u);
}

// Two attempts, the second cut to what is left of the time-out: the call
// ends by its time-out, not by a whole second attempt.
TEST_F(CGvcpAttemptsTest, RealTimingTwoAttemptsWithinTheTimeOut)
{
    SetCommandTiming(api, 1.0, 3.0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AttemptsAgainstSilence(1.6), 2u);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LT(elapsed, 5s);
}

} // namespace
} // namespace ovra::test
