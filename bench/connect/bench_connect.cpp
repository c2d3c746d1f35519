// bench_connect: how long an application waits from "find the camera at this
// address" until it holds a connected camera with its description loaded and
// has read its first feature, and, with the simulated camera's description,
// how long AcquisitionStart takes and when the first image arrives.
//
// The simulated camera lives in a peer namespace behind a veth pair; the
// benchmark itself first enters a private network namespace, so nothing ever
// reaches the host's interfaces. The camera's threads keep to half the
// processors and the clients' (aravis's process too) to the other half
// (ProcessorSplit.h): left to the scheduler, a client's receiving thread
// takes turns with the camera's sender on one processor, and aravis in its
// own process paid an address-space change at every turn that the camera
// API, in the camera's process, did not. In the same run and against the same kind
// of camera it measures, in alternating blocks:
//   - the camera API: FindDevice at the camera's address, Connect (which
//     claims the control channel, sets up the stream channel, loads the
//     description and sizes the image buffers from the payload size) and
//     the first feature read (Width, which the payload size's read at
//     connect left in the cache); with the small description also the
//     buffers' set-up done again and timed apart (the payload size read
//     afresh and the buffers made anew, as Connect did them),
//     AcquisitionStart and the wait from that call until the first image is
//     handed out (WaitForImage, GetImageInfo), then PopImage and
//     AcquisitionStop; Disconnect between rounds, not timed;
//     the first image's own share of each client counts from the moment the
//     camera had sent the image's last packet (the simulated camera notes it;
//     aravis's script reads the same monotonic clock when it has the image);
//   - aravis (its Python bindings, run in this namespace): Camera.new at the
//     camera's address, which finds, connects and loads the description,
//     then get_integer("Width"); with the small description a stream with
//     ten buffers (set up before, timed apart), start_acquisition and the
//     first complete buffer; the time is taken inside the script, without
//     the interpreter's start;
//   - this build's libOpticore and an earlier build's (the previous
//     release above all: OVRA_BENCH_REFERENCE_LIBRARY names its
//     libOpticore.so, OVRA_BENCH_REFERENCE_GENICAM_ROOT its descriptions,
//     bench/build-reference.sh builds them), each through the C interface
//     in a fresh process of this program per round, against the same
//     simulated camera as every other row (this tree's, opened here): a
//     faster camera must not be credited to a library. The verdicts against
//     an earlier build compare these two rows, measured alike.
// once with the simulated camera's own small description and once with the
// largest description of the shared corpus, and reports the medians with a
// verdict against the goal; the AcquisitionStart call and the first image,
// which scatter most, also with their least and greatest round.
//
// A second table connects 1, 4, 8 and 16 cameras one after the other from one
// application (API and aravis alike), with each camera's own share, so that
// a cost that grows with the number of cameras shows.
//
// Usage: bench_connect [rounds per block, default 5] [many: the second table only]
//        bench_connect capi LIBRARY CAMERA_IP acquire|read: one round through
//          the C interface of that library (the children)
//        OVRA_BENCH_UNSPLIT=1: the cameras' and the clients' threads not kept apart

#include "GenicamCorpus.h"
#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"
#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"

#include "LoadAverage.h"
#include "ProcessorSplit.h"
#include "ProcessorsGiven.h"
#include "stream/CImageEngines.h"

#include "CapiConnectRound.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ovra::bench::Processors;

constexpr const char* kHostCidr = "10.79.9.1/24";
constexpr const char* kCameraText = "10.79.9.2";
constexpr std::uint32_t kCameraIp = 0x0A4F0902u;
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kBlocks = 3;
// Find and connect through the API, in aravis's time for the same: at most
// as long, for one camera and for many.
constexpr double kConnectGoal = 1.0;
// Against an earlier build (the previous release): no slower, within the
// rounds' spread.
constexpr double kReleaseGoal = 1.1;
// Many cameras: how many are connected one after the other, and where they
// live (10.79.9.10 on, in the same subnet as the single camera).
constexpr int kCameraCounts[] = {1, 4, 8, 16};
constexpr int kMaxCameras = 16;
constexpr std::uint32_t kFirstManyIp = 0x0A4F090Au;
// Linear: the last camera of a row costs at most this many times the
// second one (the first one pays for the description's first parse).
constexpr double kLinearGoal = 1.5;

