// End to end through the GigE filter driver's logic: the camera API streams
// from the simulated camera (peer namespace) through the driver, which takes
// the GVSP datagrams arriving for the host like a filter driver, assembles
// them in its buffers and asks the camera again for lost packets. The
// library reaches the driver only through "/dev/netcamdrv" (the system-call
// seam) with its kernel image engine.

#include "ApiTestFixture.h"
#include "GvspImage.h"
#include "NetcamdrvHost.h"
#include "stream/IImageInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kMono8 = 0x01080001u;

// Driver tunables and counters (its API parameters) and the camera's
// statistics as the driver counts them.
constexpr uint32_t kResendResponseTimeoutMs = 0xB004;
constexpr uint32_t kMissingPacketWaitMs = 0xB006;
constexpr uint32_t kCounterPacketResends = 0xB102;
constexpr uint32_t kStatMissingPackets = 0xC001;
constexpr uint32_t kStatPacketResends = 0xC002;
constexpr uint32_t kStatLostBlocks = 0xC004;
constexpr uint32_t kStatIncompleteImages = 0xC006;

class CKernelEngineStreamTest : public CApiTest
{
protected:
    void SetUp() override
    {
        CApiTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(api->IsUsingKernelDriver());
        ASSERT_TRUE(driver.StartLive());
    }

    void TearDown() override
    {
        CApiTest::TearDown();
        driver.StopLive();
    }

    void WriteTunable(uint32_t id, uint32_t value) { api->Write(&value, id, sizeof value); }
    // A tunable or counter of the driver, read through the API port.
    uint64_t ReadParameter(uint32_t id)
    {
        uint64_t value = 0;
        api->Read(&value, id, sizeof value);
        return value;
    }

    std::string Diagnosis()
    {
        const SStreamStats stats = camera->StreamStats();
        std::ostringstream text;
        text << "camera: " << stats.framesCompleted << " frames, " << stats.packetsSent << " packets, "
             << stats.packetsDropped << " dropped, " << stats.resendRequests << " resend requests, "
             << stats.packetsResent << " resent, " << stats.packetsUnavailable << " unavailable; driver saw "
             << driver.LiveReceived() << " datagrams; driver counters:";
        for (uint32_t id : {0xB101u, 0xB102u, 0xB103u, 0xB104u, 0xB105u, 0xB106u, 0xB182u})
            text << " " << std::hex << id << "=" << std::dec << ReadParameter(id);
        return text.str();
    }

    // Declared before the seam: the seam goes first, and both outlive the
    // API, which the fixture's TearDown destroys.
    host::CNetcamdrvHost driver;
    sys::CScopedSystemCalls seam{driver.SystemCalls()};
};

// 1 % of the payload packets never leave the camera; the driver asks for
// each of them again and every image arrives complete, in order, with the
// camera's bytes.
TEST_F(CKernelEngineStreamTest, LossyStreamArrivesCompleteThroughResend)
{
    constexpr uint32_t kFrames = 150;
    // The driver's defaults give up on the first tick that finds a resend
    // outstanding; here it waits for the answer, as a user would set it.
    WriteTunable(kResendResponseTimeoutMs, 20);
    WriteTunable(kMissingPacketWaitMs, 400);
    EXPECT_EQ(ReadParameter(kMissingPacketWaitMs), 400u) << "read back from the driver";

    CDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(device->GetPacketResendSupportedFlag());
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", kWidth));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", kHeight));
    camera->SetStreamFrameRate(25.0);
    camera->SetStreamFrameLimit(kFrames);
    camera->AddStreamFault({EStreamFault::Drop, kAnyBlock, kAnyPayload, 0.01, 0});
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

    uint32_t received = 0;
    uint32_t incomplete = 0;
    uint32_t wrongBytes = 0;
    uint32_t nextBlock = 1;
    const SImageGeometry geometry{kWidth, kHeight, 0, 0, kMono8};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received < kFrames && std::chrono::steady_clock::now() < deadline) {
        if (!device->WaitForImage(0.5))
            continue;
        IImageInfo* image = nullptr;
        while (device->GetImageInfo(&image)) {
            EXPECT_EQ(image->GetImageID(), nextBlock) << "no image lost or reordered";
            nextBlock = image->GetImageID() + 1;
            incomplete += image->GetMissingPackets() != 0 ? 1 : 0;
            const std::vector<uint8_t> expected = ExpectedImage(geometry, static_cast<uint16_t>(image->GetImageID()));
            if (image->GetRawDataSize() != expected.size() ||
                std::memcmp(image->GetRawData(0), expected.data(), expected.size()) != 0)
                ++wrongBytes;
            ++received;
            EXPECT_TRUE(device->PopImage(image));
        }
    }
    EXPECT_EQ(received, kFrames) << Diagnosis();
    EXPECT_EQ(incomplete, 0u) << Diagnosis();
    EXPECT_EQ(wrongBytes, 0u) << Diagnosis();

    const SStreamStats stats = camera->StreamStats();
    EXPECT_GT(stats.packetsDropped, 0u) << "the loss really happened";
    EXPECT_GE(stats.packetsResent, stats.packetsDropped) << Diagnosis();
    // The driver's own counts reach the application through the statistics
    // port and the API parameter port.
    EXPECT_GT(api->GetStatistic(device, kStatMissingPackets), 0u) << Diagnosis();
    EXPECT_GT(api->GetStatistic(device, kStatPacketResends), 0u) << Diagnosis();
    EXPECT_EQ(api->GetStatistic(device, kStatLostBlocks), 0u) << Diagnosis();
    EXPECT_EQ(api->GetStatistic(device, kStatIncompleteImages), 0u) << Diagnosis();
    EXPECT_EQ(ReadParameter(kCounterPacketResends), api->GetStatistic(device, kStatPacketResends));
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
}

} // namespace
} // namespace ovra::test
