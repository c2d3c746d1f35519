// aravis as a client of the simulated camera: its Python bindings stream 100
// frames over a veth link of the test's own namespaces, without loss, and at
// 1 % loss with and without packet resend. The camera lives in the test's
// namespace, aravis in the peer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "NetnsFixture.h"
#include "SimCamera.h"
#include "TestPaths.h"

namespace ovra::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kCameraText = "10.91.0.1";
constexpr uint32_t kFrames = 100;
// Resend requests of a loaded host come late: at this rate the frames that
// aravis's script keeps open (its frame retention) all have a buffer.
constexpr double kFrameRateHz = 25.0;

struct SAravisResult
{
    uint32_t frames = 0;
    uint32_t complete = 0;
    uint64_t resent = 0;
    uint32_t failed = 0;
};

struct SInteropCase
{
    const char* name;
    double lossRate;
    bool resend;
};

class CSimCamAravis : public ::testing::TestWithParam<SInteropCase>
{
protected:
    void SetUp() override
    {
        if (!BindingsInstalled())
            GTEST_SKIP() << "aravis's Python bindings (python3-gi, gir1.2-aravis-0.8) are not installed";
        peer = network.AddPeer("varv0", std::string(kCameraText) + "/24", "10.91.0.2/24");
        AssertOnlyOwnInterfaces();
        char path[] = "/tmp/ovra-aravis-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        resultPath = path;
    }

    void TearDown() override
    {
        if (!resultPath.empty())
            std::remove(resultPath.c_str());
    }

    static bool BindingsInstalled()
    {
        return ::access(kPython, X_OK) == 0 &&
               ::access("/usr/lib/x86_64-linux-gnu/girepository-1.0/Aravis-0.8.typelib", R_OK) == 0;
    }

    SAravisResult RunAravis(bool resend)
    {
        const int code = network.RunCommandInPeer(
            peer, {kPython, test::SourcePath("tests/simcam_aravis/aravis_stream.py"), kCameraText,
                   std::to_string(kFrames), resend ? "resend" : "no-resend", resultPath});
        EXPECT_EQ(code, 0) << "the aravis script failed";
        SAravisResult r;
        std::ifstream in(resultPath);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(std::sscanf(line.c_str(), "frames %u complete %u resent %" SCNu64 " failed %u", &r.frames,
                              &r.complete, &r.resent, &r.failed),
                  4)
            << "result: '" << line << "'";
        return r;
    }

    CTestNetwork network;
    int peer = -1;
    std::string resultPath;
};

TEST_P(CSimCamAravis, StreamsHundredFrames)
{
    const SInteropCase& c = GetParam();
    // Every block stays held for resend, however late a loaded host asks.
    SSimCameraConfig config;
    config.stream.heldBlocks = kFrames;
    CSimCamera camera(config);
    ASSERT_TRUE(camera.Open(kCameraText)) << camera.LastError();
    camera.SetStreamFrameRate(kFrameRateHz);
    if (c.lossRate > 0)
        camera.AddStreamFault({EStreamFault::Drop, kAnyBlock, kAnyPayload, c.lossRate});

    const SAravisResult r = RunAravis(c.resend);
    const SStreamStats stats = camera.StreamStats();
    RecordProperty("complete", std::to_string(r.complete));
    RecordProperty("resent", std::to_string(stats.packetsResent));
    if (c.lossRate == 0 || c.resend) {
        EXPECT_EQ(r.complete, kFrames) << r.failed << " failed; camera: " << stats.packetsDropped << " dropped, "
                                       << stats.resendRequests << " resend requests, " << stats.packetsResent
                                       << " resent, " << stats.packetsUnavailable << " unavailable";
    } else {
        EXPECT_LT(r.complete, kFrames) << "the loss did not show";
        EXPECT_EQ(r.complete + r.failed, kFrames);
    }
    if (c.lossRate > 0) {
        EXPECT_GT(stats.packetsDropped, 0u);
    }
    if (c.lossRate > 0 && c.resend) {
        EXPECT_GT(stats.packetsResent, 0u);
        // aravis counts the resent packets it took into a frame; one that
        // arrives after aravis has given up on its frame (or after a second
        // request for it was already answered) is sent but not counted.
        EXPECT_GT(r.resent, 0u) << "aravis took resent packets";
        EXPECT_LE(r.resent, stats.packetsResent) << "aravis counts no more than the camera resent";
    }
    if (!c.resend) {
        EXPECT_EQ(stats.resendRequests, 0u);
    }
    EXPECT_TRUE(camera.WaitStreamIdle(std::chrono::seconds(5))) << "the stop did not reach the camera";
}

const SInteropCase kCases[] = {
    {"NoLoss", 0.0, true},
    {"OnePercentLossWithResend", 0.01, true},
    {"OnePercentLossWithoutResend", 0.01, false},
};

INSTANTIATE_TEST_SUITE_P(Aravis, CSimCamAravis, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovra::test