// Whether this process keeps its cameras' threads and its clients' apart
// (not when OVRA_BENCH_UNSPLIT=1: a wake-up across processors costs a
// virtual machine several times one on the sender's processor, some 40
// microseconds a register read here, and a run may want to see that).
bool Split()
{
    static const bool split = Processors().IsSplit() && std::getenv("OVRA_BENCH_UNSPLIT") == nullptr;
    return split;
}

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

// The monotonic clock in milliseconds, as aravis's script reads it.
double MonotonicMs(Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// When the camera had sent the first frames of the acquisitions started
// after `since`, in order (the camera's stream thread notes each once the
// frame's trailer is out, so a note may still be due as a client takes its
// image: it is waited for, up to `expected` notes).
std::vector<double> FirstFramesSent(const ovra::test::CSimCamera& camera, Clock::time_point since, std::size_t expected)
{
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::vector<double> sent;
    for (;;) {
        sent.clear();
        for (const Clock::time_point at : camera.StreamStats().firstFramesSent) {
            if (at >= since)
                sent.push_back(MonotonicMs(at));
        }
        if (sent.size() >= expected || Clock::now() >= deadline)
            return sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One round of one client, in milliseconds: find + connect + first read
// (total), the parts, and with `acquire` the AcquisitionStart call and the
// wait from that call until the first image (-1 when not measured).
struct SRound
{
    double total = 0.0;
    double find = 0.0;
    double read = 0.0;
    double start = -1.0;
    double frame = -1.0;
    double setup = -1.0; // stream and buffers, before the start (ours: as Connect makes them)
    // The first image's own share of the client: from the moment the camera
    // had sent its last packet until the image was in hand (-1: not known).
    double share = -1.0;
    double imageAt = -1.0; // when the image was in hand (monotonic clock, ms)
    double whole = -1.0;   // find to the first complete image, every step a user waits for (WithWhole)
    bool refused = false;  // the camera refused the first read
};

// Connect made the buffers and read the payload size; the same again from
// nothing (its inputs read from the camera, the buffers mapped anew), timed.
void TimeBufferSetUp(ovra::COpticoreAPI& api, ovra::CDevice& device, SRound& round)
{
    auto* node = static_cast<GenApi::INode*>(device.GetNode("PayloadSize").GetHandle());
    if (node == nullptr)
        return;
    node->GetNodeMap()->InvalidateNodes();
    api.ImageEngines().InitImageQueue(&device, device.GetImageBufferFrameCount(), true);
    const auto start = Clock::now();
    api.ImageEngines().PrepareImageBuffers(&device);
    round.setup = MillisecondsSince(start);
}

// Milliseconds from `start` until AcquisitionStart returned and until the
// first image was handed out; false when either failed.
bool AcquireFirstImage(ovra::CDevice& device, SRound& round)
{
    const auto start = Clock::now();
    const bool started = device.CommandNodeExecute("AcquisitionStart");
    round.start = MillisecondsSince(start);
    ovra::IImageInfo* image = nullptr;
    const bool arrived = started && device.WaitForImage(2.0) && device.GetImageInfo(&image) && image != nullptr;
    round.frame = MillisecondsSince(start);
    round.imageAt = MonotonicMs(Clock::now());
    if (arrived)
        device.PopImage(image);
    device.CommandNodeExecute("AcquisitionStop");
    return arrived;
}

// Attempts at one round before it goes unmeasured: on a loaded machine the
// camera may miss a deadline now and then, and one such round must not end
// the run nor vanish without a word.
constexpr int kAttempts = 3;

// Says on stderr why an attempt did not measure; false.
bool Missed(const char* what, int attempt)
{
    std::fprintf(stderr, "bench_connect: %s (attempt %d of %d)%s\n", what, attempt, kAttempts,
                 attempt < kAttempts ? "; trying again" : "; the round goes unmeasured");
    return false;
}

// One application's first connect: a fresh camera API, which has no entry
// of the camera, no loaded description and no parsed one in its cache
// (aravis too starts from nothing each time). Its start is not timed.
// False when a step failed (said on stderr).
bool ApiRound(bool acquire, int attempt, SRound& round)
{
    GenApi::CNodeMapFactory::ClearCache();
    ovra::COpticoreAPI api;
    if (!api.StartThread())
        return Missed(("camera API did not start: " + api.GetInitFailure()).c_str(), attempt);
    const auto start = Clock::now();
    if (!api.FindDevice(kCameraIp, 0.0))
        return Missed("no camera answered the search", attempt);
    round.find = MillisecondsSince(start);
    const auto found = api.GetDeviceByIp(kCameraIp);
    if (found.size() != 1)
        return Missed("not one device listed at the camera's address", attempt);
    auto* device = static_cast<ovra::CDevice*>(found.front());
    if (!device->Connect())
        return Missed("connect failed", attempt);
    const auto connected = Clock::now();
    std::int64_t width = 0;
    round.refused = !device->GetIntegerNodeValue("Width", width);
    round.read = MillisecondsSince(connected);
    round.total = MillisecondsSince(start);
    bool measured = true;
    if (acquire && round.refused)
        measured = Missed("the camera refused the first read", attempt);
    if (acquire && measured)
        TimeBufferSetUp(api, *device, round);
    if (acquire && measured && !AcquireFirstImage(*device, round))
        measured = Missed("AcquisitionStart failed or no image came", attempt);
    device->Disconnect();
    return measured;
}

// The simulated camera keeps its last blocks for packet resends, each in
// memory the system gives it on first use: a new block costs it some
// milliseconds of page faults before its first packet leaves, whichever
// client started the acquisition, until every block of its ring has been
// used once (a real camera has its frame memory from power-on). One
// acquisition through the whole ring, before anything is timed, leaves none
// of that to a measured round.
void FillFrameRing(const ovra::test::CSimCamera& camera)
{
    ovra::COpticoreAPI api;
    const auto found = api.StartThread() && api.FindDevice(kCameraIp, 0.0) ? api.GetDeviceByIp(kCameraIp)
                                                                           : std::vector<ovra::IDevice*>{};
    auto* device = found.size() == 1 ? static_cast<ovra::CDevice*>(found.front()) : nullptr;
    if (device == nullptr || !device->Connect()) {
        std::fprintf(stderr, "bench_connect: the camera's frame ring was not filled (no connect)\n");
        return;
    }
    const std::uint64_t wanted = camera.StreamStats().framesCompleted + camera.Config().stream.heldBlocks + 1;
    if (device->CommandNodeExecute("AcquisitionStart")) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (camera.StreamStats().framesCompleted < wanted && Clock::now() < deadline) {
            ovra::IImageInfo* image = nullptr;
            if (device->WaitForImage(0.5) && device->GetImageInfo(&image) && image != nullptr)
                device->PopImage(image);
        }
        device->CommandNodeExecute("AcquisitionStop");
    }
    if (camera.StreamStats().framesCompleted < wanted)
        std::fprintf(stderr, "bench_connect: the camera's frame ring was not filled (too few frames)\n");
    device->Disconnect();
}

// Find, connect and first read through the API, `rounds` times.
std::vector<SRound> ApiRounds(ovra::test::CSimCamera& camera, int rounds, bool acquire)
{
    std::vector<SRound> times;
    for (int i = 0; i < rounds; ++i) {
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            SRound round;
            const auto since = Clock::now();
            const bool measured = ApiRound(acquire, attempt, round);
            const std::vector<double> sent = acquire ? FirstFramesSent(camera, since, 1) : std::vector<double>{};
            if (measured && sent.size() == 1)
                round.share = round.imageAt - sent.front();
            camera.Transcript().Clear();
            if (measured) {
                times.push_back(round);
                break;
            }
        }
    }
    return times;
}

// The same through aravis, every camera of `addresses` (comma-separated) in
// turn per round: per round, the milliseconds from its start until each
// camera was connected. Empty when its bindings cannot run.
std::vector<std::vector<double>> AravisMarks(const std::string& addresses, int rounds, const char* mode = "")
{
    const std::string command = std::string(kPython) + " " + OVRA_BENCH_ARAVIS_SCRIPT + " " + addresses + " " +
                                std::to_string(rounds) + " " + mode + " 2>&1";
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
            std::printf("  aravis says: %s", line); // why a round did not count
    }
    pclose(script);
    return marks;
}

