// bench_gvsp: streams from 1, 2 and 4 simulated cameras at 1,500- and
// 9,000-byte packets and reports frames/s, MB/s, lost frames and receiver
// CPU seconds per GB twice from the same cameras in the same run: for a bare
// recvmmsg receive-and-copy loop, the limit, and for the library's
// user-space engine (CSocketImageEngine) with a consumer that takes every
// image and gives it back. The engine's CPU is that of every thread of the
// process except the cameras' senders, the benchmark's main thread and its
// consumer.
//
// The whole run happens in a network namespace this program creates (root
// needed): each camera lives in a peer namespace of its own behind a veth
// pair; nothing leaves the namespaces.

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchNamespace.h"
#include "CBareReceiver.h"
#include "CEngineReceiver.h"
#include "CThreadCpu.h"
#include "NetnsFixture.h"
#include "SimCamera.h"

namespace {

using namespace std::chrono_literals;
using ovra::bench::CBareReceiver;
using ovra::bench::CEngineReceiver;
using ovra::bench::SEngineCounters;
using ovra::bench::SReceiveCounters;
using ovra::test::CSimCamera;
using ovra::test::CTestNetwork;
using ovra::test::SSimCameraConfig;

struct SOptions
{
    double seconds = 3.0;
    double linkGbps = 1.0;      // per camera; 0: unpaced
    uint32_t width = 1280;
    uint32_t height = 1024;
};

// Image records per camera in the engine's queue.
constexpr uint32_t kEngineRecords = 16;

struct SFigures
{
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
    uint64_t lostFrames = 0;
    double cpuSecondsPerGb = 0;
    uint64_t cameraFrames = 0;
    uint64_t socketDrops = 0;        // datagrams the kernel dropped at full receive buffers
    uint64_t engineDrops = 0;        // datagrams the engine refused
    uint64_t popFailures = 0;
};

struct SResult
{
    uint32_t packetSize = 0;
    int cameras = 0;
    SFigures bare;
    SFigures engine;
};

// MTU of an interface in the calling thread's namespace.
void SetMtu(const std::string& name, int mtu)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    req.ifr_mtu = mtu;
    const int rc = ::ioctl(fd, SIOCSIFMTU, &req);
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("cannot set the MTU of " + name);
}

uint32_t Ip(int subnet, int host) { return (10u << 24) | (212u << 16) | (uint32_t(subnet) << 8) | uint32_t(host); }

std::string IpText(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// Datagrams dropped at full socket receive buffers, summed over every UDP
// socket of the namespace (the last column of /proc/self/net/udp).
uint64_t UdpSocketDrops()
{
    std::ifstream table("/proc/self/net/udp");
    std::string line;
    uint64_t drops = 0;
    std::getline(table, line);   // header
    while (std::getline(table, line)) {
        const auto last = line.find_last_not_of(" \t");
        if (last == std::string::npos)
            continue;
        const auto start = line.find_last_of(" \t", last);
        drops += std::strtoull(line.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10);
    }
    return drops;
}

// Drops between two readings; a socket closed in between takes its count
// along, which must not wrap the difference.
uint64_t DropsSince(uint64_t before)
{
    const uint64_t now = UdpSocketDrops();
    return now > before ? now - before : 0;
}

struct SCameraWindow
{
    std::vector<uint64_t> frames;
    std::vector<uint64_t> bytes;
};

SCameraWindow CameraTotals(const std::vector<std::unique_ptr<CSimCamera>>& cameras)
{
    SCameraWindow w;
    for (const auto& camera : cameras) {
        const auto stats = camera->StreamStats();
        w.frames.push_back(stats.framesCompleted);
        w.bytes.push_back(stats.bytesSent);
    }
    return w;
}

void StartStreams(std::vector<std::unique_ptr<CSimCamera>>& cameras, const std::vector<uint16_t>& ports)
{
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!cameras[i]->SetRegister(0x0D00, ports[i]))
            throw std::runtime_error("cannot set the stream port");
    }
    for (auto& camera : cameras) {
        if (!camera->StartStreaming(0))
            throw std::runtime_error("camera did not start streaming");
    }
}

void StopStreams(std::vector<std::unique_ptr<CSimCamera>>& cameras)
{
    for (auto& camera : cameras)
        camera->StopStreaming();
    for (auto& camera : cameras) {
        if (!camera->WaitStreamIdle(5s))
            throw std::runtime_error("camera did not stop streaming");
    }
}

