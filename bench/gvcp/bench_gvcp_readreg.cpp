// bench_gvcp: how much the camera API adds to one GVCP register read.
//
// The simulated camera lives in a peer namespace behind a veth pair; the
// benchmark itself first enters a private network namespace, so nothing ever
// reaches the host's interfaces. It measures, in the same run and against the
// same camera:
//   - READREG round trips through COpticoreAPI::GetRegister (queue, worker,
//     command timer, receive task, dispatch, caller wake-up);
//   - the bare network: the same READREG datagram over a plain UDP socket.
// and reports round trips per second and the median per-transaction overhead.
//
// Usage: bench_gvcp [round trips per series, default 5000]

#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"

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
constexpr const char* kCameraText = "10.79.0.2";
constexpr std::uint32_t kCameraIp = 0x0A4F0002u;
constexpr std::uint32_t kHostIp = 0x0A4F0001u;
constexpr std::uint32_t kRegister = 0x0938;
// The goal for a whole register read through the API, in bare ping-pong
// round trips: what an application pays on top of the network should stay a
// fraction of the network itself.
constexpr double kReadGoal = 1.5;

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
    // The transcript would grow by every datagram of the run.
    camera.Transcript().Clear();

    ApiSeries(api, device, count / 10);  // warm up both paths
    bare.Series(count / 10);

    // Alternate blocks so that drift of the machine hits both paths alike.
    std::vector<double> apiTimes;
    std::vector<double> bareTimes;
    const int blocks = 5;
    double apiSeconds = 0.0;
    for (int b = 0; b < blocks; ++b) {
        const auto start = Clock::now();
        auto a = ApiSeries(api, device, count / blocks);
        apiSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        apiTimes.insert(apiTimes.end(), a.begin(), a.end());
        auto r = bare.Series(count / blocks);
        bareTimes.insert(bareTimes.end(), r.begin(), r.end());
        camera.Transcript().Clear();
    }

    const double apiMedian = Median(apiTimes);
    const double bareMedian = Median(bareTimes);
    std::printf("bench_gvcp: %zu API register reads, %zu bare ping-pongs\n", apiTimes.size(), bareTimes.size());
    std::printf("  API READREG round trips per second : %.0f\n", apiTimes.size() / apiSeconds);
    std::printf("  API READREG median round trip      : %.1f us\n", apiMedian);
    std::printf("  bare UDP ping-pong median          : %.1f us\n", bareMedian);
    std::printf("  median overhead per transaction    : %.1f us\n", apiMedian - bareMedian);
    // The API's work per transaction (queue, worker, command timer, receive
    // task, dispatch, wake-up) is measured against the bare round trip it wraps.
    const double ratio = bareMedian > 0.0 ? apiMedian / bareMedian : 0.0;
    std::printf("  verdict: %s, a register read takes %.2f times the bare ping-pong (goal at most %.1f times);"
                " the API adds %.1f us per transaction\n",
                ratio <= kReadGoal ? "goal met" : "goal NOT met", ratio, kReadGoal, apiMedian - bareMedian);
    return 0;
}
