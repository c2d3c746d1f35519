// End to end in process through the USB3 Vision driver logic itself: the
// simulated camera is plugged into the user-space kernel, the driver serves
// "/dev/u3v<N>", and the library finds, connects, streams and loses the camera
// exactly as it would on a machine with the driver loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ApiTestFixture.h"
#include "CameraApiFixture.h"
#include "FakeDriverNodes.h"
#include "NetnsFixture.h"
#include "SystemCalls.h"
#include "U3VEndToEnd.h"
#include "U3VSimCamera.h"
#include "UsbcamdrvHost.h"
#include "control/GvcpTypes.h"
#include "devices/CU3VDevice.h"
#include "stream/IImageInfo.h"
#include "stream/CImageEngines.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

class CU3VDriverPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGenICamRoot();
        AssertOnlyOwnInterfaces();
        nodes = std::make_unique<CFakeDriverNodes>();
        // The library takes a USB3 Vision driver of version 3.X.X.X only;
        // the host reports "1.0.0.0" for now, so the module file says 3.
        nodes->SetDriverVersion("3.2.0.1");
        kernel = std::make_unique<host::CUsbcamdrvHost>();
        // The driver's nodes appear as files in the private /dev.
        kernel->SetNodeObserver([this](const std::string& name, bool present) {
            if (present)
                nodes->CreateNode(name);
            else
                nodes->RemoveNode(name);
        });
        camera = std::make_shared<CU3VSimCamera>();
        minor = kernel->Plug(camera);
        ASSERT_GE(minor, 0);
        seam = std::make_unique<sys::CScopedSystemCalls>(kernel->SystemCalls());
        ASSERT_TRUE(api.Start()) << api.InitFailure();
        SetCommandTiming(api, 0.2, 0.6);
        api->SetHeartbeatTime(3600.0);
        api->RegisterCallback(&events);
    }

    void TearDown() override
    {
        api.reset(); // closes the nodes
        seam.reset();
        kernel.reset(); // checks the layer's ledgers
    }

    // Everything the library, the driver and the camera said, for a failure.
    std::string Transcript() const
    {
        std::string all;
        for (const auto& log : events.Logs())
            all += std::string(log.text) + "\n";
        for (const auto& line : kernel->LogLines())
            all += "driver: " + line + "\n";
        for (const auto& line : camera->Violations())
            all += "camera: " + line + "\n";
        return all;
    }

    IDevice* FindTheCamera()
    {
        api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        auto devices = api->GetAllDevices();
        return devices.size() == 1 ? devices.front() : nullptr;
    }

    std::unique_ptr<CFakeDriverNodes> nodes;
    std::unique_ptr<host::CUsbcamdrvHost> kernel;
    std::shared_ptr<CU3VSimCamera> camera;
    int minor = -1;
    std::unique_ptr<sys::CScopedSystemCalls> seam;
    CTestApi api;
    CEventRecorder events;
};

TEST_F(CU3VDriverPathTest, FindsConnectsStreamsThroughTheDriverAndReportsTheUnplug)
{
    api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
    auto devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto* device = devices.front();
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    EXPECT_EQ(device->GetModelName(), "OvraU3VSimCam");
    ASSERT_TRUE(WaitFor([&] { return GetU3VPart(device)->IsEventThreadBusy(); }, 2000ms));

    ASSERT_NO_FATAL_FAILURE(ConnectAndAcquire(api, device, *camera, events)) << Transcript();

    camera->Unplug();
    ASSERT_TRUE(WaitFor([&] { return events.EventCount("dropped") == 1; }, 5000ms));
    EXPECT_FALSE(device->IsConnected());
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
    EXPECT_TRUE(kernel->WaitUnplugged(minor, 5000));
    EXPECT_EQ(events.EventCount("dropped"), 1u);
    EXPECT_TRUE(camera->Violations().empty()) << camera->Violations().front();
}

