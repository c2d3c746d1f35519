// The viewer's auto-exposure step closing the loop over a real camera link:
// a simulated camera in a peer namespace, whose image brightens with its
// exposure time, starts far too dark or far too bright (saturated); frame by
// frame the white-balance filter measures the grey average and CAutoExposure
// writes a new exposure, until the step proposes no change and the average
// sits at the target.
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
constexpr uint32_t kExposureTicksRegister = 0xA050; // ExposureTimeRaw, 0.5 us ticks

// Where the loop starts: the camera's exposure as a multiple of its reference.
struct SStart
{
    const char* name;
    uint32_t numerator;
    uint32_t denominator;
};

class AutoExposureOnACamera : public ::testing::TestWithParam<SStart>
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
        // A tenth of the reference exposure gives a grey average of about
        // 12.75 of 255; three times the reference saturates at 255.
        const SStart start = GetParam();
        startExposureTicks = config.stream.exposureTicks * start.numerator / start.denominator;
        referenceExposureTicks = config.stream.exposureTicks;
        ASSERT_TRUE(camera->SetRegister(kExposureTicksRegister, startExposureTicks));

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
            const bool copied = imageProc.ExecuteAlgorithm(copy, image, frame,
                                                           TInterfaceBase<IParamsInterface, void*>(),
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
    uint32_t startExposureTicks = 0;
    uint32_t referenceExposureTicks = 0;
    std::unique_ptr<test::CSimCamera> camera;
    IDevice device;
    TInterfaceBase<IImageProcAPIInterface, void*> imageProc;
    Algorithm copy;
    Bitmap frame;
};

TEST_P(AutoExposureOnACamera, ConvergesOnTheTargetWithinAFewSteps)
{
    GetCameraAPI().FindAllDevices(1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
    const auto devices = GetCameraAPI().GetAllDevices();
    ASSERT_EQ(devices.size(), 1u) << "the one camera of the namespace";
    device = devices.front();
    ASSERT_TRUE(device.Connect());
    double startExposure = 0;
    ASSERT_TRUE(device.GetFloatNodeValue("ExposureTime", startExposure));
    EXPECT_DOUBLE_EQ(startExposure, startExposureTicks / 2.0) << "0.5 us ticks";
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
        // Frames queued or on the wire were exposed before the write: drop
        // them, so that the next step measures the new exposure.
        if (!settled) {
            ASSERT_TRUE(device.ClearImageBuffer());
            ASSERT_TRUE(MeasureNextFrame(whiteBalance)) << "no frame to drop after step " << steps;
        }
    }
    EXPECT_TRUE(settled) << "still writing after " << kMaxSteps << " steps; grey average " << gray;
    EXPECT_GE(steps, 2) << "the start needs at least one correction";
    // The step writes nothing while the exposure it proposes differs by less
    // than the threshold (10 %); from the saturated side the response is not
    // linear, so the loop settles within about 15 % of the target.
    EXPECT_NEAR(gray, target, 0.15 * target) << "grey average where the loop settled";
    double exposure = 0;
    ASSERT_TRUE(device.GetFloatNodeValue("ExposureTime", exposure));
    const double reference = referenceExposureTicks / 2.0;
    EXPECT_LT(std::fabs(exposure - reference), std::fabs(startExposure - reference) / 2)
        << "the exposure moved most of the way from " << startExposure << " to the reference " << reference;
    RecordProperty("Steps", steps);
}

INSTANTIATE_TEST_SUITE_P(FromBothSides, AutoExposureOnACamera,
                         ::testing::Values(SStart{"TooDark", 1, 10}, SStart{"TooBright", 3, 1}),
                         [](const ::testing::TestParamInfo<SStart>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovra
