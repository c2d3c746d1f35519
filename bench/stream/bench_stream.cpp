// bench_stream: a connected camera streaming to an application, measured the
// way an application meets it. Through the library's C interface the program
// finds the simulated camera, connects (the stream set-up that connect writes
// stays as it is), sets the highest frame rate, starts the acquisition and
// takes every image for a fixed time, giving each back at once. Beside it, in
// the same run, on the same connected camera and link, a bare recvmmsg
// receive-and-copy loop takes the camera's stream at the full link rate (no
// packet delay): the limit figure.
//
// Reported for both: MB/s of complete images, complete, incomplete and
// missing frames, and client CPU seconds per GB (the whole process for the
// library, which holds only the library and this consumer; the receiving
// thread for the bare loop). The camera is the ovra-simcam program, a
// process of its own, paced like a link of the given rate.
//
// Everything runs in a network namespace this program creates (root needed):
// the camera sits in a peer namespace behind a veth pair; nothing leaves the
// namespaces.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchNamespace.h"
#include "CBareReceiver.h"
#include "NetnsFixture.h"
#include "Opticore.h"

namespace {

using namespace std::chrono_literals;
using ovra::bench::CBareReceiver;
using ovra::bench::SReceiveCounters;

constexpr const char* kHostCidr = "10.214.0.1/24";
constexpr const char* kCameraAddress = "10.214.0.2";
constexpr uint32_t kHostIp = (10u << 24) | (214u << 16) | 1u;
constexpr uint32_t kCameraIp = (10u << 24) | (214u << 16) | 2u;
constexpr uint32_t kRegStreamPort = 0x0D00;
constexpr uint32_t kRegPacketDelay = 0x0D08;
constexpr auto kWarmUp = 500ms;
constexpr int64_t kPacketHeaders = 20 + 8 + 8; // IP, UDP, GVSP
constexpr int64_t kWireFraming = 14 + 4 + 8 + 12;
// The library must deliver at least this share of the bare loop's rate.
constexpr double kGoalShareOfBare = 0.95;

struct SOptions
{
    double seconds = 5.0;
    uint32_t width = 1280;
    uint32_t height = 1024;
    uint32_t linkMbps = 1000;
    long long packetDelay = -1; // GevSCPD written after connect; -1: what connect wrote
};

struct SFigures
{
    double megabytesPerSecond = 0;
    uint64_t complete = 0;
    uint64_t incomplete = 0;
    uint64_t missing = 0; // frames that never arrived (block-id gaps)
    double cpuSecondsPerGb = 0;
};

double ProcessCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void Fill(SFigures& f, double imageBytes, double elapsed, double cpuSeconds)
{
    const double bytes = double(f.complete) * imageBytes;
    f.megabytesPerSecond = bytes / elapsed / 1e6;
    f.cpuSecondsPerGb = bytes > 0 ? cpuSeconds / (bytes / 1e9) : 0;
}

// Counts the block ids skipped between two delivered images (ids run 1 to
// 65535 and wrap past 0).
class CBlockGaps
{
public:
    uint64_t Next(uint32_t id)
    {
        uint64_t gap = 0;
        if (m_last != 0) {
            const uint32_t expected = m_last == 0xFFFF ? 1 : m_last + 1;
            gap = (id - expected) & 0xFFFF;
            if (id < expected)
                gap -= gap > 0 ? 1 : 0; // block id 0 is never used
        }
        m_last = id & 0xFFFF;
        return gap;
    }

private:
    uint32_t m_last = 0;
};

// The camera API from start to exit.
class CApiSession
{
public:
    CApiSession() { ovra_InitCameraAPI(); }
    ~CApiSession() { ovra_ExitCameraAPI(); }
    CApiSession(const CApiSession&) = delete;
    CApiSession& operator=(const CApiSession&) = delete;
};

// The application: a connected camera as the library leaves it.
class CConnectedCamera
{
public:
    explicit CConnectedCamera(const SOptions& o)
    {
        m_api = ovra_GetCameraAPI();
        Require(m_api != nullptr, "no camera API");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ovra_ICameraAPI_FindGevDevice(m_api, kCameraIp, 0.5)) {
            Require(std::chrono::steady_clock::now() < deadline, "the camera did not answer discovery");
        }
        void** list = nullptr;
        uint32_t count = 0;
        ovra_ICameraAPI_GetDeviceByIp(m_api, kCameraIp, &list, &count);
        Require(count == 1 && list != nullptr, "the camera is not in the device list");
        Require(ovra_IDevice_Connect(list[0]), "connect failed");
        m_device = list[0];
        if (o.packetDelay >= 0)
            Require(ovra_IDevice_SetIntegerNodeValue(m_device, "GevSCPD", o.packetDelay), "cannot write GevSCPD");
        double maxRate = 0;
        Require(ovra_IDevice_GetFloatNodeMax(m_device, "AcquisitionFrameRate", &maxRate) &&
                    ovra_IDevice_SetFloatNodeValue(m_device, "AcquisitionFrameRate", maxRate),
                "cannot set the highest frame rate");
        Require(ovra_IDevice_GetRegister(m_device, kRegStreamPort, &m_enginePort, nullptr, 1.0, 1) &&
                    ovra_IDevice_GetRegister(m_device, kRegPacketDelay, &m_packetDelay, nullptr, 1.0, 1),
                "cannot read the stream set-up");
    }
    ~CConnectedCamera()
    {
        if (m_device != nullptr)
            ovra_IDevice_Disconnect(m_device);
    }
    CConnectedCamera(const CConnectedCamera&) = delete;
    CConnectedCamera& operator=(const CConnectedCamera&) = delete;

