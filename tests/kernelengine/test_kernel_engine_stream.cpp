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
#include "stream/CImageEngines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace ovra::test {
namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kMono8 = 0x01080001u;

// Driver tunables and counters (its API parameters) and the camera's
// statistics as the driver counts them.
constexpr uint32_t kResendResponseTimeoutMs = 0xB004;
constexpr uint32_t kResendRetries = 0xB005;
constexpr uint32_t kMissingPacketWaitMs = 0xB006;
constexpr uint32_t kMaxNewImagesPending = 0xB009;
constexpr uint32_t kMaxNewPacketsPending = 0xB00A;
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

    SSimCameraConfig CameraConfig() const override
    {
        SSimCameraConfig config = CApiTest::CameraConfig();
        config.stream.heldBlocks = 64;
        return config;
    }

    void TearDown() override
    {
        CApiTest::TearDown();
        driver.StopLive();
    }

    void WriteTunable(uint32_t id, uint32_t value) { WriteApiPort(api, &value, id, sizeof value); }
    // A tunable or counter of the driver, read through the API port.
    uint64_t ReadParameter(uint32_t id)
    {
        uint64_t value = 0;
        ReadApiPort(api, &value, id, sizeof value);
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

    // Connects the camera, streams `frames` images of kWidth x kHeight Mono8
    // at 25 Hz with the stream faults given, takes every image through the
    // device and checks it: in order, none missing, the camera's bytes.
    // Then the driver's counts as the application sees them.
    void StreamAndCheck(uint32_t frames, const std::vector<SStreamFault>& faults)
    {
        // The driver's defaults give up on the first tick that finds a
        // resend outstanding; here it waits for the answer, as a user sets it.
        // On a loaded host the camera's answer may come many blocks and a
        // good part of a second late (its threads wait for a core like
        // ours): the driver keeps two seconds of newer blocks meanwhile (50
        // blocks of about 60 packets) and asks again every 200 ms for two
        // seconds, and the camera holds as many blocks for resend, so only
        // a resend that never comes loses a block.
        WriteTunable(kResendResponseTimeoutMs, 200);
        WriteTunable(kResendRetries, 10);
        WriteTunable(kMissingPacketWaitMs, 2000);
        WriteTunable(kMaxNewImagesPending, 50);
        WriteTunable(kMaxNewPacketsPending, 4000);
        EXPECT_EQ(ReadParameter(kMissingPacketWaitMs), 2000u) << "read back from the driver";

        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr);
        // A queue that holds the whole stream: on a loaded host this thread
        // may not take an image for longer than the default ten frames
        // last, and a leader that finds no free record is dropped however
        // well the resend works, which is not what this test is about.
        ASSERT_TRUE(device->SetImageBufferFrameCount(frames));
        ASSERT_TRUE(device->Connect());
        ASSERT_TRUE(GetPacketResendSupportedFlag(device));
        ASSERT_TRUE(device->SetIntegerNodeValue("Width", kWidth));
        ASSERT_TRUE(device->SetIntegerNodeValue("Height", kHeight));
        camera->SetStreamFrameRate(25.0);
        camera->SetStreamFrameLimit(frames);
        for (const SStreamFault& fault : faults)
            camera->AddStreamFault(fault);
        ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

        uint32_t received = 0;
        uint32_t incomplete = 0;
        uint32_t wrongBytes = 0;
        uint32_t nextBlock = 1;
        const SImageGeometry geometry{kWidth, kHeight, 0, 0, kMono8};
        // Generous: a loaded machine may take many times the stream's own length.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 + frames / 2);
        while (received < frames && std::chrono::steady_clock::now() < deadline) {
            if (!device->WaitForImage(0.5))
                continue;
            IImageInfo* image = nullptr;
            while (device->GetImageInfo(&image)) {
                EXPECT_EQ(image->GetImageID(), nextBlock) << "no image lost or reordered";
                nextBlock = image->GetImageID() + 1;
                incomplete += image->GetMissingPackets() != 0 ? 1 : 0;
                const auto expected = ExpectedImage(geometry, static_cast<uint16_t>(image->GetImageID()));
                if (image->GetRawDataSize() != expected.size() ||
                    std::memcmp(image->GetRawData(0), expected.data(), expected.size()) != 0)
                    ++wrongBytes;
                ++received;
                EXPECT_TRUE(device->PopImage(image));
            }
        }
        EXPECT_EQ(received, frames) << Diagnosis();
        EXPECT_EQ(incomplete, 0u) << Diagnosis();
        EXPECT_EQ(wrongBytes, 0u) << Diagnosis();

        const SStreamStats stats = camera->StreamStats();
        EXPECT_GT(stats.packetsDropped, 0u) << "the loss really happened";
        EXPECT_GE(stats.packetsResent, stats.packetsDropped) << Diagnosis();
        // The driver's own counts reach the application through the
        // statistics port and the API parameter port.
        EXPECT_GE(GetStatistic(api, device, kStatMissingPackets), stats.packetsDropped) << Diagnosis();
        EXPECT_GT(GetStatistic(api, device, kStatPacketResends), 0u) << Diagnosis();
        EXPECT_EQ(GetStatistic(api, device, kStatLostBlocks), 0u) << Diagnosis();
        EXPECT_EQ(GetStatistic(api, device, kStatIncompleteImages), 0u) << Diagnosis();
        EXPECT_EQ(ReadParameter(kCounterPacketResends), GetStatistic(api, device, kStatPacketResends));
        EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
        device->Disconnect();
    }

    // Declared before the seam: the seam goes first, and both outlive the
    // API, which the fixture's TearDown destroys.
    host::CNetcamdrvHost driver;
    sys::CScopedSystemCalls seam{driver.SystemCalls()};
};

// Single packets lost here and there, the first and the last payload packet
// among them: the driver asks for each again and every image arrives
// complete, in order, with the camera's bytes.
TEST_F(CKernelEngineStreamTest, LostPacketsArriveThroughResend)
{
    const uint32_t lost[][2] = {{3, 1}, {7, 20}, {12, 53}, {18, 2}, {25, 40}, {31, 52}, {38, 9}};
    std::vector<SStreamFault> faults;
    for (const auto& at : lost)
        faults.push_back({EStreamFault::Drop, at[0], at[1], 1.0, 0});
    StreamAndCheck(40, faults);
}

// 1 % of the payload packets never leave the camera (seeded: some blocks
// lose two or three, block 62 payload packets 3 and 53, the last; block 119
// packet 1, whose loss leaves the packet count open until it comes, and two
// more). The driver asks once for each and every image arrives complete.
TEST_F(CKernelEngineStreamTest, LossyStreamArrivesCompleteThroughResend)
{
    StreamAndCheck(150, {{EStreamFault::Drop, kAnyBlock, kAnyPayload, 0.01, 0}});
}

} // namespace
} // namespace ovra::test
