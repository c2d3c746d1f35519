// bench_connect: how long an application waits from "find the camera at this
// address" until it holds a connected camera with its description loaded.
//
// The simulated camera lives in a peer namespace behind a veth pair; the
// benchmark itself first enters a private network namespace, so nothing ever
// reaches the host's interfaces. In the same run and against the same camera
// it measures, in alternating blocks:
//   - the camera API: FindDevice at the camera's address, then Connect (which
//     claims the control channel, sets up the stream channel and loads the
//     description); Disconnect between rounds, not timed;
//   - aravis (its Python bindings, run in this namespace): Camera.new at the
//     camera's address, which finds, connects and loads the description;
//     the time is taken inside the script, without the interpreter's start.
// once with the simulated camera's own small description and once with the
// largest description of the shared corpus, and reports the medians with a
// verdict against the goal.
//
// Usage: bench_connect [rounds per block, default 5]

#include "GenicamCorpus.h"
#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostCidr = "10.79.9.1/24";
constexpr const char* kCameraText = "10.79.9.2";
constexpr std::uint32_t kCameraIp = 0x0A4F0902u;
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kBlocks = 3;
// Find and connect through the API, in aravis's time for the same.
constexpr double kConnectGoal = 1.5;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Find and connect through the API, `rounds` times; milliseconds of each.
// Every round is an application's first connect: a fresh camera API, which
// has no entry of the camera, no loaded description and no parsed one in its
// cache (aravis too starts from nothing each time). Its start is not timed.
std::vector<double> ApiRounds(ovra::test::CSimCamera& camera, int rounds, std::vector<double>* findTimes = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        GenApi::CNodeMapFactory::ClearCache();
        ovra::COpticoreAPI api;
        if (!api.StartThread()) {
            std::fprintf(stderr, "bench_connect: camera API did not start: %s\n", api.GetInitFailure().c_str());
            break;
        }
        const auto start = Clock::now();
        if (!api.FindDevice(kCameraIp, 0.0))
            continue;
        if (findTimes != nullptr)
            findTimes->push_back(MillisecondsSince(start));
        const auto found = api.GetDeviceByIp(kCameraIp);
        if (found.size() != 1)
            continue;
        auto* device = static_cast<ovra::CDevice*>(found.front());
        const bool connected = device->Connect();
        const double elapsed = MillisecondsSince(start);
        if (connected) {
            times.push_back(elapsed);
            device->Disconnect();
        }
        camera.Transcript().Clear();
    }
    return times;
}

// The same through aravis; empty when its bindings cannot run.
std::vector<double> AravisRounds(int rounds)
{
    const std::string command = std::string(kPython) + " " + OVRA_BENCH_ARAVIS_SCRIPT + " " + kCameraText + " " +
                                std::to_string(rounds) + " 2>&1";
    std::vector<double> times;
    FILE* script = popen(command.c_str(), "r");
    if (script == nullptr)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, script) != nullptr) {
        char* end = nullptr;
        const double value = std::strtod(line, &end);
        if (end != line && (*end == '\n' || *end == '\0'))
            times.push_back(value);
        else
            std::printf("  aravis says: %s", line);  // why a round did not count
    }
    pclose(script);
    return times;
}

// One description: both clients in alternating blocks against a fresh camera.
// False when the camera or the API could not be set up.
bool Compare(ovra::test::CTestNetwork& network, int peer, const std::string& label,
             const std::string& descriptionPath, int rounds)
{
    ovra::test::SSimCameraConfig config;
    if (!descriptionPath.empty())
        config.descriptionPath = descriptionPath;
    ovra::test::CSimCamera camera(config);
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera.Open(kCameraText); });
    if (!opened) {
        std::fprintf(stderr, "bench_connect: camera did not open: %s\n", camera.LastError().c_str());
        return false;
    }
    ApiRounds(camera, 1);  // warm up both clients
    AravisRounds(1);

    std::vector<double> apiTimes;
    std::vector<double> findTimes;
    std::vector<double> aravisTimes;
    for (int block = 0; block < kBlocks; ++block) {
        const auto ours = ApiRounds(camera, rounds, &findTimes);
        apiTimes.insert(apiTimes.end(), ours.begin(), ours.end());
        const auto theirs = AravisRounds(rounds);
        aravisTimes.insert(aravisTimes.end(), theirs.begin(), theirs.end());
    }
    const double apiMedian = Median(apiTimes);
    const double aravisMedian = Median(aravisTimes);
    std::printf("bench_connect: %s (%zu bytes): %zu API rounds, %zu aravis rounds\n", label.c_str(),
                camera.DescriptionXml().size(), apiTimes.size(), aravisTimes.size());
    std::printf("  API find and connect median    : %.1f ms (the find alone: %.1f ms)\n", apiMedian,
                Median(findTimes));
    if (aravisTimes.empty()) {
        std::printf("  aravis find and connect        : not measured (aravis's Python bindings did not run)\n");
        std::printf("  verdict: no verdict, the reference is missing\n");
        return true;
    }
    std::printf("  aravis find and connect median : %.1f ms\n", aravisMedian);
    const double ratio = aravisMedian > 0.0 ? apiMedian / aravisMedian : 0.0;
    std::printf("  verdict: %s, find and connect take %.2f times aravis's (goal at most %.1f times)\n",
                ratio <= kConnectGoal ? "goal met" : "goal NOT met", ratio, kConnectGoal);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::string why;
    const auto entered = ovra::test::EnterPrivateNamespaces(true, why);
    if (entered == ovra::test::NamespaceSetup::kNotPermitted) {
        std::printf("bench_connect: skipped, no private network namespace: %s\n", why.c_str());
        return 0;
    }
    if (entered != ovra::test::NamespaceSetup::kEntered) {
        std::fprintf(stderr, "bench_connect: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);

    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vconn0", kHostCidr, std::string(kCameraText) + "/24");
    ovra::test::AssertOnlyOwnInterfaces();

    bool ok = Compare(network, peer, "simulated camera's description", "", rounds);
    const std::string large = ovra::test::LargestCorpusDescription();
    if (large.empty())
        std::printf("bench_connect: no corpus description found; set OVRA_SHARED_DIR\n");
    else
        ok = Compare(network, peer, "largest corpus description " + large, large, rounds) && ok;
    return ok ? 0 : 1;
}