// The bare loop: one recvmmsg thread per camera.
SFigures MeasureBare(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras)
{
    std::vector<std::unique_ptr<CBareReceiver>> receivers;
    std::vector<uint16_t> ports;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        receivers.push_back(std::make_unique<CBareReceiver>(Ip(int(i), 1)));
        if (!receivers.back()->Start())
            throw std::runtime_error("receiver did not start");
        ports.push_back(receivers.back()->Port());
    }
    StartStreams(cameras, ports);
    std::this_thread::sleep_for(500ms);     // warm-up: sockets, caches, first frames
    std::vector<SReceiveCounters> before;
    for (auto& receiver : receivers)
        before.push_back(receiver->Snapshot());
    const SCameraWindow sentBefore = CameraTotals(cameras);
    const uint64_t dropsBefore = UdpSocketDrops();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    SFigures r;
    r.socketDrops = DropsSince(dropsBefore);
    double bytes = 0, cpu = 0, frames = 0;
    const SCameraWindow sentAfter = CameraTotals(cameras);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        const SReceiveCounters after = receivers[i]->Snapshot();
        frames += double(after.framesComplete - before[i].framesComplete);
        r.lostFrames += after.framesLost - before[i].framesLost;
        bytes += double(after.bytes - before[i].bytes);
        cpu += after.cpuSeconds - before[i].cpuSeconds;
        r.cameraFrames += sentAfter.frames[i] - sentBefore.frames[i];
    }
    StopStreams(cameras);
    receivers.clear();
    r.framesPerSecond = frames / elapsed;
    r.megabytesPerSecond = bytes / elapsed / 1e6;
    r.cpuSecondsPerGb = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    return r;
}

// The engine: every camera streams to the engine's one port. The engine does
// not count bytes; the bytes received are the frames it delivered (complete
// or not) times the bytes the cameras sent per frame in the window.
SFigures MeasureEngine(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras)
{
    // Threads that exist before the engine (main thread, the cameras' control
    // threads) are not the library's.
    std::set<int> foreign;
    for (const auto& [tid, cpu] : ovra::bench::ReadThreadCpu())
        foreign.insert(tid);
    const auto isLibrary = [&foreign](int tid, const std::string& name) {
        return foreign.count(tid) == 0 && name != "simcam-gvsp" && name.rfind("bench-", 0) != 0;
    };

    std::vector<uint32_t> cameraIps;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        cameraIps.push_back(Ip(int(i), 2));
    CEngineReceiver engine(Ip(0, 1), cameraIps, kEngineRecords);
    if (!engine.Start())
        throw std::runtime_error("engine did not start (no socket on the host address?)");
    StartStreams(cameras, std::vector<uint16_t>(cameras.size(), engine.Port()));
    std::this_thread::sleep_for(500ms);
    const SEngineCounters before = engine.Snapshot();
    const SCameraWindow sentBefore = CameraTotals(cameras);
    const auto cpuBefore = ovra::bench::ReadThreadCpu();
    const uint64_t dropsBefore = UdpSocketDrops();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto cpuAfter = ovra::bench::ReadThreadCpu();
    const SEngineCounters after = engine.Snapshot();
    const SCameraWindow sentAfter = CameraTotals(cameras);

    SFigures r;
    r.socketDrops = DropsSince(dropsBefore);
    double sentBytes = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        r.cameraFrames += sentAfter.frames[i] - sentBefore.frames[i];
        sentBytes += double(sentAfter.bytes[i] - sentBefore.bytes[i]);
    }
    const double complete = double(after.framesComplete - before.framesComplete);
    r.lostFrames = after.framesLost - before.framesLost;
    r.engineDrops = after.engineDrops - before.engineDrops;
    r.popFailures = after.popFailures - before.popFailures;
    const double bytesPerFrame = r.cameraFrames > 0 ? sentBytes / double(r.cameraFrames) : 0;
    const double bytes = (complete + double(r.lostFrames)) * bytesPerFrame;
    const double cpu = ovra::bench::CpuBetween(cpuBefore, cpuAfter, isLibrary);
    StopStreams(cameras);
    engine.Stop();

    r.framesPerSecond = complete / elapsed;
    r.megabytesPerSecond = std::min(bytes, sentBytes) / elapsed / 1e6;
    r.cpuSecondsPerGb = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    return r;
}

SResult RunOne(const SOptions& o, uint32_t packetSize, int cameraCount)
{
    CTestNetwork network;
    const int mtu = packetSize > 1500 ? 9000 : 1500;
    std::vector<int> peers;
    for (int i = 0; i < cameraCount; ++i) {
        const std::string ifName = "gvb" + std::to_string(i);
        peers.push_back(network.AddPeer(ifName, IpText(Ip(i, 1)) + "/24", IpText(Ip(i, 2)) + "/24"));
        SetMtu(ifName, mtu);
        network.CallInPeer(peers.back(), [&] { SetMtu(network.PeerIfName(peers.back()), mtu); });
    }
    ovra::test::AssertOnlyOwnInterfaces();

    std::vector<std::unique_ptr<CSimCamera>> cameras;
    for (int i = 0; i < cameraCount; ++i) {
        SSimCameraConfig config;
        config.emulatedMtu = static_cast<uint32_t>(mtu);
        config.stream.width = o.width;
        config.stream.height = o.height;
        config.stream.linkBitsPerSecond = static_cast<uint64_t>(o.linkGbps * 1e9);
        config.serial = "BENCH" + std::to_string(i);
        cameras.push_back(std::make_unique<CSimCamera>(config));
        CSimCamera& camera = *cameras.back();
        network.CallInPeer(peers[i], [&] {
            if (!camera.Open(IpText(Ip(i, 2))))
                throw std::runtime_error(camera.LastError());
        });
        camera.SetRegister(0x0D18, Ip(i, 1));
        camera.SetRegister(0x0D04, 0x40000000u | packetSize);
        camera.SetStreamFrameRate(0);
    }

    SResult r;
    r.packetSize = packetSize;
    r.cameras = cameraCount;
    r.bare = MeasureBare(o, cameras);
    r.engine = MeasureEngine(o, cameras);
    cameras.clear();
    return r;
}