// One camera through aravis, with the first read and, with `acquire`, the
// start of an acquisition.
std::vector<SRound> AravisRounds(const ovra::test::CSimCamera& camera, int rounds, bool acquire)
{
    std::vector<SRound> times;
    const auto since = Clock::now();
    for (const std::vector<double>& marks : AravisMarks(kCameraText, rounds, acquire ? "acquire" : "read")) {
        if (marks.size() != (acquire ? 7u : 3u))
            continue;
        SRound round;
        round.total = marks[0] + marks[1];
        round.read = marks[1];
        round.refused = marks[2] != 0.0;
        if (acquire) {
            round.start = marks[3];
            round.frame = marks[4];
            round.setup = marks[5];
            round.imageAt = marks[6];
        }
        times.push_back(round);
    }
    // Each round started one acquisition: the camera's notes match them in
    // order when every round counted.
    const std::vector<double> sent = acquire ? FirstFramesSent(camera, since, times.size()) : std::vector<double>{};
    if (sent.size() == times.size()) {
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i].share = times[i].imageAt - sent[i];
    }
    return times;
}

// A build of libOpticore to run the rounds through its C interface: this
// build's, or an earlier one's to compare with.
struct SLibrary
{
    std::string label;
    std::string path;
    std::string genicamRoot; // its own descriptions (OPTICORE_GENICAM_ROOT_V3_0)
};

// The earlier build named by OVRA_BENCH_REFERENCE_LIBRARY (labelled by
// OVRA_BENCH_REFERENCE_LABEL, "previous release" unless set), if any.
std::vector<SLibrary> References()
{
    const char* path = std::getenv("OVRA_BENCH_REFERENCE_LIBRARY");
    if (path == nullptr || *path == '\0')
        return {};
    const char* label = std::getenv("OVRA_BENCH_REFERENCE_LABEL");
    const char* root = std::getenv("OVRA_BENCH_REFERENCE_GENICAM_ROOT");
    return {{std::string(label != nullptr ? label : "previous release") + ", C interface", path,
             root != nullptr ? root : OVRA_BENCH_GENICAM_ROOT}};
}

SLibrary ThisLibrary()
{
    return {"this build, C interface", OVRA_BENCH_LIBRARY, OVRA_BENCH_GENICAM_ROOT};
}

// One round through a library's C interface: this program again, in a
// process of its own ("capi"), against the camera at kCameraText. False
// when it did not measure (the child said why on stderr).
bool LibraryRound(const SLibrary& library, bool acquire, SRound& round)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    int out[2];
    if (::pipe(out) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("OPTICORE_GENICAM_ROOT_V3_0", library.genicamRoot.c_str(), 1);
        ::execl(self, "bench_connect", "capi", library.path.c_str(), kCameraText, acquire ? "acquire" : "read",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    int refused = 0;
    const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    if (!ran) {
        std::fprintf(stderr, "bench_connect: %s: the round's process %s %d\n", library.label.c_str(),
                     WIFSIGNALED(status) ? "died of signal" : "exited with",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        return false;
    }
    if (std::sscanf(text.c_str(), "round %lf %lf %lf %lf %lf %d %lf", &round.total, &round.find, &round.read,
                    &round.start, &round.frame, &refused, &round.imageAt) != 7)
        return false;
    round.refused = refused != 0;
    return true;
}

// `rounds` rounds through a library's C interface against `camera`, each
// tried again when it did not measure.
std::vector<SRound> LibraryRounds(const SLibrary& library, const ovra::test::CSimCamera& camera, int rounds,
                                  bool acquire)
{
    std::vector<SRound> times;
    for (int i = 0; i < rounds; ++i) {
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            SRound round;
            const auto since = Clock::now();
            if (!LibraryRound(library, acquire, round)) {
                Missed((library.label + " did not measure").c_str(), attempt);
                continue;
            }
            const std::vector<double> sent = acquire ? FirstFramesSent(camera, since, 1) : std::vector<double>{};
            if (sent.size() == 1)
                round.share = round.imageAt - sent.front();
            times.push_back(round);
            break;
        }
    }
    return times;
}

template <typename TField>
double MedianOf(const std::vector<SRound>& rounds, TField field)
{
    std::vector<double> values;
    for (const SRound& round : rounds)
        values.push_back(round.*field);
    return Median(values);
}

std::string Figure(const std::vector<SRound>& rounds, double SRound::*field)
{
    if (rounds.empty() || MedianOf(rounds, field) < 0.0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", MedianOf(rounds, field));
    return text;
}

// "min / median / max": the start and the first image scatter most.
std::string Spread(const std::vector<SRound>& rounds, double SRound::*field, int decimals = 1)
{
    if (rounds.empty() || MedianOf(rounds, field) == -1.0)
        return "-";
    const auto [least, most] = std::minmax_element(
        rounds.begin(), rounds.end(), [field](const SRound& a, const SRound& b) { return a.*field < b.*field; });
    char text[48];
    std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, (*least).*field, decimals, MedianOf(rounds, field),
                  decimals, (*most).*field);
    return text;
}

// The rounds whose share of the first image is known.
std::vector<SRound> WithShare(const std::vector<SRound>& rounds)
{
    std::vector<SRound> known;
    std::copy_if(rounds.begin(), rounds.end(), std::back_inserter(known),
                 [](const SRound& r) { return r.share != -1.0; });
    return known;
}

// The rounds that reached their first image, with the whole wait a user
// has: find, connect (and the first read), the stream's set-up where the
// client makes it apart (`setupApart`: aravis; the API makes it in Connect),
// the start call and the first complete image.
std::vector<SRound> WithWhole(const std::vector<SRound>& rounds, bool setupApart = false)
{
    std::vector<SRound> reached;
    for (SRound round : rounds) {
        if (round.start < 0 || round.frame < 0 || (setupApart && round.setup < 0))
            continue;
        round.whole = round.total + (setupApart ? round.setup : 0.0) + round.start + round.frame;
        reached.push_back(round);
    }
    return reached;
}

void PrintRow(const std::string& client, const std::vector<SRound>& rounds)
{
    const auto refused = std::count_if(rounds.begin(), rounds.end(), [](const SRound& r) { return r.refused; });
    std::printf("  %-30s | %6zu | %14s | %7s | %7ld | %20s | %22s | %15s | %20s\n", client.c_str(), rounds.size(),
                Figure(rounds, &SRound::total).c_str(), Figure(rounds, &SRound::read).c_str(), long(refused),
                Spread(rounds, &SRound::start).c_str(), Spread(rounds, &SRound::frame).c_str(),
                Figure(rounds, &SRound::setup).c_str(), Spread(WithShare(rounds), &SRound::share, 2).c_str());
}

// The simulated camera of one description (its own small one when the path
// is empty). It holds the registers the description names at fixed
// addresses; with another camera's description it also answers 0 for every
// other word, as that camera holds the registers its description computes
// the address of (Width, PayloadSize and their kin in the large ones):
// refused, the first read failed in every round and the rounds measured a
// connect no application would go on with. The camera sends as fast as the
// namespaces carry packets, or, with a link rate, no faster than a camera
// on such a wire.
ovra::test::SSimCameraConfig CameraConfig(const std::string& descriptionPath, std::uint64_t linkBitsPerSecond = 0)
{
    ovra::test::SSimCameraConfig config;
    if (!descriptionPath.empty()) {
        config.descriptionPath = descriptionPath;
        config.readUnmappedAsZero = true;
    }
    config.stream.linkBitsPerSecond = linkBitsPerSecond;
    return config;
}

// The paced camera's link: a GigE camera's.
constexpr std::uint64_t kPacedLinkBitsPerSecond = 1000000000;

// Opens the camera on the cameras' processors: its threads, and the senders
// they start, keep to them.
bool OpenOnCameraProcessors(ovra::test::CTestNetwork& network, int peer, ovra::test::CSimCamera& camera,
                            const std::string& address)
{
    const ovra::bench::CThisThreadOn onCameras(Processors().Cameras(), Split());
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera.Open(address); });
    return opened;
}

