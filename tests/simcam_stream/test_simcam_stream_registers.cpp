// Streaming driven the way a host drives a camera: register writes over
// GVCP to a camera in a peer namespace behind a veth pair. AcquisitionStart
// and AcquisitionStop at the registers the description names, the
// acquisition modes, and TLParamsLocked locking what the description locks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "GvspConstants.h"
#include "GvspImage.h"
#include "GvspTestReceiver.h"
#include "NetnsFixture.h"
#include "SimCamera.h"

namespace ovra::test::stream {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kWriteProtect = 0x8004;
// These addresses are written out rather than read from the camera's parsed description, so they
// must follow any change to its register map.
constexpr uint32_t kAcquisitionMode = 0xA030, kAcquisitionStart = 0xA034, kAcquisitionStop = 0xA038;
constexpr uint32_t kFrameCount = 0xA03C, kFrameRate = 0xA040, kWidth = 0xA008, kHeight = 0xA00C;
constexpr uint32_t kOffsetX = 0xA010, kTlParamsLocked = 0xA020, kPixelFormat = 0xA018;
constexpr uint32_t kExposureTicks = 0xA050, kGainAll = 0xA064, kLutEnable = 0xA208, kLuminanceLut = 0xB000;

// Registers hold 32-bit words, so a float travels as its IEEE 754 bit pattern: 1.0f becomes
// 0x3F800000. Copying the bytes avoids the undefined behaviour of a pointer cast.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

class CStreamByRegisters : public ::testing::Test
{
protected:
    // Brings up the network, the camera, the receiver and the controlling host in that order,
    // since each needs the ones before it. Every test then starts with control held, the stream
    // channel open and a 64 x 16 frame at 200 Hz.
    void SetUp() override
    {
        peer = network.AddPeer("gvsp0", "10.201.0.1/24", "10.201.0.2/24");
        camera = std::make_unique<CSimCamera>();
        // The camera's address exists only inside the peer namespace, so Open has to run there.
        // Failure is thrown because a fatal assertion would leave just the lambda.
        network.CallInPeer(peer, [&] {
            if (!camera->Open("10.201.0.2"))
                throw std::runtime_error(camera->LastError());
        });
        // The 36 bytes are the IP, UDP and GVSP headers. The resulting 1464 payload bytes must
        // agree with the packet size written to 0x0D04 below, as the receiver places data by
        // packet id.
        receiver = std::make_unique<CGvspTestReceiver>(hostIp, cameraIp, 1500 - 36);
        host = std::make_unique<CGvcpWriter>(hostIp, cameraIp);
        // Takes the control privilege first; without it the camera refuses the writes that follow.
        // After that come the stream's destination address, its port and the packet size.
        ASSERT_EQ(host->Write(0x0A00, 2), kOk);
        ASSERT_EQ(host->Write(0x0D18, hostIp), kOk);
        ASSERT_EQ(host->Write(0x0D00, receiver->Port()), kOk);
        ASSERT_EQ(host->Write(0x0D04, 1500), kOk);
        ASSERT_EQ(host->Write(kWidth, 64), kOk);
        ASSERT_EQ(host->Write(kHeight, 16), kOk);
        ASSERT_EQ(host->Write(kFrameRate, FloatBits(200.0f)), kOk);
    }

    void TearDown() override
    {
        host.reset();
        camera.reset();
    }

    // Every frame that arrived is whole and byte-exact.
    void ExpectWholeFrames() const
    {
        // With no frames received this loop checks nothing, so callers establish the frame count
        // beforehand.
        for (const auto& [block, f] : receiver->Frames())
            EXPECT_TRUE(f.Complete() && f.data == ExpectedImage({64, 16, 0, 0, gvsp::kMono8}, block)) << block;
    }

