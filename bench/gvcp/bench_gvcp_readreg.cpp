// bench_gvcp: how much the camera API adds to one GVCP register read.
//
// The simulated camera lives in a peer namespace behind a veth pair; the
// benchmark itself first enters a private network namespace, so nothing ever
// reaches the host's interfaces. It measures, in the same run and against the
// same camera:
//   - READREG round trips through the camera API (IDevice::GetRegister, the
//     call the C interface makes);
//   - the bare network: the same READREG datagram over a plain UDP socket;
//   - aravis: arv_device_read_register of its C library (libaravis-0.8,
//     loaded at run time) on the same camera and register.
// All three wait alike: the calling thread sends and then sleeps in the
// system until the answer wakes it (the API and the bare client in a
// blocking receive, aravis in its poll), with no other thread of theirs in
// the path. They are interleaved read by read, each first in turn, so that
// a CPU that sleeps deeper between reads, or a neighbour's load, hits all
// three alike. Each round of reads gives a median per client; the table
// shows the minimum, median and maximum of those over the rounds, and the
// API's overhead over the bare read of the same round. An overhead whose
// sign the rounds do not agree on is reported as not resolved, not as a
// figure.
//
// Before that, the same read as an application sees it, each client in a
// process of its own (CReaderProcess): this build's libOpticore.so through
// its C interface, the previous release's (OVRA_BENCH_REFERENCE_LIBRARY, its
// descriptions' root in OVRA_BENCH_REFERENCE_GENICAM_ROOT; bench/build-reference.sh
// builds it), aravis and the bare socket, taking turns in a ring; each
// reports the median read of its turn and its process's CPU per read. The
// verdict compares medians of per-round ratios and says NOISY where the
// rounds do not agree. Pin the run to processors (taskset): the header
// shows the ones given and the load average.
//
// Usage: bench_gvcp [register reads per client and round, default 500] [rounds, default 20]
//                   [outside rounds, default 21]

#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/CameraApiInstance.h"
#include "control/GvcpTypes.h"

#include "CAravisReader.h"
#include "CBareReadClient.h"
#include "CReaderProcess.h"
#include "LoadAverage.h"
#include "SchedulerShare.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostCidr = "10.79.0.1/24";
constexpr const char* kHostText = "10.79.0.1";
constexpr const char* kCameraText = "10.79.0.2";
constexpr std::uint32_t kCameraIp = 0x0A4F0002u;
constexpr std::uint32_t kHostIp = 0x0A4F0001u;
constexpr std::uint32_t kRegister = 0x0938;
// The goals for a whole register read through the API: in bare ping-pong
// round trips, what an application pays on top of the network should stay a
// small fraction of the network itself; and no more than aravis takes for
// the same read.
constexpr double kBareGoal = 1.1;
constexpr double kAravisGoal = 1.0;
// Rounds on one side of 1 below this share make a ratio NOISY.
constexpr double kAgreement = 2.0 / 3.0;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One register read through the API; its microseconds, or -1 when it failed.
double ApiRead(ovra::IDevice& device)
{
    std::uint32_t value = 0;
    const auto start = Clock::now();
    if (!device.GetRegister(kRegister, &value, nullptr, 0.0, ovra::kGvcpFlagAcknowledge))
        return -1.0;
    return MicrosecondsSince(start);
}

struct SSpread
{
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
};

SSpread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintSpread(const char* what, const SSpread& spread, const char* unit)
{
    std::printf("  %-34s | %9.2f | %9.2f | %9.2f %s\n", what, spread.min, spread.median, spread.max, unit);
}

// The clients an application could be, each in a process of its own.
enum EOutside { kOurs, kPrevious, kAravis, kBare, kOutsideClients };
constexpr const char* kOutsideNames[kOutsideClients] = {"this build, C interface", "previous release, C interface",
                                                        "aravis", "bare socket"};