// Chunk mode through the driver: images with extended chunk data (the image
// first, then image info and timestamp chunks, little-endian) arrive whole,
// with the chunk values of their own frame. The chunk bytes behind the image
// are part of the frame buffers the driver sized from PayloadSize, so no
// frame is resized or resynchronised. A frame whose last chunk claims more
// than the payload is given back with a log event, and the next one reads.
TEST_F(CU3VDriverPathTest, ChunkModeFramesCarryTheirChunkValuesThroughTheDriver)
{
    IDevice* device = FindTheCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect()) << Transcript();
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 64));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 48));
    ASSERT_TRUE(device->SetBooleanNodeValue("ChunkModeActive", true));
    int64_t payloadSize = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", payloadSize));
    EXPECT_EQ(payloadSize, 64 * 48 + 8 + 32 + 24) << "the image chunk's trailer, image info and timestamp";
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart")) << Transcript();

    auto takeImage = [&](IImageInfo*& info) { return WaitFor([&] { return device->GetImageInfo(&info); }, 2000ms); };
    for (int i = 0; i < 8; ++i) {
        IImageInfo* info = nullptr;
        ASSERT_TRUE(takeImage(info)) << "frame " << i << "\n" << Transcript();
        const uint32_t blockId = info->GetImageID();
        EXPECT_EQ(info->GetSizeX(), 64u);
        EXPECT_EQ(info->GetSizeY(), 48u);
        ASSERT_EQ(info->GetRawDataSize(), 64u * 48u) << "the image chunk, not the whole payload";
        const std::vector<uint8_t> expected = camera->ExpectedPayload(blockId);
        EXPECT_EQ(std::memcmp(info->GetRawData(0), expected.data(), 64 * 48), 0) << "frame " << i;
        int64_t timestamp = 0, width = 0, pitch = 0;
        double exposure = 0;
        EXPECT_TRUE(info->GetChunkNode("ChunkTimestamp").GetIntegerNodeValue(timestamp));
        EXPECT_EQ(uint64_t(timestamp), uint64_t(blockId) * 1000000u) << "frame " << i;
        EXPECT_EQ(uint64_t(timestamp), info->GetCameraTimestamp());
        EXPECT_TRUE(info->GetChunkNode("ChunkExposureTime").GetFloatNodeValue(exposure));
        EXPECT_EQ(exposure, CU3VSimCamera::ExposureUs(blockId));
        EXPECT_TRUE(info->GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
        EXPECT_EQ(width, 64);
        EXPECT_TRUE(info->GetChunkNode("ChunkLinePitch").GetIntegerNodeValue(pitch));
        EXPECT_EQ(pitch, 64);
        ASSERT_TRUE(device->PopImage(info));
    }
    EXPECT_EQ(GetStatistic(api, device, 0xC001), 0u) << "no resynchronisation\n" << Transcript();
    for (const std::string& line : kernel->LogLines())
        EXPECT_EQ(line.find("Changing buffer size"), std::string::npos) << line;

    // Frames already queued in the driver come first: wait for the broken one.
    camera->InjectStreamFault({EU3VStreamFault::ChunkLength, 0xFFFFFFF0u});
    auto refusals = [&] {
        size_t count = 0;
        for (const auto& log : events.Logs())
            count += std::string(log.text).find("do not lead back to the payload's start") != std::string::npos;
        return count;
    };
    IImageInfo* info = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (device->GetImageInfo(&info)) {
                EXPECT_TRUE(device->PopImage(info));
            }
            return refusals() == 1;
        },
        5000ms))
        << Transcript();
    ASSERT_TRUE(takeImage(info)) << Transcript();
    int64_t timestamp = 0;
    EXPECT_TRUE(info->GetChunkNode("ChunkTimestamp").GetIntegerNodeValue(timestamp));
    EXPECT_EQ(uint64_t(timestamp), uint64_t(info->GetImageID()) * 1000000u);
    ASSERT_TRUE(device->PopImage(info));
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    EXPECT_EQ(refusals(), 1u);
    EXPECT_TRUE(camera->Violations().empty()) << camera->Violations().front();
}

} // namespace
} // namespace ovra::test