bool OpenCamera(ovra::test::CTestNetwork& network, int peer, ovra::test::CSimCamera& camera)
{
    const bool opened = OpenOnCameraProcessors(network, peer, camera, kCameraText);
    if (!opened)
        std::fprintf(stderr, "bench_connect: camera did not open: %s\n", camera.LastError().c_str());
    return opened;
}

// "at most `goal` times the reference": the verdict of one comparison.
std::string Verdict(double ours, double theirs, double goal, const char* reference)
{
    if (!(ours > 0.0) || !(theirs > 0.0))
        return std::string("no verdict, ") + reference + "'s figure is missing";
    char text[160];
    std::snprintf(text, sizeof text, "%s, %.2f times %s's (goal at most %.2f times)",
                  ours / theirs <= goal ? "goal met" : "goal NOT met", ours / theirs, reference, goal);
    return text;
}

// One description: the clients in alternating blocks against one fresh
// camera (paced to a link of that rate unless 0), the same for every row.
// False when the camera or the API could not be set up.
bool Compare(ovra::test::CTestNetwork& network, int peer, const std::string& label, const std::string& descriptionPath,
             int rounds, std::uint64_t linkBitsPerSecond = 0)
{
    ovra::test::CSimCamera camera(CameraConfig(descriptionPath, linkBitsPerSecond));
    if (!OpenCamera(network, peer, camera))
        return false;
    // The large descriptions' computed registers read 0 here: no payload
    // size, nothing to stream.
    const bool acquire = descriptionPath.empty();
    const std::vector<SLibrary> references = References();
    // Beside an earlier build, this build the same way: only rounds
    // measured alike make a verdict.
    const SLibrary self = ThisLibrary();
    if (acquire)
        FillFrameRing(camera);
    ovra::bench::SMachineShare share = ovra::bench::MachineShareBefore();
    ApiRounds(camera, 1, acquire); // warm up every client
    AravisRounds(camera, 1, acquire);
    for (const SLibrary& reference : references) {
        LibraryRounds(self, camera, 1, acquire);
        LibraryRounds(reference, camera, 1, acquire);
    }

    std::vector<SRound> api;
    std::vector<SRound> aravis;
    std::vector<std::vector<SRound>> earlier(references.size());
    std::vector<SRound> alike;
    for (int block = 0; block < kBlocks; ++block) {
        for (const SRound& round : ApiRounds(camera, rounds, acquire))
            api.push_back(round);
        for (const SRound& round : AravisRounds(camera, rounds, acquire))
            aravis.push_back(round);
        for (std::size_t i = 0; i < references.size(); ++i) {
            for (const SRound& round : LibraryRounds(self, camera, rounds, acquire))
                alike.push_back(round);
            for (const SRound& round : LibraryRounds(references[i], camera, rounds, acquire))
                earlier[i].push_back(round);
        }
    }
    ovra::bench::MachineShareAfter(share);
    std::printf("bench_connect: %s (%zu bytes), %d alternating blocks; medians in ms (AcqStart and the first "
                "image: min / median / max)\n",
                label.c_str(), camera.DescriptionXml().size(), kBlocks);
    ovra::bench::PrintMachineShare("  the machine", share);
    std::printf("  the camera of every row: this tree's simulated camera at %s, one and the same instance (%s)\n",
                kCameraText, linkBitsPerSecond != 0 ? "paced" : "unpaced");
    // Every verdict below is this run's: a loaded run's says how the clients
    // share a busy machine and is labelled so, apart from a quiet run's.
    std::printf("  verdicts of a %s:\n", share.RunLabel().c_str());
    std::printf("  %-30s | %6s | %14s | %7s | %7s | %20s | %22s | %15s | %20s\n", "client", "rounds", "find+conn+read",
                "read", "refused", "AcqStart", "1st image", "stream set-up", "1st image: own share");
    PrintRow("camera API", api);
    if (!references.empty())
        PrintRow(self.label, alike);
    for (std::size_t i = 0; i < references.size(); ++i)
        PrintRow(references[i].label, earlier[i]);
    PrintRow("aravis", aravis);
    const double total = MedianOf(api, &SRound::total);
    std::printf("  find, connect and first read: %s\n",
                Verdict(total, MedianOf(aravis, &SRound::total), kConnectGoal, "aravis").c_str());
    for (std::size_t i = 0; i < references.size(); ++i) {
        std::printf("  find, connect and first read, this build's library through the C interface: %s\n",
                    Verdict(MedianOf(alike, &SRound::total), MedianOf(earlier[i], &SRound::total), kReleaseGoal,
                            references[i].label.c_str())
                        .c_str());
    }
    if (acquire) {
        // The wait a user has: find, connect, start, first complete image.
        const double whole = MedianOf(WithWhole(api), &SRound::whole);
        std::printf("  the whole wait, find to first complete image (the goal): %s\n",
                    Verdict(whole, MedianOf(WithWhole(aravis, true), &SRound::whole), kConnectGoal, "aravis").c_str());
        for (std::size_t i = 0; i < references.size(); ++i) {
            std::printf("  the whole wait, find to first complete image (the goal), this build's library through the C "
                        "interface: %s\n",
                        Verdict(MedianOf(WithWhole(alike), &SRound::whole),
                                MedianOf(WithWhole(earlier[i]), &SRound::whole), kConnectGoal,
                                references[i].label.c_str())
                            .c_str());
        }
        // Both set their stream and buffers up before the start: aravis in
        // its stream's creation, the API in Connect (inside the first
        // column; the set-up column times the same step again, apart). The
        // start call and the first image count from the start call on both
        // sides.
        std::printf(
            "  the AcquisitionStart call: %s\n",
            Verdict(MedianOf(api, &SRound::start), MedianOf(aravis, &SRound::start), kConnectGoal, "aravis").c_str());
        std::printf(
            "  first image after the start call: %s\n",
            Verdict(MedianOf(api, &SRound::frame), MedianOf(aravis, &SRound::frame), kConnectGoal, "aravis").c_str());
        // What each client's own path adds to the first image, without the
        // camera's time to make and send it, which both wait for alike and
        // which scatters most on a busy machine.
        std::printf("  first image, the client's own share: %s\n",
                    Verdict(MedianOf(WithShare(api), &SRound::share), MedianOf(WithShare(aravis), &SRound::share),
                            kConnectGoal, "aravis")
                        .c_str());
        std::vector<double> aravisWhole;
        for (const SRound& round : aravis)
            aravisWhole.push_back(round.setup + round.frame);
        std::vector<double> apiWhole;
        for (const SRound& round : api)
            apiWhole.push_back(round.setup + round.frame);
        std::printf("  first image from the buffers' set-up on: %s\n",
                    Verdict(Median(apiWhole), Median(aravisWhole), kConnectGoal, "aravis").c_str());
        std::printf("  (the API's buffers are made in Connect, whose payload-size read also leaves Width in its "
                    "cache: its first read comes from there, and find+conn+read holds both)\n");
    }
    for (const SLibrary& reference : references)
        std::printf("  (%s: %s)\n", reference.label.c_str(), reference.path.c_str());
    if (references.empty())
        std::printf("  (no earlier build to compare with: OVRA_BENCH_REFERENCE_LIBRARY names its libOpticore.so; "
                    "bench/build-reference.sh builds one)\n");
    std::fflush(stdout);
    return true;
}

