#pragma once
// A camera streaming over loopback inside the test's private namespace: the
// camera at 127.0.0.2 (127.0.0.3 is its foreign sender), the raw receiver at
// 127.0.0.1. Geometry is set through the registers the description names.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "GvspImage.h"
#include "GvspTestReceiver.h"
#include "SimCamera.h"

namespace ovra::test::stream {

constexpr uint32_t kPacketOverhead = 36; // IP + UDP + GVSP header

class CStreamTest : public ::testing::Test
{
protected:
    static constexpr const char* kCameraText = "127.0.0.2";
    static constexpr const char* kForeignText = "127.0.0.3";

    void SetUp() override { OpenCamera({}); }

    void OpenCamera(SSimCameraConfig config)
    {
        camera.reset();
        camera = std::make_unique<CSimCamera>(std::move(config));
        ASSERT_TRUE(camera->Open(std::vector<std::string>{kCameraText, kForeignText})) << camera->LastError();
    }

    void SetFeature(const std::optional<uint32_t>& address, uint32_t value)
    {
        ASSERT_TRUE(address.has_value());
        ASSERT_TRUE(camera->SetRegister(*address, value));
    }

    // Points the stream at a new receiver and sets the image geometry.
    void Configure(const SImageGeometry& g, uint32_t packetSize)
    {
        geometry = g;
        receiver = std::make_unique<CGvspTestReceiver>(IpOf("127.0.0.1"), cameraIp, packetSize - kPacketOverhead);
        const SStreamRegisters& r = camera->StreamRegisters();
        SetFeature(r.width, g.width);
        SetFeature(r.height, g.height);
        SetFeature(r.offsetX, g.offsetX);
        SetFeature(r.offsetY, g.offsetY);
        SetFeature(r.pixelFormat, g.pixelFormat);
        ASSERT_TRUE(camera->SetRegister(0x0D18, IpOf("127.0.0.1")));
        ASSERT_TRUE(camera->SetRegister(0x0D00, receiver->Port()));
        ASSERT_TRUE(camera->SetRegister(0x0D04, packetSize));
        camera->SetStreamFrameRate(0);
    }

    // Streams 'frames' blocks and receives their trailers. The packets are
    // taken in while the camera sends: megabytes of frames left waiting on
    // the socket until the stream ends can overflow its queue (a slow build
    // makes the queue's bookkeeping heavier), and a frame whose leader was
    // dropped there never counts its trailer.
    void Stream(uint32_t frames, size_t trailers)
    {
        ASSERT_TRUE(camera->StartStreaming(frames));
        const bool received = receiver->WaitForTrailers(trailers);
        ASSERT_TRUE(camera->WaitStreamIdle(std::chrono::seconds(10)));
        ASSERT_TRUE(received) << "trailers: " << receiver->TrailerOrder().size();
        receiver->Drain(std::chrono::milliseconds(20));
    }

    // Streams 'frames' blocks for what the camera records of them (its
    // schedule, its reported rate): nothing waits for their packets, which
    // a loaded machine may drop before the receiver (the loopback's queue
    // of a processor whose network work runs late).
    void StreamForTheCamerasRecords(uint32_t frames) { Stream(frames, 0); }

    // What the camera's read-only AcquisitionResultingFrameRate holds.
    float ReportedRate() const
    {
        const auto& at = camera->StreamRegisters().resultingFrameRate;
        EXPECT_TRUE(at.has_value()) << "the description has AcquisitionResultingFrameRate";
        const uint32_t bits = at ? camera->GetRegister(*at).value_or(0) : 0;
        float hz = 0;
        std::memcpy(&hz, &bits, sizeof(hz));
        return hz;
    }

    const uint32_t cameraIp = IpOf(kCameraText);
    const uint32_t foreignIp = IpOf(kForeignText);
    SImageGeometry geometry;
    std::unique_ptr<CSimCamera> camera;
    std::unique_ptr<CGvspTestReceiver> receiver;
};

} // namespace ovra::test::stream
