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
// A second table connects 1, 4, 8 and 16 cameras one after the other from one
// application (API and aravis alike), with each camera's own share, so that
// a cost that grows with the number of cameras shows.
//
// Usage: bench_connect [rounds per block, default 5] [many: the second table only]

#include "GenicamCorpus.h"
#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostCidr = "10.79.9.1/24";
constexpr const char* kCameraText = "10.79.9.2";
constexpr std::uint32_t kCameraIp = 0x0A4F0902u;
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kBlocks = 3;
// Find and connect through the API, in aravis's time for the same: at most
// as long, for one camera and for many.
constexpr double kConnectGoal = 1.0;
// Many cameras: how many are connected one after the other, and where they
// live (10.79.9.10 on, in the same subnet as the single camera).
constexpr int kCameraCounts[] = {1, 4, 8, 16};
constexpr int kMaxCameras = 16;
constexpr std::uint32_t kFirstManyIp = 0x0A4F090Au;
// Linear: the last camera of a row costs at most this many times the
// second one (the first one pays for the description's first parse).
constexpr double kLinearGoal = 1.5;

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

// The same through aravis, every camera of `addresses` (comma-separated) in
// turn per round: per round, the milliseconds from its start until each
// camera was connected. Empty when its bindings cannot run.
std::vector<std::vector<double>> AravisMarks(const std::string& addresses, int rounds)
{
    const std::string command = std::string(kPython) + " " + OVRA_BENCH_ARAVIS_SCRIPT + " " + addresses + " " +
                                std::to_string(rounds) + " 2>&1";
    std::vector<std::vector<double>> marks;
    FILE* script = popen(command.c_str(), "r");
    if (script == nullptr)
        return marks;
    char line[4096];
    while (std::fgets(line, sizeof line, script) != nullptr) {
        std::vector<double> round;
        const char* at = line;
        char* end = nullptr;
        for (double value = std::strtod(at, &end); end != at; value = std::strtod(at, &end)) {
            round.push_back(value);
            at = end;
        }
        if (!round.empty() && (*at == '\n' || *at == '\0'))
            marks.push_back(std::move(round));
        else
            std::printf("  aravis says: %s", line);  // why a round did not count
    }
    pclose(script);
    return marks;
}