std::string IpText(std::uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// One application start that finds and connects `count` cameras one after
// the other and keeps them: the milliseconds from the start until each was
// connected; empty when one failed (said on stderr). Disconnects are not
// timed.
std::vector<double> ApiManyAttempt(int count, int attempt)
{
    GenApi::CNodeMapFactory::ClearCache();
    ovra::COpticoreAPI api;
    if (!api.StartThread()) {
        Missed(("camera API did not start: " + api.GetInitFailure()).c_str(), attempt);
        return {};
    }
    std::vector<ovra::CDevice*> connected;
    std::vector<double> marks;
    const auto start = Clock::now();
    const char* failed = nullptr;
    for (int i = 0; i < count && failed == nullptr; ++i) {
        const std::uint32_t ip = kFirstManyIp + std::uint32_t(i);
        const bool answered = api.FindDevice(ip, 0.0);
        const auto found = answered ? api.GetDeviceByIp(ip) : std::vector<ovra::IDevice*>{};
        auto* device = found.size() == 1 ? static_cast<ovra::CDevice*>(found.front()) : nullptr;
        if (!answered)
            failed = "a camera did not answer the search";
        else if (device == nullptr)
            failed = "not one device listed at a camera's address";
        else if (!device->Connect())
            failed = "a connect failed";
        else {
            connected.push_back(device);
            marks.push_back(MillisecondsSince(start));
        }
    }
    for (ovra::CDevice* device : connected)
        device->Disconnect();
    if (failed != nullptr) {
        Missed((std::string(failed) + " among " + std::to_string(count) + " cameras").c_str(), attempt);
        marks.clear();
    }
    return marks;
}

// The same, tried again when an attempt failed.
std::vector<double> ApiManyRound(int count)
{
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::vector<double> marks = ApiManyAttempt(count, attempt);
        if (!marks.empty())
            return marks;
    }
    return {};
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
        const std::string address = IpText(kFirstManyIp + std::uint32_t(i));
        if (!OpenOnCameraProcessors(network, peer, *camera, address)) {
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
        ApiManyRound(count); // warm up both clients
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
            std::snprintf(text, sizeof text, "%7.1f %7.1f %7.1f", t.front(), t.size() > 1 ? t[1] : t.front(), t.back());
            return std::string(text);
        };
        const double ratio = aravis > 0.0 ? api / aravis : 0.0;
        const double growth = count > 1 && apiOwn[1] > 0.0 ? apiOwn.back() / apiOwn[1] : 1.0;
        const bool met = aravis > 0.0 && ratio <= kConnectGoal && growth <= kLinearGoal;
        allMet = allMet && met;
        std::printf("  %7d | %9.1f ms | %9.1f ms | %6.2f | %-28s | %-28s | %8.1f | %s (last/2nd %.2f)\n", count, api,
                    aravis, ratio, own(apiOwn).c_str(), theirs.empty() ? "not measured" : own(aravisOwn).c_str(),
                    double(commands) / count,
                    aravis <= 0.0 ? "no reference"
                    : met         ? "goal met"
                                  : "goal NOT met",
                    growth);
        std::fflush(stdout);
    }
    std::printf("  verdict: %s (goal: the API's total at most %.1f times aravis's at every row, and the last "
                "camera's own time at most %.1f times the second's); load average %s\n",
                allMet ? "goal met" : "goal NOT met", kConnectGoal, kLinearGoal, ovra::bench::LoadAverage().c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "capi")
        return ovra::bench::RunCapiConnectRound(argv[2], argv[3], std::string(argv[4]) == "acquire");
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
    // Every thread and process main starts from here on is a client's,
    // unless it opens a camera.
    const ovra::bench::CThisThreadOn onClients(Processors().Clients(), Split());

    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vconn0", kHostCidr, std::string(kCameraText) + "/24");
    ovra::test::AssertOnlyOwnInterfaces();

    for (int i = 0; i < kMaxCameras; ++i)
        network.AddPeerAddress(peer, IpText(kFirstManyIp + std::uint32_t(i)) + "/24");
    std::printf("bench_connect: %s\n", Processors().Describe().c_str());
    const bool manyOnly = argc > 2 && std::string(argv[2]) == "many";
    if (manyOnly)
        return CompareMany(network, peer, rounds) ? 0 : 1;
    bool ok = Compare(network, peer, "simulated camera's description, unpaced camera", "", rounds);
    ok = Compare(network, peer, "simulated camera's description, camera paced to a 1 Gbit/s link", "", rounds,
                 kPacedLinkBitsPerSecond) &&
         ok;
    const std::string large = ovra::test::LargestCorpusDescription();
    if (large.empty())
        std::printf("bench_connect: no corpus description found; set OVRA_SHARED_DIR\n");
    else
        ok = Compare(network, peer, "largest corpus description " + large, large, rounds) && ok;
    ok = CompareMany(network, peer, rounds) && ok;
    return ok ? 0 : 1;
}