    void* Device() const { return m_device; }

    int64_t Integer(const char* name) const
    {
        int64_t value = -1;
        ovra_IDevice_GetIntegerNodeValue(m_device, name, &value);
        return value;
    }

    // The bare loop's stream: to its port at the full link rate. The
    // library's: as connect (and --packet-delay) left it.
    void StreamToBareLoop(uint16_t port) const { SetStream(port, 0); }
    void StreamToLibrary() const { SetStream(m_enginePort, m_packetDelay); }

    void Start() const { Require(ovra_IDevice_CommandNodeExecute(m_device, "AcquisitionStart"), "AcquisitionStart"); }
    void Stop() const { Require(ovra_IDevice_CommandNodeExecute(m_device, "AcquisitionStop"), "AcquisitionStop"); }

private:
    void SetStream(uint32_t port, uint32_t packetDelay) const
    {
        Require(ovra_IDevice_SetRegister(m_device, kRegStreamPort, port, nullptr, 1.0, 1) &&
                    ovra_IDevice_SetRegister(m_device, kRegPacketDelay, packetDelay, nullptr, 1.0, 1),
                "cannot set the stream channel");
    }

    CApiSession m_session;
    void* m_api = nullptr;
    void* m_device = nullptr; // set once connected
    uint32_t m_enginePort = 0;
    uint32_t m_packetDelay = 0;
};

// The same camera streaming to the bare loop's socket with no packet delay:
// what the link carries.
SFigures MeasureBare(const SOptions& o, CConnectedCamera& camera, double imageBytes)
{
    CBareReceiver receiver(kHostIp);
    Require(receiver.Start(), "the bare receiver did not start");
    camera.StreamToBareLoop(receiver.Port());
    camera.Start();
    std::this_thread::sleep_for(kWarmUp);
    const SReceiveCounters before = receiver.Snapshot();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const SReceiveCounters after = receiver.Snapshot();
    const double elapsed = SecondsSince(t0);
    camera.Stop();
    receiver.Stop();
    camera.StreamToLibrary();

    SFigures f;
    f.complete = after.framesComplete - before.framesComplete;
    f.incomplete = after.framesLost - before.framesLost;
    Fill(f, imageBytes, elapsed, after.cpuSeconds - before.cpuSeconds);
    return f;
}

// Takes every image that arrives until `until`, counted into `f` when given.
void TakeImages(void* device, std::chrono::steady_clock::time_point until, SFigures* f, CBlockGaps& gaps)
{
    while (std::chrono::steady_clock::now() < until) {
        if (!ovra_IDevice_WaitForImage(device, 0.1))
            continue;
        void* image = nullptr;
        while (ovra_IDevice_GetImageInfo(device, &image) && image != nullptr) {
            const bool complete = ovra_IImageInfo_GetMissingPackets(image) == 0;
            const uint64_t gap = gaps.Next(ovra_IImageInfo_GetImageID(image));
            if (f != nullptr) {
                (complete ? f->complete : f->incomplete) += 1;
                f->missing += gap;
            }
            Require(ovra_IDevice_PopImage(device, image), "the library did not take an image back");
            image = nullptr;
        }
    }
}