std::vector<std::unique_ptr<ovra::bench::CReaderProcess>> ForkOutsideClients()
{
    using ovra::bench::SReaderSetup;
    const char* reference = std::getenv("OVRA_BENCH_REFERENCE_LIBRARY");
    const char* referenceRoot = std::getenv("OVRA_BENCH_REFERENCE_GENICAM_ROOT");
    std::vector<std::unique_ptr<ovra::bench::CReaderProcess>> clients(kOutsideClients);
    for (int c = 0; c < kOutsideClients; ++c) {
        SReaderSetup setup;
        setup.name = kOutsideNames[c];
        setup.hostText = kHostText;
        setup.cameraText = kCameraText;
        setup.address = kRegister;
        setup.kind = c == kAravis ? SReaderSetup::EKind::Aravis
                     : c == kBare ? SReaderSetup::EKind::Bare
                                  : SReaderSetup::EKind::Library;
        if (c == kOurs)
            setup.library = OVRA_BENCH_LIBRARY;
        if (c == kPrevious) {
            if (reference == nullptr)
                continue;
            setup.library = reference;
            setup.genicamRoot = referenceRoot != nullptr ? referenceRoot : "";
        }
        clients[c] = std::make_unique<ovra::bench::CReaderProcess>(setup);
    }
    return clients;
}

// Share of the rounds on the side of 1 where their median lies: rounds that
// split near half and half say the machine does not resolve the difference.
double Agreement(const std::vector<double>& ratios)
{
    if (ratios.empty())
        return 0.0;
    const double median = SpreadOf(ratios).median;
    const auto sameSide = std::count_if(ratios.begin(), ratios.end(),
                                        [median](double r) { return (r <= 1.0) == (median <= 1.0); });
    return double(sameSide) / double(ratios.size());
}

// The ring: every round, each client opens, reads and closes in turn, the
// first of the round moving on by one each round.
void RunOutside(std::vector<std::unique_ptr<ovra::bench::CReaderProcess>>& clients, int reads, int rounds)
{
    std::printf("bench_gvcp, outside: %d rounds of %d register reads, each client in a process of its own, taking "
                "turns; processors allowed: %d (%s); load average before: %s\n",
                rounds, reads, ovra::bench::AllowedProcessorCount(), ovra::bench::AllowedProcessorList().c_str(),
                ovra::bench::LoadAverage().c_str());
    std::vector<double> time[kOutsideClients], cpu[kOutsideClients];
    std::vector<double> timeRatio[kOutsideClients], cpuRatio[kOutsideClients];
    bool missing[kOutsideClients] = {};
    for (int c = 0; c < kOutsideClients; ++c) {
        missing[c] = !clients[c] || !clients[c]->Running();
        if (clients[c] && !missing[c] && (!clients[c]->Open() || (clients[c]->Close(), false))) {
            std::printf("  %s not measured: %s\n", kOutsideNames[c], clients[c]->Error().c_str());
            missing[c] = true;
        }
    }
    if (missing[kOurs])
        return;
    for (int round = 0; round < rounds; ++round) {
        ovra::bench::SReadFigures figures[kOutsideClients];
        for (int step = 0; step < kOutsideClients; ++step) {
            const int c = (round + step) % kOutsideClients;
            if (missing[c] || !clients[c]->Open())
                continue;
            figures[c] = clients[c]->Read(reads);
            clients[c]->Close();
        }
        for (int c = 0; c < kOutsideClients; ++c) {
            if (!figures[c].ok)
                continue;
            time[c].push_back(figures[c].medianMicroseconds);
            cpu[c].push_back(figures[c].cpuMicrosecondsPerRead);
            if (c != kOurs && figures[kOurs].ok) {
                timeRatio[c].push_back(figures[kOurs].medianMicroseconds / figures[c].medianMicroseconds);
                cpuRatio[c].push_back(figures[kOurs].cpuMicrosecondsPerRead / figures[c].cpuMicrosecondsPerRead);
            }
        }
    }
    std::printf("  %-34s | %9s | %9s | %9s    | CPU per read (median of rounds)\n", "read time, per round", "min",
                "median", "max");
    for (int c = 0; c < kOutsideClients; ++c) {
        if (time[c].empty()) {
            std::printf("  %-34s | not measured\n", kOutsideNames[c]);
            continue;
        }
        const SSpread t = SpreadOf(time[c]);
        std::printf("  %-34s | %9.2f | %9.2f | %9.2f us | %.2f us\n", kOutsideNames[c], t.min, t.median, t.max,
                    SpreadOf(cpu[c]).median);
    }
    bool met = true;
    bool noisy = false;
    for (int c = kPrevious; c <= kBare; ++c) {
        if (timeRatio[c].empty())
            continue;
        const double agreement = Agreement(timeRatio[c]);
        const auto slower = std::count_if(timeRatio[c].begin(), timeRatio[c].end(), [](double r) { return r > 1.0; });
        std::printf("  this build / %-21s read time %.3f (rounds %.3f to %.3f, slower in %ld of %zu), CPU per read "
                    "%.3f%s\n",
                    kOutsideNames[c], SpreadOf(timeRatio[c]).median, SpreadOf(timeRatio[c]).min,
                    SpreadOf(timeRatio[c]).max, long(slower), timeRatio[c].size(), SpreadOf(cpuRatio[c]).median,
                    agreement < kAgreement ? " NOISY" : "");
        if (c != kBare) {
            met = met && SpreadOf(timeRatio[c]).median <= 1.0;
            noisy = noisy || agreement < kAgreement;
        }
    }
    std::printf("  load average after: %s\n", ovra::bench::LoadAverage().c_str());
    std::printf("  verdict (outside): %s: a register read through the C interface %s the previous release's and "
                "aravis's%s\n",
                met ? "goal met" : "goal NOT met", met ? "takes no longer than" : "takes longer than",
                timeRatio[kPrevious].empty() ? " (previous release not given: OVRA_BENCH_REFERENCE_LIBRARY)"
                : noisy                      ? "; NOISY: the rounds disagree, read the spread"
                                             : "");
}

} // namespace