// The engine's goals: CPU per GB within 1.5 times the bare loop, and no lost
// frame at 1 Gbit/s per camera.
void PrintGoals(const SOptions& o, const std::vector<SResult>& results)
{
    double worstRatio = 0;
    uint64_t lost = 0;
    for (const SResult& r : results) {
        if (r.bare.cpuSecondsPerGb > 0)
            worstRatio = std::max(worstRatio, r.engine.cpuSecondsPerGb / r.bare.cpuSecondsPerGb);
        lost += r.engine.lostFrames;
    }
    std::printf("goal engine CPU/GB <= 1.5 x bare: worst %.2f -> %s\n", worstRatio, worstRatio <= 1.5 ? "met" : "MISSED");
    if (o.linkGbps == 1.0)
        std::printf("goal no lost frame at 1 Gbit/s per camera: %llu lost -> %s\n", static_cast<unsigned long long>(lost),
                    lost == 0 ? "met" : "MISSED");
    else
        std::printf("lost-frame goal applies at --link-gbps 1; engine lost %llu\n", static_cast<unsigned long long>(lost));
}

bool ParseOptions(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (key == "--seconds")
            o.seconds = value;
        else if (key == "--link-gbps")
            o.linkGbps = value;
        else if (key == "--width")
            o.width = static_cast<uint32_t>(value);
        else if (key == "--height")
            o.height = static_cast<uint32_t>(value);

        else
            return false;
    }
    return (argc % 2) == 1 && o.seconds > 0 && o.width > 0 && o.height > 0;
}

} // namespace

int main(int argc, char** argv)
{
    SOptions o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_gvsp [--seconds S] [--link-gbps G (0: unpaced)] [--width W] [--height H]\n");
        return 2;
    }
    if (const int status = ovra::bench::EnterBenchNamespaces("bench_gvsp"); status >= 0)
        return status;
    std::printf("GVSP streaming, %ux%u Mono8 (%.2f MB/frame), camera link %s, %.1f s per row\n", o.width, o.height,
                o.width * o.height / 1e6, o.linkGbps > 0 ? (std::to_string(o.linkGbps) + " Gbit/s").c_str() : "unpaced",
                o.seconds);
    std::printf("%-7s %-4s | %-62s | %-62s | %8s\n", "", "", "bare recvmmsg loop", "library engine (CSocketImageEngine)",
                "engine/");
    std::printf("%-7s %-4s | %9s %9s %6s %8s %5s %9s | %9s %9s %6s %8s %5s %9s | %8s\n", "packet", "cams", "frames/s",
                "MB/s", "lost", "sent", "sdrop", "CPU s/GB", "frames/s", "MB/s", "lost", "sent", "sdrop", "CPU s/GB",
                "bare CPU");
    std::vector<SResult> results;
    try {
        for (uint32_t packetSize : {1500u, 9000u}) {
            for (int cameras : {1, 2, 4}) {
                const SResult r = RunOne(o, packetSize, cameras);
                results.push_back(r);
                const auto& b = r.bare;
                const auto& e = r.engine;
                const double ratio = b.cpuSecondsPerGb > 0 ? e.cpuSecondsPerGb / b.cpuSecondsPerGb : 0;
                using ull = unsigned long long;
                std::printf(
                    "%-7u %-4d | %9.1f %9.1f %6llu %8llu %5llu %9.3f | %9.1f %9.1f %6llu %8llu %5llu %9.3f | %8.2f\n",
                    r.packetSize, r.cameras, b.framesPerSecond, b.megabytesPerSecond, ull(b.lostFrames),
                    ull(b.cameraFrames), ull(b.socketDrops), b.cpuSecondsPerGb, e.framesPerSecond, e.megabytesPerSecond,
                    ull(e.lostFrames), ull(e.cameraFrames), ull(e.socketDrops), e.cpuSecondsPerGb, ratio);
                if (e.engineDrops != 0 || e.popFailures != 0)
                    std::printf("%-7s %-4s   engine refused %llu datagrams, would not take back %llu images\n", "",
                                "", ull(e.engineDrops), ull(e.popFailures));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gvsp: %s\n", e.what());
        return 1;
    }
    PrintGoals(o, results);
    return 0;
}
