// The packet-size search of the connect road: which test packets are fired,
// which size is written, against an emulated MTU, a real link MTU and test
// packets that are not what they claim.
#include "ConnectFixture.h"
#include "stream/CImageEngines.h"

namespace ovra::test {
namespace {

struct SSearchCase
{
    const char* what;
    EPacketRange range;
    uint32_t emulatedMtu;
    uint16_t testPacketBlockId;
    uint32_t testPacketDelayMs; // a camera, or a host, that is slow to deliver the test packets
    std::vector<uint32_t> fired;
    uint32_t written; // kNotWritten: the packet-size register is left alone
};

constexpr uint32_t kNotWritten = 0xFFFFFFFFu;

const std::vector<uint32_t> kAllSizes = {1472, 2368, 3264, 4160, 5056, 5952, 6848, 7744, 8640, 9000};

TEST_F(CConnectTest, SearchSettlesOnTheLargestSizeThatArrives)
{
    const SSearchCase cases[] = {
        {"every test packet arrives", EPacketRange::Typical, 9000, 0, 0, kAllSizes, 9000},
        {"9000 is lost", EPacketRange::Typical, 8700, 0, 0, kAllSizes, 8640},
        // Late is not lost: each size still arrives, only later than usual.
        {"every test packet late", EPacketRange::Typical, 9000, 0, 60, kAllSizes, 9000},
        {"every test packet late, 9000 lost", EPacketRange::Typical, 8700, 0, 60, kAllSizes, 8640},
        {"the first is lost", EPacketRange::Typical, 1400, 0, 0, {1472}, 576},
        {"block id not 0", EPacketRange::Typical, 9000, 7, 0, {1472}, 576},
        {"minimum equals maximum", EPacketRange::MinEqualsMax, 9000, 0, 0, {}, 1500},
        {"increment too coarse: each size once", EPacketRange::CoarseIncrement, 9000, 0, 0, {}, 576},
        // The search finds nothing: 0 is no packet size, the camera keeps its own.
        {"no packet-size feature", EPacketRange::Absent, 9000, 0, 0, {}, kNotWritten},
        // No minimum and the first test packet lost: not 0, the size the camera had.
        {"no minimum, first lost", EPacketRange::Stock, 1500, 0, 0, {6552}, 1500},
    };
    for (const SSearchCase& c : cases) {
        SSimCameraConfig config = ConnectConfig(c.range, c.emulatedMtu);
        config.testPacketBlockId = c.testPacketBlockId;
        config.testPacketDelayMs = c.testPacketDelayMs;
        OpenCamera(config);
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr) << c.what;
        camera->Transcript().Clear();

        ASSERT_TRUE(device->Connect()) << c.what;
        EXPECT_EQ(FiredSizes(), c.fired) << c.what;
        EXPECT_EQ(LastWritten(gvcp::kRegPacketSize), c.written) << c.what;
        // With or without test packets the stream channel pointed at the
        // test socket for the search and back at the image engine after it.
        size_t portWrites = 0;
        for (const SAccess& a : Trace())
            portWrites += a.kind == 'W' && a.address == gvcp::kRegStreamPort ? 1 : 0;
        EXPECT_EQ(portWrites, 3u) << c.what;
        EXPECT_EQ(LastWritten(gvcp::kRegStreamPort), GetStreamPort(api)) << c.what;

        device->Disconnect();
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2))) << c.what;
    }
}

// The camera emulates nothing: the link itself would refuse a test packet
// above its MTU, which may not be fragmented. Such a packet is never asked
// for: it could not arrive, and its wait would be a fixed cost of every
// connect.
TEST_F(CConnectTest, NoTestPacketIsAskedAboveTheLinkMtu)
{
    struct SCase
    {
        int linkMtu;
        std::vector<uint32_t> fired;
        uint32_t written;
    };
    const std::vector<uint32_t> upTo8640(kAllSizes.begin(), kAllSizes.end() - 1);
    const SCase cases[] = {
        {8700, upTo8640, 8640},
        {1500, {1472}, 1472},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.linkMtu);
        OpenCamera(ConnectConfig(EPacketRange::Typical, 65535));
        SetLinkMtu(c.linkMtu);
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr);
        camera->Transcript().Clear();

        ASSERT_TRUE(device->Connect());
        EXPECT_EQ(FiredSizes(), c.fired);
        EXPECT_EQ(LastWritten(gvcp::kRegPacketSize), c.written);
        device->Disconnect();
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
    }
}

} // namespace
} // namespace ovra::test
