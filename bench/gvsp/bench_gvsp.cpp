// bench_gvsp: streams from 1, 2 and 4 simulated cameras at 1,500- and
// 9,000-byte packets and reports frames/s, MB/s, lost frames and receiver
// CPU seconds per GB for a bare recvmmsg receive-and-copy loop, the limit
// any image engine is measured against.
//
// The whole run happens in a network namespace this program creates (root
// needed): each camera lives in a peer namespace of its own behind a veth
// pair; nothing leaves the namespaces.

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CBareReceiver.h"
#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"

namespace {

using namespace std::chrono_literals;
using ovra::bench::CBareReceiver;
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

struct SResult
{
    uint32_t packetSize = 0;
    int cameras = 0;
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
    uint64_t lostFrames = 0;
    double cpuSecondsPerGb = 0;
    uint64_t cameraFrames = 0;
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

    std::vector<std::unique_ptr<CBareReceiver>> receivers;
    std::vector<std::unique_ptr<CSimCamera>> cameras;
    for (int i = 0; i < cameraCount; ++i) {
        receivers.push_back(std::make_unique<CBareReceiver>(Ip(i, 1)));
        if (!receivers.back()->Start())
            throw std::runtime_error("receiver did not start");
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
        camera.SetRegister(0x0D00, receivers.back()->Port());
        camera.SetRegister(0x0D04, 0x40000000u | packetSize);
        camera.SetStreamFrameRate(0);
    }
    for (auto& camera : cameras)
        camera->StartStreaming(0);

    std::this_thread::sleep_for(500ms);     // warm-up: sockets, caches, first frames
    std::vector<SReceiveCounters> before;
    std::vector<uint64_t> sentBefore;
    for (int i = 0; i < cameraCount; ++i) {
        before.push_back(receivers[i]->Snapshot());
        sentBefore.push_back(cameras[i]->StreamStats().framesCompleted);
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    SResult r;
    r.packetSize = packetSize;
    r.cameras = cameraCount;
    double bytes = 0, cpu = 0, frames = 0;
    for (int i = 0; i < cameraCount; ++i) {
        const SReceiveCounters after = receivers[i]->Snapshot();
        frames += double(after.framesComplete - before[i].framesComplete);
        r.lostFrames += after.framesLost - before[i].framesLost;
        bytes += double(after.bytes - before[i].bytes);
        cpu += after.cpuSeconds - before[i].cpuSeconds;
        r.cameraFrames += cameras[i]->StreamStats().framesCompleted - sentBefore[i];
    }
    for (auto& camera : cameras)
        camera->StopStreaming();
    for (auto& camera : cameras)
        camera->WaitStreamIdle(5s);
    cameras.clear();
    receivers.clear();
    r.framesPerSecond = frames / elapsed;
    r.megabytesPerSecond = bytes / elapsed / 1e6;
    r.cpuSecondsPerGb = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    return r;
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
    std::string why;
    switch (ovra::test::EnterPrivateNamespaces(true, why)) {
    case ovra::test::NamespaceSetup::kEntered:
        break;
    case ovra::test::NamespaceSetup::kNotPermitted:
        std::fprintf(stderr, "bench_gvsp needs root for its own network namespace: %s\n", why.c_str());
        return 77;
    case ovra::test::NamespaceSetup::kFailed:
        std::fprintf(stderr, "bench_gvsp: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    std::printf("GVSP streaming, %ux%u Mono8 (%.2f MB/frame), camera link %s, %.1f s per row\n", o.width, o.height,
                o.width * o.height / 1e6, o.linkGbps > 0 ? (std::to_string(o.linkGbps) + " Gbit/s").c_str() : "unpaced",
                o.seconds);
    std::printf("%-7s %-4s %10s %10s %6s %10s %18s\n", "packet", "cams", "frames/s", "MB/s", "lost", "sent", "bare CPU s/GB");
    try {
        for (uint32_t packetSize : {1500u, 9000u}) {
            for (int cameras : {1, 2, 4}) {
                const SResult r = RunOne(o, packetSize, cameras);
                std::printf("%-7u %-4d %10.1f %10.1f %6llu %10llu %18.3f\n", r.packetSize, r.cameras, r.framesPerSecond,
                            r.megabytesPerSecond, static_cast<unsigned long long>(r.lostFrames),
                            static_cast<unsigned long long>(r.cameraFrames), r.cpuSecondsPerGb);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gvsp: %s\n", e.what());
        return 1;
    }
    return 0;
}