    // Declared first and therefore destroyed last, so the namespaces and the veth pair outlive
    // everything that uses them.
    CTestNetwork network;
    int peer = -1;
    const uint32_t hostIp = IpOf("10.201.0.1");
    const uint32_t cameraIp = IpOf("10.201.0.2");
    std::unique_ptr<CSimCamera> camera;
    std::unique_ptr<CGvspTestReceiver> receiver;
    std::unique_ptr<CGvcpWriter> host;
};

TEST_F(CStreamByRegisters, StartRunsUntilStopAndLocksTheGeometryMeanwhile)
{
    ASSERT_EQ(host->Write(kAcquisitionMode, 0), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk);
    ASSERT_TRUE(receiver->WaitForTrailers(2));
    // Two trailers in continuous mode show that the acquisition is running, so this refusal comes
    // from the lock that streaming itself sets; the test never writes TLParamsLocked.
    EXPECT_EQ(host->Write(kWidth, 128), kWriteProtect) << "Width is locked while streaming";
    EXPECT_EQ(host->Write(kOffsetX, 4), kOk) << "OffsetX is not locked by the description";
    ASSERT_EQ(host->Write(kOffsetX, 0), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStop, 1), kOk);
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    receiver->Drain(50ms);
    const size_t frames = receiver->TrailerOrder().size();
    EXPECT_EQ(frames, camera->StreamStats().framesCompleted);
    // At 200 Hz a frame is due every 5 ms, so a camera still running would show about twenty more
    // within this 100 ms.
    receiver->Drain(100ms);
    EXPECT_EQ(receiver->TrailerOrder().size(), frames) << "nothing after the stop";
    EXPECT_EQ(host->Write(kWidth, 128), kOk) << "unlocked once stopped";
    // Frames rendered while OffsetX was 4 show that part of the sensor.
    for (const auto& [block, f] : receiver->Frames()) {
        EXPECT_TRUE(f.Complete() && (f.data == ExpectedImage({64, 16, 0, 0, gvsp::kMono8}, block) ||
                                     f.data == ExpectedImage({64, 16, 4, 0, gvsp::kMono8}, block)))
            << block;
    }
}

TEST_F(CStreamByRegisters, SingleAndMultiFrameModesSendTheirCount)
{
    ASSERT_EQ(host->Write(kAcquisitionMode, 1), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk);
    ASSERT_TRUE(receiver->WaitForTrailers(1));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));

    ASSERT_EQ(host->Write(kAcquisitionMode, 2), kOk);
    ASSERT_EQ(host->Write(kFrameCount, 3), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk);
    // The receiver counts trailers across acquisitions: one from the single frame plus three from
    // this one. Block ids carry on as well, which is why 1 to 4 are expected below.
    ASSERT_TRUE(receiver->WaitForTrailers(4));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    receiver->Drain(50ms);
    EXPECT_EQ(receiver->TrailerOrder(), (std::vector<uint16_t>{1, 2, 3, 4}));
    ExpectWholeFrames();
}

TEST_F(CStreamByRegisters, FrameLimitOverridesTheModeForTests)
{
    // Continuous mode would otherwise run until a stop is written, and the wait for an idle stream
    // would time out.
    camera->SetStreamFrameLimit(2);
    ASSERT_EQ(host->Write(kAcquisitionMode, 0), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk);
    ASSERT_TRUE(receiver->WaitForTrailers(2));
    ASSERT_TRUE(camera->WaitStreamIdle(5s));
    receiver->Drain(50ms);
    EXPECT_EQ(receiver->TrailerOrder().size(), 2u);
}

TEST_F(CStreamByRegisters, TlParamsLockedLocksWhatTheDescriptionLocks)
{
    ASSERT_EQ(host->Write(kTlParamsLocked, 1), kOk);
    EXPECT_EQ(host->Write(kWidth, 128), kWriteProtect);
    EXPECT_EQ(host->Write(0xA018, gvsp::kMono12), kWriteProtect) << "PixelFormat";
    EXPECT_EQ(host->Write(0xA100, 1), kWriteProtect) << "ChunkModeActive";
    EXPECT_EQ(host->Write(kOffsetX, 4), kOk);
    ASSERT_EQ(host->Write(kTlParamsLocked, 0), kOk);
    EXPECT_EQ(host->Write(kWidth, 128), kOk);
    EXPECT_EQ(camera->GetRegister(kWidth), 128u);
}

TEST_F(CStreamByRegisters, WritesWithoutThePrivilegeStartNothing)
{
    // This writer shares its IP address with the one that holds control, so the camera has to tell
    // the two apart by more than the address. The expected 0x8006 is GVCP's access denied status.
    CGvcpWriter other(hostIp, cameraIp);
    EXPECT_EQ(other.Write(kAcquisitionStart, 1), 0x8006);
    receiver->Drain(100ms);
    EXPECT_TRUE(receiver->Packets().empty());
    EXPECT_EQ(camera->StreamStats().framesStarted, 0u);
}