int main(int argc, char** argv)
{
    const int reads = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2])) : 20;
    std::string why;
    const auto entered = ovra::test::EnterPrivateNamespaces(true, why);
    if (entered == ovra::test::NamespaceSetup::kNotPermitted) {
        std::printf("bench_gvcp: skipped, no private network namespace: %s\n", why.c_str());
        return 0;
    }
    if (entered != ovra::test::NamespaceSetup::kEntered) {
        std::fprintf(stderr, "bench_gvcp: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    const int outsideRounds = argc > 3 ? std::max(3, atoi(argv[3])) : 21;
    // Forked while this process has no thread but its own.
    auto outside = ForkOutsideClients();

    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vbench0", kHostCidr, std::string(kCameraText) + "/24");
    ovra::test::SSimCameraConfig config;
    config.heartbeatTimeoutMs = 600000; // the benchmark sends no heartbeat
    ovra::test::CSimCamera camera(config);
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera.Open(kCameraText); });
    if (!opened) {
        std::fprintf(stderr, "bench_gvcp: camera did not open: %s\n", camera.LastError().c_str());
        return 1;
    }
    ovra::test::AssertOnlyOwnInterfaces();
    RunOutside(outside, reads, outsideRounds);
    outside.clear();

    if (!ovra::InitCameraAPIInstance()) {
        std::fprintf(stderr, "bench_gvcp: camera API did not start: %s\n", ovra::GetCameraAPIInitFailure().c_str());
        return 1;
    }
    struct SExitAtEnd
    {
        ~SExitAtEnd() { ovra::ExitCameraAPIInstance(); }
    } exitAtEnd;
    ovra::IOpticoreAPI& api = *ovra::GetCameraAPIInterface();
    if (!api.FindDevice(kCameraIp, 0.0)) {
        std::fprintf(stderr, "bench_gvcp: camera not found\n");
        return 1;
    }
    ovra::IDevice* device = api.GetDeviceByIp(kCameraIp).front();
    if (!device->Connect()) {
        std::fprintf(stderr, "bench_gvcp: connect failed\n");
        return 1;
    }
    ovra::bench::CBareReadClient bare(kHostIp, kCameraIp, kRegister);
    if (!bare.Ok()) {
        std::fprintf(stderr, "bench_gvcp: bare socket failed\n");
        return 1;
    }
    // Opened while the API holds the control channel: aravis only reads.
    CAravisReader aravis(kHostText, kCameraText);
    if (!aravis.Ok())
        std::printf("bench_gvcp: aravis not measured: %s\n", aravis.Why().c_str());
    // The transcript would grow by every datagram of the run.
    camera.Transcript().Clear();

    // One read of each client; -1 for a client that failed or is missing.
    const auto readOf = [&](int client) {
        switch (client) {
        case 0: return ApiRead(*device);
        case 1: return bare.Read();
        default: {
            if (!aravis.Ok())
                return -1.0;
            const std::vector<double> one = aravis.Series(kRegister, 1);
            return one.empty() ? -1.0 : one.front();
        }
        }
    };
    for (int i = 0; i < reads / 10; ++i) { // warm up every path
        for (int client = 0; client < 3; ++client)
            readOf(client);
    }

    // Per round and client, the median read; per round, the API's overhead
    // over the bare read and its ratio to the bare and to aravis's read.
    std::vector<double> medians[3];
    std::vector<double> overheads;
    std::vector<double> bareRatios;
    std::vector<double> aravisRatios;
    std::size_t failed[3] = {0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times[3];
        for (int i = 0; i < reads; ++i) {
            for (int step = 0; step < 3; ++step) {
                const int client = (i + step) % 3;
                const double t = readOf(client);
                if (t >= 0.0)
                    times[client].push_back(t);
                else
                    ++failed[client];
            }
        }
        camera.Transcript().Clear();
        double median[3];
        for (int client = 0; client < 3; ++client) {
            median[client] = Median(times[client]);
            if (!times[client].empty())
                medians[client].push_back(median[client]);
        }
        overheads.push_back(median[0] - median[1]);
        bareRatios.push_back(median[1] > 0.0 ? median[0] / median[1] : 0.0);
        if (median[2] > 0.0)
            aravisRatios.push_back(median[0] / median[2]);
    }

    std::printf("bench_gvcp: %d rounds of %d register reads per client, interleaved read by read; failed reads: "
                "API %zu, bare %zu, aravis %zu\n",
                rounds, reads, failed[0], failed[1], failed[2]);
    std::printf("  %-34s | %9s | %9s | %9s\n", "per round (median of its reads)", "min", "median", "max");
    PrintSpread("API GetRegister", SpreadOf(medians[0]), "us");
    PrintSpread("bare READREG ping-pong", SpreadOf(medians[1]), "us");
    if (medians[2].empty())
        std::printf("  %-34s | not measured\n", "aravis read_register");
    else
        PrintSpread("aravis read_register", SpreadOf(medians[2]), "us");
    const SSpread overhead = SpreadOf(overheads);
    PrintSpread("API over bare, same round", overhead, "us");
    PrintSpread("API / bare, same round", SpreadOf(bareRatios), "");
    if (!aravisRatios.empty())
        PrintSpread("API / aravis, same round", SpreadOf(aravisRatios), "");
    // Each round's overhead is taken against the bare reads interleaved with
    // it. Rounds that disagree on its sign say the overhead is smaller than
    // what this machine resolves now: no figure then.
    if (overhead.min <= 0.0 && overhead.max >= 0.0)
        std::printf("  the API's overhead is not resolved on this machine now: the rounds range from %.2f to "
                    "%.2f us\n",
                    overhead.min, overhead.max);
    else
        std::printf("  the API adds %.2f us per read (rounds: %.2f to %.2f us)\n", overhead.median, overhead.min,
                    overhead.max);
    const double bareRatio = SpreadOf(bareRatios).median;
    const bool bareMet = bareRatio <= kBareGoal;
    const bool aravisMet = !aravisRatios.empty() && SpreadOf(aravisRatios).median <= kAravisGoal;
    std::printf("  verdict: %s, a register read takes %.2f times the bare ping-pong of its round (goal at most "
                "%.1f times)",
                bareMet && aravisMet ? "goal met" : "goal NOT met", bareRatio, kBareGoal);
    if (aravisRatios.empty())
        std::printf(" and aravis's time is missing\n");
    else
        std::printf(" and %.2f times aravis's read (goal at most %.1f times)\n", SpreadOf(aravisRatios).median,
                    kAravisGoal);
    return 0;
}