// One camera through aravis: the milliseconds of each round.
std::vector<double> AravisRounds(int rounds)
{
    std::vector<double> times;
    for (const std::vector<double>& round : AravisMarks(kCameraText, rounds))
        times.push_back(round.back());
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

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string IpText(std::uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// One application start that finds and connects `count` cameras one after
// the other and keeps them: the milliseconds from the start until each was
// connected; empty when one failed. Disconnects are not timed.
std::vector<double> ApiManyRound(int count)
{
    GenApi::CNodeMapFactory::ClearCache();
    ovra::COpticoreAPI api;
    if (!api.StartThread()) {
        std::fprintf(stderr, "bench_connect: camera API did not start: %s\n", api.GetInitFailure().c_str());
        return {};
    }
    std::vector<ovra::CDevice*> connected;
    std::vector<double> marks;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::uint32_t ip = kFirstManyIp + std::uint32_t(i);
        if (!api.FindDevice(ip, 0.0))
            break;
        const auto found = api.GetDeviceByIp(ip);
        if (found.size() != 1)
            break;
        auto* device = static_cast<ovra::CDevice*>(found.front());
        if (!device->Connect())
            break;
        connected.push_back(device);
        marks.push_back(MillisecondsSince(start));
    }
    for (ovra::CDevice* device : connected)
        device->Disconnect();
    if (marks.size() != std::size_t(count))
        marks.clear();
    return marks;
}

// Per camera: the median over rounds of its own connect time (its mark
// less the one before).
std::vector<double> OwnTimes(const std::vector<std::vector<double>>& rounds, int count)
{
    std::vector<double> medians;
    for (int i = 0; i < count; ++i) {
        std::vector<double> own;
        for (const auto& marks : rounds) {
            if (marks.size() == std::size_t(count))
                own.push_back(marks[i] - (i == 0 ? 0.0 : marks[i - 1]));
        }
        medians.push_back(Median(own));
    }
    return medians;
}

double MedianTotal(const std::vector<std::vector<double>>& rounds)
{
    std::vector<double> totals;
    for (const auto& marks : rounds) {
        if (!marks.empty())
            totals.push_back(marks.back());
    }
    return Median(totals);
}

// Many cameras of the small description, connected one after the other by
// one application, the API and aravis in alternating blocks. False when the
// cameras could not be set up.
bool CompareMany(ovra::test::CTestNetwork& network, int peer, int rounds)
{
    std::vector<std::unique_ptr<ovra::test::CSimCamera>> cameras;
    for (int i = 0; i < kMaxCameras; ++i) {
        ovra::test::SSimCameraConfig config;
        config.mac = 0x02004F610000ull + std::uint64_t(i);
        config.serial = "MANY" + std::to_string(i);
        auto camera = std::make_unique<ovra::test::CSimCamera>(config);
        bool opened = false;
        const std::string address = IpText(kFirstManyIp + std::uint32_t(i));
        network.CallInPeer(peer, [&] { opened = camera->Open(address); });
        if (!opened) {
            std::fprintf(stderr, "bench_connect: camera %s did not open: %s\n", address.c_str(),
                         camera->LastError().c_str());
            return false;
        }
        cameras.push_back(std::move(camera));
    }
    std::printf("bench_connect: many cameras of the simulated camera's description, connected one after the other "
                "by one application (%d rounds per client and row, in %d alternating blocks)\n",
                rounds * kBlocks, kBlocks);
    std::printf("  %7s | %12s | %12s | %6s | %-28s | %-28s | %8s | %s\n", "cameras", "API total", "aravis total",
                "API/ar", "API own ms: 1st 2nd last", "aravis own ms: 1st 2nd last", "cmds/cam", "verdict");
    bool allMet = true;
    for (const int count : kCameraCounts) {
        std::string addresses;
        for (int i = 0; i < count; ++i)
            addresses += (i == 0 ? "" : ",") + IpText(kFirstManyIp + std::uint32_t(i));
        ApiManyRound(count);  // warm up both clients
        // The control datagrams one application start sends to the cameras,
        // per camera connected: flat when nothing is repeated per camera
        // (the cmds/cam column).
        for (auto& camera : cameras)
            camera->Transcript().Clear();
        ApiManyRound(count);
        std::size_t commands = 0;
        for (auto& camera : cameras) {
            for (const ovra::test::SDatagram& d : camera->Transcript().Snapshot())
                commands += d.direction == ovra::test::SDatagram::EDirection::Received ? 1 : 0;
        }
        AravisMarks(addresses, 1);
        std::vector<std::vector<double>> ours;
        std::vector<std::vector<double>> theirs;
        for (int block = 0; block < kBlocks; ++block) {
            for (int r = 0; r < rounds; ++r)
                ours.push_back(ApiManyRound(count));
            for (auto& marks : AravisMarks(addresses, rounds))
                theirs.push_back(std::move(marks));
            for (auto& camera : cameras)
                camera->Transcript().Clear();
        }
        const double api = MedianTotal(ours);
        const double aravis = MedianTotal(theirs);
        const std::vector<double> apiOwn = OwnTimes(ours, count);
        const std::vector<double> aravisOwn = OwnTimes(theirs, count);
        const auto own = [](const std::vector<double>& t) {
            char text[64];
            std::snprintf(text, sizeof text, "%7.1f %7.1f %7.1f", t.front(), t.size() > 1 ? t[1] : t.front(),
                          t.back());
            return std::string(text);
        };
        const double ratio = aravis > 0.0 ? api / aravis : 0.0;
        const double growth = count > 1 && apiOwn[1] > 0.0 ? apiOwn.back() / apiOwn[1] : 1.0;
        const bool met = aravis > 0.0 && ratio <= kConnectGoal && growth <= kLinearGoal;
        allMet = allMet && met;
        std::printf("  %7d | %9.1f ms | %9.1f ms | %6.2f | %-28s | %-28s | %8.1f | %s (last/2nd %.2f)\n", count, api,
                    aravis, ratio, own(apiOwn).c_str(), theirs.empty() ? "not measured" : own(aravisOwn).c_str(),
                    double(commands) / count,
                    aravis <= 0.0 ? "no reference" : met ? "goal met" : "goal NOT met", growth);
        std::fflush(stdout);
    }
    std::printf("  verdict: %s (goal: the API's total at most %.1f times aravis's at every row, and the last "
                "camera's own time at most %.1f times the second's); load average %s\n",
                allMet ? "goal met" : "goal NOT met", kConnectGoal, kLinearGoal, LoadAverage().c_str());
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

    for (int i = 0; i < kMaxCameras; ++i)
        network.AddPeerAddress(peer, IpText(kFirstManyIp + std::uint32_t(i)) + "/24");
    const bool manyOnly = argc > 2 && std::string(argv[2]) == "many";
    if (manyOnly)
        return CompareMany(network, peer, rounds) ? 0 : 1;
    bool ok = Compare(network, peer, "simulated camera's description", "", rounds);
    const std::string large = ovra::test::LargestCorpusDescription();
    if (large.empty())
        std::printf("bench_connect: no corpus description found; set OVRA_SHARED_DIR\n");
    else
        ok = Compare(network, peer, "largest corpus description " + large, large, rounds) && ok;
    ok = CompareMany(network, peer, rounds) && ok;
    return ok ? 0 : 1;
}
