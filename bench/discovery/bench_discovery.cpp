// bench_discovery: how long FindAllDevices takes to list every camera.
//
// 1, 8 and 32 simulated cameras share one peer namespace behind a veth pair
// (one address each on the peer's end); the benchmark first enters a private
// network namespace of its own, so no broadcast ever reaches the host's
// interfaces. For each camera count it runs FindAllDevices (one pass of the
// default 1 s) on a fresh camera API object several times and reports
//   - the time from the call until the device list holds every camera
//     (sampled by a watcher thread while the pass runs),
//   - the duration of the call itself (a pass always runs to its end),
//   - how many cameras were listed.
//
// Usage: bench_discovery [runs per camera count, default 5]

#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/CameraApiInstance.h"
#include "control/GvcpTypes.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostCidr = "10.80.0.1/16";
constexpr int kCameraCounts[] = {1, 8, 32};

std::string CameraAddress(int index)
{
    return "10.80.1." + std::to_string(index + 1);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SRun
{
    double listedMs = -1.0; // < 0: not every camera was listed
    double callMs = 0.0;
    std::size_t listed = 0;
};

// One FindAllDevices on a fresh API object (the process-wide one, made for
// the run and ended after it, as an application holds it), with a watcher
// that notes when the list first holds `expected` entries.
SRun DiscoverOnce(std::size_t expected)
{
    SRun run;
    if (!ovra::InitCameraAPIInstance()) {
        std::fprintf(stderr, "bench_discovery: camera API did not start: %s\n",
                     ovra::GetCameraAPIInitFailure().c_str());
        return run;
    }
    struct SExitAtEnd
    {
        ~SExitAtEnd() { ovra::ExitCameraAPIInstance(); }
    } exitAtEnd;
    ovra::IOpticoreAPI& api = *ovra::GetCameraAPIInterface();
    api.SetHeartbeatTime(3600.0);
    std::atomic<bool> done{false};
    std::atomic<double> listedMs{-1.0};
    const auto start = Clock::now();
    std::thread watcher([&] {
        while (!done.load()) {
            if (api.GetAllDevices().size() >= expected) {
                listedMs.store(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    api.FindAllDevices(1.0, ovra::kGvcpFlagAcknowledge, ovra_DEVICE_TYPE(0));
    run.callMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    done.store(true);
    watcher.join();
    run.listedMs = listedMs.load();
    run.listed = api.GetAllDevices().size();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::string why;
    const auto entered = ovra::test::EnterPrivateNamespaces(true, why);
    if (entered == ovra::test::NamespaceSetup::kNotPermitted) {
        std::printf("bench_discovery: skipped, no private network namespace: %s\n", why.c_str());
        return 0;
    }
    if (entered != ovra::test::NamespaceSetup::kEntered) {
        std::fprintf(stderr, "bench_discovery: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);

    constexpr int kMaxCameras = 32;
    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vdbench0", kHostCidr, CameraAddress(0) + "/16");
    for (int i = 1; i < kMaxCameras; ++i)
        network.AddPeerAddress(peer, CameraAddress(i) + "/16");
    ovra::test::AssertOnlyOwnInterfaces();

    std::printf("bench_discovery: FindAllDevices(1.0 s) on a fresh camera API, %d runs per row\n", runs);
    std::printf("  %7s | %18s | %18s | %14s | %6s\n", "cameras", "all listed median", "all listed worst", "call median",
                "listed");
    for (const int count : kCameraCounts) {
        std::vector<std::unique_ptr<ovra::test::CSimCamera>> cameras;
        for (int i = 0; i < count; ++i) {
            ovra::test::SSimCameraConfig config;
            config.mac = 0x02004F600000ull + std::uint64_t(i);
            config.serial = "BENCH" + std::to_string(i);
            config.heartbeatTimeoutMs = 600000;
            auto camera = std::make_unique<ovra::test::CSimCamera>(config);
            bool opened = false;
            const std::string address = CameraAddress(i);
            network.CallInPeer(peer, [&] { opened = camera->Open(address); });
            if (!opened) {
                std::fprintf(stderr, "bench_discovery: camera %s did not open: %s\n", address.c_str(),
                             camera->LastError().c_str());
                return 1;
            }
            cameras.push_back(std::move(camera));
        }
        std::vector<double> listed;
        std::vector<double> calls;
        std::size_t fewest = static_cast<std::size_t>(count);
        int incomplete = 0;
        for (int r = 0; r < runs; ++r) {
            const SRun run = DiscoverOnce(static_cast<std::size_t>(count));
            calls.push_back(run.callMs);
            fewest = std::min(fewest, run.listed);
            if (run.listedMs < 0)
                ++incomplete;
            else
                listed.push_back(run.listedMs);
            for (auto& camera : cameras)
                camera->Transcript().Clear();
        }
        const double worst = listed.empty() ? -1.0 : *std::max_element(listed.begin(), listed.end());
        std::printf("  %7d | %15.2f ms | %15.2f ms | %11.1f ms | %3zu%s\n", count, Median(listed), worst, Median(calls),
                    fewest, incomplete != 0 ? " (some runs incomplete)" : "");
    }
    return 0;
}