// The image follows exposure, gain and the Luminance look-up table: each
// acquisition's frames are the pattern through the tone those registers set.
TEST_F(CStreamByRegisters, ExposureGainAndLookUpTableShapeTheImage)
{
    std::vector<uint32_t> descending(256);
    // Gives 4080 for input 0 and falls in steps of 16 to 0 for input 255, so the table inverts the
    // picture within a 12-bit output range.
    for (uint32_t i = 0; i < 256; ++i)
        descending[i] = 16 * (255 - i);
    struct SCase
    {
        const char* what;
        uint32_t pixelFormat, exposureTicks;
        float gainDb;
        bool lut;
        SImageTone tone;
    };
    // Each tone is worked out by hand from the registers beside it. 20000 ticks count as a factor
    // of 1, so 5000 give 0.25. 6 dB is 10^(6/20), about 1.995, so half the exposure with that gain
    // comes to about 0.998, not exactly 1.
    const SCase cases[] = {
        {"default exposure: the plain pattern", gvsp::kMono8, 20000, 0.0f, false, {}},
        {"a quarter of the exposure", gvsp::kMono8, 5000, 0.0f, false, {0.25, {}, 0}},
        {"half the exposure, 6 dB gain", gvsp::kMono12, 10000, 6.0f, false, {0.5 * std::pow(10.0, 0.3), {}, 0}},
        {"descending table", gvsp::kMono8, 20000, 0.0f, true, {1.0, descending, 4095}},
        {"BayerGR12Packed, twice the exposure", gvsp::kBayerGR12Packed, 40000, 0.0f, false, {2.0, {}, 0}},
    };
    // The table takes 256 words four bytes apart and is loaded once. Each case then only switches
    // it on or off through kLutEnable.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(host->Write(kLuminanceLut + 4 * i, descending[i]), kOk);
    ASSERT_EQ(host->Write(kAcquisitionMode, 2), kOk);
    ASSERT_EQ(host->Write(kFrameCount, 2), kOk);
    size_t seen = 0;
    for (const SCase& c : cases) {
        // All four settings are written for every case so that none carries over from the one
        // before. PixelFormat is locked while streaming, which is why each round ends by waiting
        // for the stream to go idle.
        ASSERT_EQ(host->Write(kPixelFormat, c.pixelFormat), kOk) << c.what;
        ASSERT_EQ(host->Write(kExposureTicks, c.exposureTicks), kOk) << c.what;
        ASSERT_EQ(host->Write(kGainAll, FloatBits(c.gainDb)), kOk) << c.what;
        ASSERT_EQ(host->Write(kLutEnable, c.lut ? 1 : 0), kOk) << c.what;
        // Read before the start, because block ids run on between acquisitions: the first case
        // gets 1 and 2, the second 3 and 4.
        const uint16_t first = uint16_t(camera->StreamStats().lastBlockId + 1);
        ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk) << c.what;
        ASSERT_TRUE(receiver->WaitForTrailers(seen += 2)) << c.what;
        ASSERT_TRUE(camera->WaitStreamIdle(5s)) << c.what;
        for (uint16_t block = first; block < first + 2; ++block) {
            const auto frame = receiver->Frames().find(block);
            ASSERT_NE(frame, receiver->Frames().end()) << c.what << ", block " << block;
            EXPECT_TRUE(frame->second.Complete()) << c.what;
            EXPECT_EQ(frame->second.data, ExpectedImage({64, 16, 0, 0, c.pixelFormat}, block, c.tone)) << c.what;
        }
    }
}

// Control is lost by a release (CCP written 0) or by heartbeat expiry: the
// acquisition ends, the channel closes, and nothing more leaves the camera.
class CStreamControlLoss : public CStreamByRegisters, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CStreamControlLoss, EndsTheAcquisitionAndClosesTheChannel)
{
    const bool release = GetParam();
    ASSERT_EQ(host->Write(kAcquisitionMode, 0), kOk);
    ASSERT_EQ(host->Write(kAcquisitionStart, 1), kOk);
    ASSERT_TRUE(receiver->WaitForTrailers(2));
    // Either gives up control by writing 0 to CCP, or shortens the heartbeat timeout to 100 ms and
    // then sends nothing more, so that control lapses by itself.
    ASSERT_EQ(host->Write(release ? 0x0A00 : 0x0938, release ? 0 : 100), kOk);
    ASSERT_TRUE(camera->WaitForControlChannel(false, 5s));
    ASSERT_TRUE(camera->WaitStreamIdle(5s)) << "still streaming for an application that is gone";
    EXPECT_EQ(camera->GetRegister(0x0D00), 0u) << "the stream channel is closed";
    receiver->Drain(50ms);
    // Counts datagrams rather than trailers, so that even a fragment of a frame sent after the
    // loss would be noticed.
    const size_t seen = receiver->Packets().size();
    receiver->Drain(100ms);
    EXPECT_EQ(receiver->Packets().size(), seen) << "datagrams after control was lost";

    CGvcpWriter next(hostIp, cameraIp);
    // Taking control must succeed for a new writer, which also shows that the former holder's
    // privilege is really gone.
    ASSERT_EQ(next.Write(0x0A00, 2), kOk);
    EXPECT_FALSE(camera->StreamStats().streaming) << "the next application inherits no acquisition";
}

INSTANTIATE_TEST_SUITE_P(Ways, CStreamControlLoss, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Release" : "HeartbeatExpiry"); });

} // namespace
} // namespace ovra::test::stream
