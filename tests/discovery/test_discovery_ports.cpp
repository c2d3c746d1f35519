// Every camera API hears the answers to its own searches: a port the system
// chooses for one of its sockets (its GVCP sockets, the image engine's) is
// never shared with another socket of the process, which would take every
// answer sent there. The system's port range of the test's namespace is
// narrowed so that a port chosen twice is the rule rather than a rare
// accident.
#include "CameraApiFixture.h"

namespace ovra::test {
namespace {

class CDiscoveryPortsTest : public CApiTest
{
protected:
    // A few ports more than the sockets of one API take.
    static constexpr int kFirstPort = 41000;
    static constexpr int kLastPort = 41005;

    CPortRange m_range{kFirstPort, kLastPort};
};

// Camera APIs made one after the other, as the tests of one process make
// them, each find the camera.
TEST_F(CDiscoveryPortsTest, EachNewApiHearsTheAnswersToItsSearches)
{
    constexpr int kApis = 20;
    for (int i = 0; i < kApis; ++i) {
        if (i > 0) {
            api.reset();
            ASSERT_TRUE(api.Start()) << api.InitFailure();
            api->RegisterCallback(&events);
        }
        camera->Transcript().Clear();
        IDevice* found = FindCamera();
        ASSERT_NE(found, nullptr) << "API " << i << ": " << connectFailure;
    }
}

} // namespace
} // namespace ovra::test
