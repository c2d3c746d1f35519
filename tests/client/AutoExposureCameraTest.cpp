// The viewer's auto-exposure step closing the loop over a real camera link:
// a simulated camera in a peer namespace, whose image brightens with its
// exposure time, starts far too dark; frame by frame the white-balance
// filter measures the grey average and CAutoExposure writes a new exposure,
// until the step proposes no change and the average sits at the target.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "CAutoExposure.h"
#include "CopyToQImage.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"
#include "SimCamera.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCameraAddress = "10.79.6.2";
constexpr uint32_t kExposureTicksRegister = 0xA050;   // ExposureTimeRaw, 0.5 us ticks

class AutoExposureOnACamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int peer = network.AddPeer("vae0", "10.79.6.1/24", std::string(kCameraAddress) + "/24");
        test::SSimCameraConfig config;
        config.serial = "simae01";
        config.stream.sensorWidth = config.stream.width = 320;
        config.stream.sensorHeight = config.stream.height = 240;
        config.stream.pixelFormat = pixel::Mono8;
        camera = std::make_unique<test::CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open(kCameraAddress); });
        ASSERT_TRUE(opened) << camera->LastError();
        camera->SetStreamFrameRate(50.0);
        // A tenth of the reference exposure: grey average about 12.75 of 255.
        ASSERT_TRUE(camera->SetRegister(kExposureTicksRegister, config.stream.exposureTicks / 10));

        test::TestApp();
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        imageProc = GetImageProcAPI();
        copy = imageProc.GetAlgorithmByName("CopyImageBitmap");
        imageProc.CreateBitmap(&frame);
    }

    void TearDown() override
    {
        if (device.GetHandle() && device.IsConnected())
            device.Disconnect();
        if (frame.GetHandle())
            imageProc.DestroyBitmap(frame);
        ExitImageProcAPI();
        ExitCameraAPI();
        camera.reset();
    }

    // The next frame the camera sends, measured by the white-balance filter.
    bool MeasureNextFrame(CWhiteBalanceFilter& whiteBalance)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!device.WaitForImage(0.1))
                continue;
            TInterfaceBase<IImageInfoInterface, void*> image;
            if (!device.GetImageInfo(&image))
                continue;
            const bool copied = imageProc.ExecuteAlgorithm(copy, image, frame, TInterfaceBase<IParamsInterface, void*>(),
                                                           TInterfaceBase<IResultsInterface, void*>());
            device.PopImage(image);
            if (!copied)
                return false;
            whiteBalance.DoFilter(frame);
            return true;
        }
        return false;
    }

    test::CTestNetwork network;
    std::unique_ptr<test::CSimCamera> camera;
    IDevice device;
    TInterfaceBase<IImageProcAPIInterface, void*> imageProc;
    Algorithm copy;
    Bitmap frame;
};

TEST_F(AutoExposureOnACamera, ConvergesOnTheTargetWithinAFewSteps)
{
    GetCameraAPI().FindAllDevices(1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
    const auto devices = GetCameraAPI().GetAllDevices();
    ASSERT_EQ(devices.size(), 1u) << "the one camera of the namespace";
    device = devices.front();
    ASSERT_TRUE(device.Connect());
    double startExposure = 0;
    ASSERT_TRUE(device.GetFloatNodeValue("ExposureTime", startExposure));
    EXPECT_DOUBLE_EQ(startExposure, 1000.0);
    ASSERT_TRUE(device.SetIntegerNodeValue("TLParamsLocked", 1));
    ASSERT_TRUE(device.CommandNodeExecute("AcquisitionStart"));

    CAutoExposure autoExposure;
    const double target = CAutoExposure::TargetOfPercent(CAutoExposure::kDefaultTargetPercent, 8);
    CWhiteBalanceFilter whiteBalance;
    constexpr int kMaxSteps = 8;
    int steps = 0;
    double gray = 0;
    bool settled = false;
    while (!settled && steps < kMaxSteps) {
        ASSERT_TRUE(MeasureNextFrame(whiteBalance)) << "no frame after step " << steps;
        whiteBalance.GetAverageGray(gray);
        settled = !autoExposure.Step(device, whiteBalance, pixel::Mono8).written;
        ++steps;
        std::printf("auto exposure step %d: grey average %.1f\n", steps, gray);
    }
    EXPECT_TRUE(settled) << "still writing after " << kMaxSteps << " steps; grey average " << gray;
    EXPECT_GE(steps, 2) << "the dark start needs at least one correction";
    EXPECT_NEAR(gray, target, 0.1 * target) << "grey average where the loop settled";
    double exposure = 0;
    ASSERT_TRUE(device.GetFloatNodeValue("ExposureTime", exposure));
    EXPECT_GT(exposure, 5 * startExposure) << "the exposure rose towards the reference (10,000 us)";
    RecordProperty("Steps", steps);
}

} // namespace
} // namespace ovra