SFigures MeasureLibrary(const SOptions& o, CConnectedCamera& camera, double imageBytes)
{
    CBlockGaps gaps;
    camera.Start();
    TakeImages(camera.Device(), std::chrono::steady_clock::now() + kWarmUp, nullptr, gaps);
    SFigures f;
    const double cpuBefore = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    TakeImages(
        camera.Device(),
        t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(o.seconds)),
        &f, gaps);
    const double elapsed = SecondsSince(t0);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    camera.Stop();
    Fill(f, imageBytes, elapsed, cpu);
    return f;
}

void PrintRow(const char* name, const SFigures& f)
{
    using ull = unsigned long long;
    std::printf("%-24s %9.1f %9llu %11llu %8llu %10.3f\n", name, f.megabytesPerSecond, ull(f.complete),
                ull(f.incomplete), ull(f.missing), f.cpuSecondsPerGb);
}

bool ParseOptions(int argc, char** argv, SOptions& o)
{
    if (argc % 2 != 1)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* text = argv[i + 1];
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end == text || *end != '\0')
            return false;
        if (key == "--seconds")
            o.seconds = value;
        else if (key == "--width" && value >= 1 && value <= 65535)
            o.width = uint32_t(value);
        else if (key == "--height" && value >= 1 && value <= 65535)
            o.height = uint32_t(value);
        else if (key == "--link-mbps" && value >= 1 && value <= 100000)
            o.linkMbps = uint32_t(value);
        else if (key == "--packet-delay" && value >= 0 && value <= 0xFFFFFFFFu)
            o.packetDelay = static_cast<long long>(value);
        else
            return false;
    }
    return o.seconds > 0 && o.seconds <= 600;
}

int Run(const SOptions& o)
{
    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vstream0", kHostCidr, std::string(kCameraAddress) + "/24");
    ovra::test::AssertOnlyOwnInterfaces();
    const std::string sensor = std::to_string(o.width) + "x" + std::to_string(o.height);
    auto program = network.StartProcessInPeer(peer,
                                              {OVRA_BENCH_SIMCAM, "--address", kCameraAddress, "--sensor", sensor,
                                               "--link-mbps", std::to_string(o.linkMbps), "--serial", "BENCHSTREAM"});
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);

    CConnectedCamera camera(o);
    const double imageBytes = double(camera.Integer("PayloadSize"));
    Require(imageBytes > 0, "no payload size");
    const int64_t packetSize = camera.Integer("GevSCPSPacketSize");
    std::printf("connected: %lldx%lld, packet size %lld bytes, packet delay %lld ticks, link %u Mbit/s, %.1f s\n",
                static_cast<long long>(camera.Integer("Width")), static_cast<long long>(camera.Integer("Height")),
                static_cast<long long>(packetSize), static_cast<long long>(camera.Integer("GevSCPD")), o.linkMbps,
                o.seconds);
    // Image bytes per packet against the bytes a packet takes on the wire
    // (Ethernet framing, preamble and gap: 38 bytes).
    if (packetSize > kPacketHeaders)
        std::printf("link ceiling: %.1f MB/s of image data\n",
                    o.linkMbps / 8.0 * double(packetSize - kPacketHeaders) / double(packetSize + kWireFraming));
    std::fflush(stdout);

    const SFigures bare = MeasureBare(o, camera, imageBytes);
    const SFigures library = MeasureLibrary(o, camera, imageBytes);

    std::printf("%-24s %9s %9s %11s %8s %10s\n", "receiver", "MB/s", "complete", "incomplete", "missing", "CPU s/GB");
    PrintRow("bare recvmmsg loop", bare);
    PrintRow("library (C interface)", library);
    const double share = bare.megabytesPerSecond > 0 ? library.megabytesPerSecond / bare.megabytesPerSecond : 0;
    const double cpuRatio = bare.cpuSecondsPerGb > 0 ? library.cpuSecondsPerGb / bare.cpuSecondsPerGb : 0;
    std::printf("library / bare: %.1f %% of the rate, %.2f x the CPU per GB\n", share * 100, cpuRatio);
    const bool met = share >= kGoalShareOfBare && library.incomplete == 0 && library.missing == 0;
    std::printf("goal connected camera streams at >= %.0f %% of the bare loop's rate, no incomplete or missing frame: "
                "%s\n",
                kGoalShareOfBare * 100, met ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SOptions o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_stream [--seconds S] [--width W] [--height H] [--link-mbps N (default "
                             "1000)] [--packet-delay TICKS (GevSCPD after connect)]\n");
        return 2;
    }
    if (const int status = ovra::bench::EnterBenchNamespaces("bench_stream"); status >= 0)
        return status;
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stream: %s\n", e.what());
        return 1;
    }
}
