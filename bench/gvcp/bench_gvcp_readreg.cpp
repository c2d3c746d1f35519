// bench_gvcp: how much the camera API adds to one GVCP register read.
//
// The simulated camera lives in a peer namespace behind a veth pair; the
// benchmark itself first enters a private network namespace, so nothing ever
// reaches the host's interfaces. It measures, in the same run and against the
// same camera:
//   - READREG round trips through COpticoreAPI::GetRegister (queue, worker,
//     command timer, receive task, dispatch, caller wake-up);
//   - the bare network: the same READREG datagram over a plain UDP socket;
//   - aravis: arv_device_read_register of its C library (libaravis-0.8,
//     loaded at run time) on the same camera and register.
// in alternating blocks, and reports round trips per second, the medians and
// a verdict against both references.
//
// Usage: bench_gvcp [round trips per series, default 5000]

#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"

#include "CAravisReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
constexpr int kBlocks = 10;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Round trip times in microseconds of GetRegister through the API.
std::vector<double> ApiSeries(ovra::COpticoreAPI& api, const ovra::CDevice* device, int count)
{
    std::vector<double> times;
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        const auto start = Clock::now();
        if (!api.GetRegister(device, kRegister, &value, nullptr, 0.0, ovra::kGvcpFlagAcknowledge))
            continue;
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return times;
}

// The same READREG from a plain socket, waiting for each answer.
class CBareClient {
public:
    CBareClient()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kHostIp);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            m_fd = -1;
    }
    ~CBareClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    std::vector<double> Series(int count)
    {
        std::vector<double> times;
        times.reserve(count);
        sockaddr_in camera{};
        camera.sin_family = AF_INET;
        camera.sin_port = htons(3956);
        camera.sin_addr.s_addr = htonl(kCameraIp);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t id = static_cast<std::uint16_t>(i % 60000 + 1);
            const std::uint8_t command[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, std::uint8_t(id >> 8),
                                              std::uint8_t(id), 0x00, 0x00, 0x09, 0x38};
            const auto start = Clock::now();
            sendto(m_fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera));
            if (!AwaitAck(id))
                continue;
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        return times;
    }

private:
    bool AwaitAck(std::uint16_t id)
    {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                return false;
            std::uint8_t reply[600];
            const ssize_t n = recv(m_fd, reply, sizeof(reply), 0);
            if (n >= 8 && ((reply[6] << 8) | reply[7]) == id)
                return true;
        }
    }

    int m_fd = -1;
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;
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

    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vbench0", kHostCidr, std::string(kCameraText) + "/24");
    ovra::test::SSimCameraConfig config;
    config.heartbeatTimeoutMs = 600000;  // the benchmark sends no heartbeat
    ovra::test::CSimCamera camera(config);
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera.Open(kCameraText); });
    if (!opened) {
        std::fprintf(stderr, "bench_gvcp: camera did not open: %s\n", camera.LastError().c_str());
        return 1;
    }
    ovra::test::AssertOnlyOwnInterfaces();

    ovra::COpticoreAPI api;
    if (!api.StartThread()) {
        std::fprintf(stderr, "bench_gvcp: camera API did not start: %s\n", api.GetInitFailure().c_str());
        return 1;
    }
    if (!api.FindDevice(kCameraIp, 0.0)) {
        std::fprintf(stderr, "bench_gvcp: camera not found\n");
        return 1;
    }
    auto* device = static_cast<ovra::CDevice*>(api.GetDeviceByIp(kCameraIp).front());
    if (!api.Connect(device)) {
        std::fprintf(stderr, "bench_gvcp: connect failed\n");
        return 1;
    }
    CBareClient bare;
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

    ApiSeries(api, device, count / 10);  // warm up every path
    bare.Series(count / 10);
    aravis.Series(kRegister, count / 10);

    // Alternate blocks, each path first in turn, so that drift of the
    // machine hits every path alike.
    std::vector<double> apiTimes;
    std::vector<double> bareTimes;
    std::vector<double> aravisTimes;
    double apiSeconds = 0.0;
    auto append = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (int b = 0; b < kBlocks; ++b) {
        for (int step = 0; step < 3; ++step) {
            switch ((b + step) % 3) {
            case 0: {
                const auto start = Clock::now();
                const auto a = ApiSeries(api, device, count / kBlocks);
                apiSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                append(apiTimes, a);
                break;
            }
            case 1:
                append(bareTimes, bare.Series(count / kBlocks));
                break;
            default:
                append(aravisTimes, aravis.Series(kRegister, count / kBlocks));
                break;
            }
        }
        camera.Transcript().Clear();
    }

    const double apiMedian = Median(apiTimes);
    const double bareMedian = Median(bareTimes);
    const double aravisMedian = Median(aravisTimes);
    std::printf("bench_gvcp: %zu API register reads, %zu bare ping-pongs, %zu aravis reads\n", apiTimes.size(),
                bareTimes.size(), aravisTimes.size());
    std::printf("  API READREG round trips per second : %.0f\n", apiTimes.size() / apiSeconds);
    std::printf("  API READREG median round trip      : %.1f us\n", apiMedian);
    std::printf("  bare UDP ping-pong median          : %.1f us\n", bareMedian);
    if (aravisTimes.empty())
        std::printf("  aravis read_register median        : not measured\n");
    else
        std::printf("  aravis read_register median        : %.1f us\n", aravisMedian);
    std::printf("  median overhead per transaction    : %.1f us\n", apiMedian - bareMedian);
    const double bareRatio = bareMedian > 0.0 ? apiMedian / bareMedian : 0.0;
    const double aravisRatio = aravisMedian > 0.0 ? apiMedian / aravisMedian : 0.0;
    const bool bareMet = bareRatio <= kBareGoal;
    const bool aravisMet = !aravisTimes.empty() && aravisRatio <= kAravisGoal;
    std::printf("  verdict: %s, a register read takes %.2f times the bare ping-pong (goal at most %.1f times)",
                bareMet && aravisMet ? "goal met" : "goal NOT met", bareRatio, kBareGoal);
    if (aravisTimes.empty())
        std::printf(" and aravis's time is missing");
    else
        std::printf(" and %.2f times aravis's read (goal at most %.1f times)", aravisRatio, kAravisGoal);
    std::printf("; the API adds %.1f us per transaction\n", apiMedian - bareMedian);
    return 0;
}
