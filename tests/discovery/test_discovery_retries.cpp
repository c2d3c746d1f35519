// A search at a camera's address is one question however often it is sent:
// its tries carry one request id, so an answer to an earlier try that comes
// while a later try waits finds the camera. The simulated camera holds each
// answer back until it hears the next try, which makes every answer come
// after its own try has ended; under a new id per try none would ever count,
// and a camera that answers every search would not be found.
#include "CameraApiFixture.h"

#include <set>

namespace ovra::test {
namespace {

class CRetriedSearchTest : public CApiTest
{
protected:
    static constexpr uint16_t kDiscoveryCmd = 0x0002;
    // Three tries of the tests' short attempts.
    static constexpr double kThreeTries = 3 * kFastPeriod;

    // The request ids of the commands with this code the camera heard.
    std::set<uint16_t> IdsOf(uint16_t command) const
    {
        std::set<uint16_t> ids;
        for (const auto& bytes : Received(command))
            ids.insert(BeU16(bytes, 6));
        return ids;
    }
};

TEST_F(CRetriedSearchTest, AnAnswerToAnEarlierTryOfASearchFindsTheCamera)
{
    camera->InjectFault(EFault::AnswerWithNext, 3, 0);
    camera->Transcript().Clear();
    EXPECT_TRUE(api->FindDevice(kCameraIp, kThreeTries)) << DescribeSearches(3, {});
    EXPECT_GE(Received(kDiscoveryCmd).size(), 2u) << "the first answer came with a later try";
    EXPECT_EQ(IdsOf(kDiscoveryCmd).size(), 1u) << "the tries of one search carry one request id";
    EXPECT_EQ(api->GetDeviceByIp(kCameraIp).size(), 1u);
}

} // namespace
} // namespace ovra::test
