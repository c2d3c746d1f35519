// bench_gvsp: streams from 1, 2, 4, 8 and 16 simulated cameras at 1,500- and
// 9,000-byte packets and reports frames/s, MB/s, lost frames, datagrams the
// system dropped at full socket buffers, datagrams refused for want of a
// free frame buffer, and receiver CPU seconds per GB, from the same cameras
// in the same run: for a bare recvmmsg receive-and-copy loop, the limit, for
// the same loop asking for each datagram's sender and taking only its
// camera's (what every receiver of a port that others can reach must do, the
// library too: the like-for-like reference), for
// the library's user-space engine (CSocketImageEngine) driven directly, and
// for an application on the library's public C interface (ovra_ exports:
// find, connect, AcquisitionStart, then GetImageInfo and PopImage per
// image). The CPU of every side is the whole process's, less
// the simulated cameras' threads (their control threads and senders, which
// do the same work for every side) and less the consumers' check of the
// frames' bytes (the benchmark's own work, the same on every side, which
// would pull every ratio toward 1; its CPU is printed apart): receiving
// threads, consumers taking and giving back frames, the library's worker
// and timers, and the benchmark's main thread alike.
//
// The sides get the same work and the same machine: a socket and a
// receiving thread per camera (the engine's socket set has one socket per
// interface address, and every camera streams to an address of its own),
// the same forced socket receive buffer, the same number of frame buffers
// per camera, sized for the cameras' payload before the streams start (as
// the library sizes its image buffers when an application starts
// acquisition), and one consumer thread per camera that checks every complete
// frame byte for byte against the camera's pattern and gives its buffer
// back, each waiting for the next frame as an application waits, by the
// side's own means (ConsumerWait.h). The cameras' threads keep to half the
// processors the program was started on and every side's threads (the C
// interface's processes too) to the other half, as packets from a camera on
// a machine of its own arrive (ProcessorSplit.h): left to the scheduler,
// each side's receiving thread took turns with the camera's sender on one
// processor, within the camera's address space for the bare loop and the
// engine but changing address space at every turn for the C interface in
// its own process, which put the C interface at 1.4-1.8 times the bare
// loop's CPU where, in the cameras' process, it took 1.2. The sides run in
// alternating rounds; the table gives medians.
//
// The application on the C interface runs in a process of its own, this
// program started again (CCapiChild), which loads this build's
// libOpticore.so by path; OVRA_BENCH_REFERENCE_LIBRARY names an earlier
// build's, run the same way beside it in the same rounds (and
// OVRA_BENCH_REFERENCE_GENICAM_ROOT the root of its own descriptions). Such
// a side's CPU and page faults are its process's: every thread the library
// ran, also those that ended, and nothing of the cameras.
//
// Beside the window after the warm-up each side reports a short capture
// (--short-seconds, 4 s): its CPU per GB from just before it makes its frame
// buffers until that long after, so that the first writes of the buffers
// and the first frames count as they do for an application that captures
// for a few seconds; the bare loop's short capture, which makes and writes
// its pools the same way, is its reference.
//
// Each camera gets frame buffers for 100 ms of its link rate (at least 16),
// as an application streaming at that rate allocates them: with 8 or 16
// cameras at 10 Gbit/s the simulated cameras' senders take more than half of
// an 8-CPU machine, and the scheduler then keeps a consumer off the CPU for
// 20 to 120 ms now and then. Sixteen buffers at 800 frames/s ride out 20 ms,
// so both sides lost whole frames at random, every buffer full and waiting
// for its consumer, and a round-by-round comparison measured the scheduler.
// --frames N sets the number instead.
//
// Each table is measured with the cameras at their link's rate and again at
// the frame rates applications run (--fps, default 0,30: 30 frames/s; the
// first column reads "1500@30"): between frames a receiver waits, and what
// its wait costs (the C interface's image poll, every wake-up) weighs more
// per frame there than at the top rate.
//
// The whole run happens in a network namespace this program creates (root
// needed): each camera lives in a peer namespace of its own behind a veth
// pair; nothing leaves the namespaces.

#include "LoadAverage.h"
#include "ProcessorSplit.h"

#include <malloc.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchNamespace.h"
#include "CBareReceiver.h"
#include "CCapiChild.h"
#include "CEngineReceiver.h"
#include "CFrameCheck.h"
#include "CThreadCpu.h"
#include "ConsumerWait.h"
#include "NetnsFixture.h"
#include "SideCpu.h"
#include "SimCamera.h"

namespace {

using namespace std::chrono_literals;
using ovra::bench::CBareReceiver;
using ovra::bench::CEngineReceiver;
using ovra::bench::Processors;
using ovra::bench::SEngineCounters;
using ovra::bench::SReceiveCounters;
using ovra::bench::SSideCpu;
using ovra::bench::SSideSample;
using ovra::test::CSimCamera;
using ovra::test::CTestNetwork;
using ovra::test::SSimCameraConfig;

struct SOptions
{
    double seconds = 3.0;
    // The short capture's length from the side's start (0: none).
    double shortSeconds = 4.0;
    double linkGbps = 1.0; // per camera; 0: unpaced
    uint32_t width = 1280;
    uint32_t height = 1024;
    int rounds = 3;
    // Frame buffers per camera on both sides: image records in the engine's
    // queue, the bare loop's pool. 0 (--frames 0 or none given):
    // ParseOptions puts DefaultFramesPerCamera's number in.
    uint32_t frames = 0;
    std::vector<int> cameraCounts{1, 2, 4, 8, 16};
    // The cameras' frame rates, each a table of its own: 0 as fast as the
    // link goes, then a rate applications run at. At 20 to 70 frames a second
    // a receiver waits between frames, and what it pays per wait (its image
    // poll, its wake-ups) weighs more than at the top rate.
    std::vector<double> frameRates{0, 30};
    bool eachRound = false; // a line per round with its losses
    // An earlier build's libOpticore.so, run on the C interface side beside
    // this build's (OVRA_BENCH_REFERENCE_LIBRARY), and the GenICam root it
    // finds its own descriptions in (OVRA_BENCH_REFERENCE_GENICAM_ROOT;
    // empty: this build's).
    std::string referenceLibrary;
    std::string referenceRoot;
};

static_assert(ovra::bench::kReceiveBufferBytes == ovra::CSocketImageEngine::StreamReceiveBufferBytes,
              "the bare loop and the engine ask for the same socket receive buffer");

// The engine's goals, at every camera count and both packet sizes: CPU per
// GB at most this many times the bare loop's, and no lost frame in any round
// of a configuration in which the bare loop lost none in any round. Where the
// bare loop itself lost frames the machine is at its limit, and which side
// lost in which round is chance; both sides' losses are printed there.
constexpr double kCpuGoal = 1.15;
// Each round's CPU per GB against the bare loop's of the same round: the
// bare loop's own figure moves by a fifth from one run to the next, and the
// table's ratio of medians moves with it.
constexpr double kPairedCpuGoal = 1.05;

struct SFigures
{
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
    uint64_t lostFrames = 0;
    double cpuSecondsPerGb = 0;
    uint64_t cameraFrames = 0;
    uint64_t socketDrops = 0; // datagrams the kernel dropped at full receive buffers
    uint64_t refused = 0;     // datagrams outside a frame being filled: no free buffer, or its leader lost
    uint64_t popFailures = 0;
    double consumerCpuSeconds = 0;   // of the checking consumers, over the window, check included
    double checkCpuSecondsPerGb = 0; // the frame checks' alone (not part of cpuSecondsPerGb)
    // The short capture's: from before the side made its frame buffers
    // until SOptions::shortSeconds later, less the checks.
    double shortCpuSecondsPerGb = 0;
    double faultsPerGb = 0;   // minor page faults of the side over the window
    uint64_t shortFaults = 0; // and over the short capture
    // The C interface's: CPU from its process's start to every camera
    // connected (loading the library, finding, connecting).
    double connectCpuSeconds = 0;
    // The short capture's CPU in threads that ended before its end, and its
    // CPU per GB counted from the process's start (the connect included),
    // as a harness that times a whole client process counts it.
    double shortEndedThreadSeconds = 0;
    double fromStartCpuSecondsPerGb = 0;
};

// The receiving sides, in the order the rounds take them.
// The C interface's sides each run in a process of their own: this build's
// library, and an earlier build's when one is named. The bare loop that asks
// for each datagram's sender and takes only its camera's does what a
// receiver must whose port others can reach, as the library does: the
// like-for-like reference beside the bare loop, the limit.
enum ESide { kBare, kEngine, kCapi, kPrevious, kBareSender, kSides };
constexpr const char* kSideNames[kSides] = {"bare loop", "engine", "C interface", "earlier build", "bare, sender"};

bool IsLibrary(int side)
{
    return side == kEngine || side == kCapi || side == kPrevious;
}

bool IsApplication(int side)
{
    return side == kCapi || side == kPrevious;
}

// Refused datagrams as a side counts them; "-" for the C interface, whose
// exports do not show the engine's count.
std::string RefusedText(int side, uint64_t refused)
{
    return IsApplication(side) ? "-" : std::to_string(refused);
}

// Whether the side takes part at all: the earlier build only when named.
bool Takes(const SOptions& o, int side)
{
    return side != kPrevious || !o.referenceLibrary.empty();
}

struct SLosses
{
    int lossyRounds = 0;
    uint64_t lostFrames = 0;
    uint64_t socketDrops = 0;
    uint64_t refused = 0;

    void Add(const SFigures& round)
    {
        if (round.lostFrames == 0)
            return;
        ++lossyRounds;
        lostFrames += round.lostFrames;
        socketDrops += round.socketDrops;
        refused += round.refused;
    }
};

struct SResult
{
    uint32_t packetSize = 0;
    int cameras = 0;
    double frameRate = 0;     // the cameras' frame rate; 0: as fast as their link goes
    SFigures figures[kSides]; // medians over the rounds
    int rounds = 0;
    // Per side, over every round: rounds with a lost frame, and the frames,
    // socket drops and refused datagrams of those rounds (why they lost).
    SLosses losses[kSides];
    int unmeasured[kSides] = {}; // rounds in which the side did not start
    // Per round in which both ran: this build's short capture CPU/GB over
    // the earlier build's, sorted (the rounds' spread beside the median).
    std::vector<double> earlierBuildRatios;
    // Per side, per round in which it and the bare loop ran: its CPU/GB over
    // the bare loop's of that round, sorted; and for the library's sides the
    // same over the sender-checking bare loop's.
    std::vector<double> bareRatios[kSides];
    std::vector<double> senderRatios[kSides];
};

// The simulated cameras' threads: those that exist once the cameras are
// open, but the main thread, and their GVSP senders, which start with each
// stream. They do the same work for every side and count for none.
class CCameraThreads
{
public:
    void Collect()
    {
        const int self = static_cast<int>(::gettid());
        for (const auto& [tid, cpu] : ovra::bench::ReadThreadCpu()) {
            if (tid != self)
                m_tids.insert(tid);
        }
    }
    bool Has(int tid, const std::string& name) const { return m_tids.count(tid) != 0 || name == "simcam-gvsp"; }

private:
    std::set<int> m_tids;
};

// What a side in this process has spent so far: the whole process's CPU and
// page faults (threads that ended included) less the cameras' threads'. No
// camera thread ends inside a measured span: the senders end with the
// streams, after the side's last reading.
SSideCpu ReadSideCpu(const CCameraThreads& cameras)
{
    double cameraSeconds = 0;
    uint64_t cameraFaults = 0;
    for (const auto& [tid, thread] : ovra::bench::ReadThreadCpu()) {
        if (cameras.Has(tid, thread.name)) {
            cameraSeconds += thread.seconds;
            cameraFaults += thread.minorFaults;
        }
    }
    SSideCpu side = ovra::bench::ReadProcessCpu();
    side.seconds -= cameraSeconds;
    side.minorFaults = side.minorFaults > cameraFaults ? side.minorFaults - cameraFaults : 0;
    return side;
}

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

constexpr uint64_t kFirstCameraMac = 0x02004F420000ull;

uint32_t Ip(int subnet, int host)
{
    return (10u << 24) | (212u << 16) | (uint32_t(subnet) << 8) | uint32_t(host);
}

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
    std::getline(table, line); // header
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

// A camera's sender starts on the thread that starts its stream.
void StartStreams(std::vector<std::unique_ptr<CSimCamera>>& cameras, const std::vector<uint16_t>& ports)
{
    const ovra::bench::CThisThreadOn onCameras(Processors().Cameras(), Processors().IsSplit());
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

// The cameras' payload size: one Mono8 frame. Both sides give their frame
// buffers this size before the streams start, as the library does at
// acquisition start, so that neither pays for its buffers' first use while
// it is measured.
uint32_t PayloadBytes(const SOptions& o)
{
    return o.width * o.height;
}

// Frame buffers per camera unless --frames gives the number: what the
// camera's link delivers in kConsumerSlack, at least kMinFrames (and
// kMinFrames on an unpaced link, whose rate is not known beforehand).
constexpr std::chrono::milliseconds kConsumerSlack{100};
constexpr uint32_t kMinFrames = 16;

uint32_t DefaultFramesPerCamera(const SOptions& o)
{
    const double framesPerSecond = o.linkGbps * 1e9 / 8 / PayloadBytes(o);
    const double inSlack = std::ceil(framesPerSecond * std::chrono::duration<double>(kConsumerSlack).count());
    return std::max(kMinFrames, static_cast<uint32_t>(std::min(inSlack, 4096.0)));
}

// CPU seconds of the checking consumers between two readings.
double ConsumerCpu(const std::map<int, ovra::bench::SThreadCpu>& before,
                   const std::map<int, ovra::bench::SThreadCpu>& after)
{
    return ovra::bench::CpuBetween(before, after,
                                   [](int, const std::string& name) { return name == "bench-consumer"; });
}

// The short capture: from just before a side makes its frame buffers (the
// bare loop its pools, the engine AllocateBuffers, the application on the C
// interface AcquisitionStart) until SOptions::shortSeconds later, so that
// the first writes of its buffers and its first frames count, as they do
// for an application that captures for a few seconds. The long window
// starts after a warm-up and shows what streaming costs once under way.
struct SShortStart
{
    SSideCpu cpu;
    std::chrono::steady_clock::time_point at;
};

std::chrono::steady_clock::time_point ShortEnd(const SOptions& o, const SShortStart& start)
{
    return start.at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(o.shortSeconds));
}

SShortStart BeginShort(const SSideCpu& cpu)
{
    return {cpu, std::chrono::steady_clock::now()};
}

// Sleeps through the long window from its start `t0`, calling takeShort at
// the short capture's end where that falls inside the window; true when it
// did (else the caller takes the short reading after the window).
template <typename TTakeShort>
bool SleepThroughWindow(const SOptions& o, const SShortStart& shortStart, std::chrono::steady_clock::time_point t0,
                        TTakeShort takeShort)
{
    const auto longEnd = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(o.seconds));
    const auto shortEnd = ShortEnd(o, shortStart);
    const bool inside = o.shortSeconds > 0 && shortEnd <= longEnd;
    if (inside) {
        std::this_thread::sleep_until(shortEnd);
        takeShort();
    }
    std::this_thread::sleep_until(longEnd);
    return inside || o.shortSeconds <= 0;
}

// A side's CPU figures per GB from what it spent over the window and over
// the short capture, and the bytes it received in each.
void SetCpuFigures(SFigures& r, const SSideCpu& window, double bytes, const SSideCpu& shortCapture, double shortBytes)
{
    const double gb = bytes / 1e9;
    r.cpuSecondsPerGb = gb > 0 ? window.ReceiveSeconds() / gb : 0;
    r.checkCpuSecondsPerGb = gb > 0 ? window.checkSeconds / gb : 0;
    r.faultsPerGb = gb > 0 ? double(window.minorFaults) / gb : 0;
    r.shortCpuSecondsPerGb = shortBytes > 0 ? shortCapture.ReceiveSeconds() / (shortBytes / 1e9) : 0;
    r.shortFaults = shortCapture.minorFaults;
    r.shortEndedThreadSeconds = shortCapture.endedThreadSeconds;
}

// The bare loop: one recvmmsg thread per camera, with its pool of frame
// buffers and its checking consumer.
SFigures MeasureBare(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras,
                     const CCameraThreads& cameraThreads, bool checkSender)
{
    const SShortStart shortStart = BeginShort(ReadSideCpu(cameraThreads));
    std::vector<std::unique_ptr<CBareReceiver>> receivers;
    std::vector<uint16_t> ports;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        auto check = std::make_shared<ovra::bench::CFrameCheck>();
        const auto isExact = [check](const ovra::bench::SBareFrame& frame) {
            ovra::test::SImageGeometry geometry;
            geometry.width = frame.width;
            geometry.height = frame.height;
            geometry.offsetX = frame.offsetX;
            geometry.offsetY = frame.offsetY;
            geometry.pixelFormat = frame.pixelFormat;
            return check->IsExact(geometry, frame.block, frame.bytes.data(), frame.size);
        };
        // The same receive buffer as the engine's sockets ask for.
        receivers.push_back(std::make_unique<CBareReceiver>(Ip(int(i), 1), o.frames, isExact,
                                                            ovra::CSocketImageEngine::StreamReceiveBufferBytes,
                                                            PayloadBytes(o), checkSender ? Ip(int(i), 2) : 0));
        if (!receivers.back()->Start())
            throw std::runtime_error("receiver did not start");
        ports.push_back(receivers.back()->Port());
    }
    StartStreams(cameras, ports);
    std::this_thread::sleep_for(500ms); // warm-up: sockets, caches, first frames
    std::vector<SReceiveCounters> before;
    for (auto& receiver : receivers)
        before.push_back(receiver->Snapshot());
    const SCameraWindow sentBefore = CameraTotals(cameras);
    const auto threadsBefore = ovra::bench::ReadThreadCpu();
    const SSideCpu cpuBefore = ReadSideCpu(cameraThreads);
    const uint64_t dropsBefore = UdpSocketDrops();
    SSideCpu shortCpu;
    double shortBytes = 0;
    const auto takeShort = [&] {
        shortCpu = ReadSideCpu(cameraThreads).Since(shortStart.cpu);
        for (auto& receiver : receivers)
            shortBytes += double(receiver->Snapshot().bytes);
    };
    const auto t0 = std::chrono::steady_clock::now();
    const bool shortTaken = SleepThroughWindow(o, shortStart, t0, takeShort);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const SSideCpu spent = ReadSideCpu(cameraThreads).Since(cpuBefore);

    SFigures r;
    r.consumerCpuSeconds = ConsumerCpu(threadsBefore, ovra::bench::ReadThreadCpu());
    r.socketDrops = DropsSince(dropsBefore);
    double bytes = 0, frames = 0;
    const SCameraWindow sentAfter = CameraTotals(cameras);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        const SReceiveCounters after = receivers[i]->Snapshot();
        frames += double(after.framesComplete - before[i].framesComplete);
        r.lostFrames += after.framesLost - before[i].framesLost;
        bytes += double(after.bytes - before[i].bytes);
        r.refused += after.refused - before[i].refused;
        r.cameraFrames += sentAfter.frames[i] - sentBefore.frames[i];
    }
    if (!shortTaken) {
        std::this_thread::sleep_until(ShortEnd(o, shortStart));
        takeShort();
    }
    StopStreams(cameras);
    receivers.clear();
    r.framesPerSecond = frames / elapsed;
    r.megabytesPerSecond = bytes / elapsed / 1e6;
    SetCpuFigures(r, spent, bytes, shortCpu, shortBytes);
    return r;
}

// Attempts at starting a library side before its round goes unmeasured: on
// a loaded machine a camera may miss the discovery's deadline.
constexpr int kStartAttempts = 3;

// A library side: the engine driven directly, whose port every camera
// streams to, or an application on the C interface, which starts the
// cameras' streams itself. Neither counts bytes; the bytes received are the
// frames it delivered (complete or not) times the bytes the cameras sent per
// frame in the window. Empty when the side did not start in kStartAttempts
// (each failure says why on stderr).
template <typename TReceiver, typename TStartStreams>
std::optional<SFigures> MeasureLibrary(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras,
                                       const CCameraThreads& cameraThreads, TReceiver& receiver,
                                       TStartStreams startStreams, const char* side)
{
    bool started = false;
    SShortStart shortStart;
    for (int attempt = 1; attempt <= kStartAttempts && !started; ++attempt) {
        started = receiver.Prepare();
        if (started) {
            shortStart = BeginShort(receiver.Sample().cpu);
            started = receiver.Acquire();
        }
        if (!started) {
            std::fprintf(stderr, "bench_gvsp: the %s side did not start (attempt %d of %d)%s\n", side, attempt,
                         kStartAttempts, attempt < kStartAttempts ? "; trying again" : "; this round goes unmeasured");
            receiver.Stop();
        }
    }
    if (!started)
        return std::nullopt;
    startStreams();
    std::this_thread::sleep_for(500ms);
    const SSideSample before = receiver.Sample();
    const SCameraWindow sentBefore = CameraTotals(cameras);
    const auto threadsBefore = ovra::bench::ReadThreadCpu();
    const uint64_t dropsBefore = UdpSocketDrops();
    SSideCpu shortCpu;
    double shortFrames = 0;
    const auto takeShort = [&] {
        const SSideSample now = receiver.Sample();
        shortCpu = now.cpu.Since(shortStart.cpu);
        shortFrames = double(now.counters.framesComplete + now.counters.framesLost);
    };
    const auto t0 = std::chrono::steady_clock::now();
    const bool shortTaken = SleepThroughWindow(o, shortStart, t0, takeShort);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const SSideSample after = receiver.Sample();
    const SSideCpu spent = after.cpu.Since(before.cpu);
    const SCameraWindow sentAfter = CameraTotals(cameras);
    if (!shortTaken) {
        std::this_thread::sleep_until(ShortEnd(o, shortStart));
        takeShort();
    }

    SFigures r;
    r.consumerCpuSeconds = ConsumerCpu(threadsBefore, ovra::bench::ReadThreadCpu());
    r.socketDrops = DropsSince(dropsBefore);
    double sentBytes = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        r.cameraFrames += sentAfter.frames[i] - sentBefore.frames[i];
        sentBytes += double(sentAfter.bytes[i] - sentBefore.bytes[i]);
    }
    const double complete = double(after.counters.framesComplete - before.counters.framesComplete);
    r.lostFrames = after.counters.framesLost - before.counters.framesLost;
    r.refused = after.counters.engineDrops - before.counters.engineDrops;
    r.popFailures = after.counters.popFailures - before.counters.popFailures;
    const double bytesPerFrame = r.cameraFrames > 0 ? sentBytes / double(r.cameraFrames) : 0;
    const double bytes = (complete + double(r.lostFrames)) * bytesPerFrame;
    r.connectCpuSeconds = receiver.ConnectCpu().ReceiveSeconds();
    receiver.Stop();
    StopStreams(cameras);

    r.framesPerSecond = complete / elapsed;
    r.megabytesPerSecond = std::min(bytes, sentBytes) / elapsed / 1e6;
    const double shortBytes = shortFrames * bytesPerFrame;
    SetCpuFigures(r, spent, bytes, shortCpu, shortBytes);
    r.fromStartCpuSecondsPerGb = shortBytes > 0 ? (r.connectCpuSeconds + shortCpu.ReceiveSeconds()) / (shortBytes / 1e9)
                                                : 0;
    return r;
}

std::vector<uint32_t> CameraIps(std::size_t count)
{
    std::vector<uint32_t> ips;
    for (std::size_t i = 0; i < count; ++i)
        ips.push_back(Ip(int(i), 2));
    return ips;
}

// The engine in this process, sampled as the C interface's child is.
struct SEngineSide
{
    CEngineReceiver& engine;
    const CCameraThreads& cameraThreads;

    bool Prepare() { return engine.Prepare(); }
    bool Acquire() { return engine.Acquire(); }
    void Stop() { engine.Stop(); }
    SSideSample Sample() { return {engine.Snapshot(), ReadSideCpu(cameraThreads)}; }
    SSideCpu ConnectCpu() const { return {}; }
};

std::optional<SFigures> MeasureEngine(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras,
                                      const CCameraThreads& cameraThreads)
{
    CEngineReceiver engine(Ip(0, 1), CameraIps(cameras.size()), o.frames, PayloadBytes(o));
    SEngineSide side{engine, cameraThreads};
    return MeasureLibrary(
        o, cameras, cameraThreads, side,
        [&] { StartStreams(cameras, std::vector<uint16_t>(cameras.size(), engine.Port())); }, kSideNames[kEngine]);
}

// Connect leaves the packet size the camera and the link agree on; the
// benchmark's packet size is set again, so that every side gets the same
// packets. `side`: this build's library or the earlier one.
std::optional<SFigures> MeasureCapi(const SOptions& o, std::vector<std::unique_ptr<CSimCamera>>& cameras,
                                    const CCameraThreads& cameraThreads, uint32_t packetSize, int side)
{
    if (side == kPrevious && o.referenceLibrary.empty())
        return std::nullopt;
    ovra::bench::CCapiChild application(side == kPrevious ? o.referenceLibrary : OVRA_BENCH_LIBRARY,
                                        side == kPrevious ? o.referenceRoot : std::string(), CameraIps(cameras.size()),
                                        o.frames);
    return MeasureLibrary(
        o, cameras, cameraThreads, application,
        [&] {
            for (auto& camera : cameras)
                camera->SetRegister(0x0D04, 0x40000000u | packetSize);
        },
        kSideNames[side]);
}

template <typename T>
T MedianOf(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

// Each figure's median over the rounds.
SFigures MedianFigures(const std::vector<SFigures>& rounds)
{
    const auto median = [&rounds](auto field) {
        std::vector<std::decay_t<decltype(rounds.front().*field)>> values;
        for (const SFigures& f : rounds)
            values.push_back(f.*field);
        return MedianOf(values);
    };
    SFigures m;
    m.framesPerSecond = median(&SFigures::framesPerSecond);
    m.megabytesPerSecond = median(&SFigures::megabytesPerSecond);
    m.lostFrames = median(&SFigures::lostFrames);
    m.cpuSecondsPerGb = median(&SFigures::cpuSecondsPerGb);
    m.cameraFrames = median(&SFigures::cameraFrames);
    m.socketDrops = median(&SFigures::socketDrops);
    m.refused = median(&SFigures::refused);
    m.popFailures = median(&SFigures::popFailures);
    m.checkCpuSecondsPerGb = median(&SFigures::checkCpuSecondsPerGb);
    m.shortCpuSecondsPerGb = median(&SFigures::shortCpuSecondsPerGb);
    m.faultsPerGb = median(&SFigures::faultsPerGb);
    m.shortFaults = median(&SFigures::shortFaults);
    m.connectCpuSeconds = median(&SFigures::connectCpuSeconds);
    m.shortEndedThreadSeconds = median(&SFigures::shortEndedThreadSeconds);
    m.fromStartCpuSecondsPerGb = median(&SFigures::fromStartCpuSecondsPerGb);
    return m;
}

// Where a result was measured, for the summaries.
std::string Where(const SResult& r)
{
    char text[96];
    if (r.frameRate > 0)
        std::snprintf(text, sizeof text, "%u-byte packets, %d cameras at %.0f frames/s", r.packetSize, r.cameras,
                      r.frameRate);
    else
        std::snprintf(text, sizeof text, "%u-byte packets, %d cameras at the link's rate", r.packetSize, r.cameras);
    return text;
}

// The table's first column: the packet size, and "@rate" below the link's rate.
std::string PacketColumn(const SResult& r)
{
    return std::to_string(r.packetSize) + (r.frameRate > 0 ? "@" + std::to_string(int(r.frameRate + 0.5)) : "");
}

SResult RunOne(const SOptions& o, uint32_t packetSize, int cameraCount, double frameRate)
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
    {
        // The cameras' threads start here, and their senders from them.
        const ovra::bench::CThisThreadOn onCameras(Processors().Cameras(), Processors().IsSplit());
        for (int i = 0; i < cameraCount; ++i) {
            SSimCameraConfig config;
            config.emulatedMtu = static_cast<uint32_t>(mtu);
            config.stream.width = o.width;
            config.stream.height = o.height;
            config.stream.linkBitsPerSecond = static_cast<uint64_t>(o.linkGbps * 1e9);
            config.serial = "BENCH" + std::to_string(i);
            // A MAC of its own (locally administered): the library knows a
            // camera by its MAC, and cameras sharing one would be one device to
            // an application on the C interface.
            config.mac = kFirstCameraMac + static_cast<uint64_t>(i);
            cameras.push_back(std::make_unique<CSimCamera>(config));
            CSimCamera& camera = *cameras.back();
            network.CallInPeer(peers[i], [&] {
                if (!camera.Open(IpText(Ip(i, 2))))
                    throw std::runtime_error(camera.LastError());
            });
            camera.SetRegister(0x0D18, Ip(i, 1));
            camera.SetRegister(0x0D04, 0x40000000u | packetSize);
            camera.SetStreamFrameRate(frameRate);
        }
    }

    CCameraThreads cameraThreads;
    cameraThreads.Collect();

    // Rounds that take the sides in turn, each one first in its turn, so
    // that a change of the machine's load falls on all of them.
    std::vector<SFigures> figures[kSides];
    SResult r;
    for (int round = 0; round < o.rounds; ++round) {
        std::optional<SFigures> measured[kSides];
        for (int step = 0; step < kSides; ++step) {
            const int side = (round + step) % kSides;
            if (side == kBare || side == kBareSender)
                measured[side] = MeasureBare(o, cameras, cameraThreads, side == kBareSender);
            else if (side == kEngine)
                measured[side] = MeasureEngine(o, cameras, cameraThreads);
            else
                measured[side] = MeasureCapi(o, cameras, cameraThreads, packetSize, side);
        }
        if (o.eachRound)
            std::printf("    round %d:", round);
        for (int side = 0; side < kSides; ++side) {
            if (!Takes(o, side))
                continue;
            if (!measured[side]) {
                ++r.unmeasured[side];
                if (o.eachRound)
                    std::printf("%s %s unmeasured", side == 0 ? "" : " |", kSideNames[side]);
                continue;
            }
            const SFigures& f = *measured[side];
            figures[side].push_back(f);
            r.losses[side].Add(f);
            if (o.eachRound)
                std::printf("%s %s lost %llu sdrop %llu refused %s consumer CPU %.2f s (check %.2f s/GB)",
                            side == 0 ? "" : " |", kSideNames[side], (unsigned long long)f.lostFrames,
                            (unsigned long long)f.socketDrops, RefusedText(side, f.refused).c_str(),
                            f.consumerCpuSeconds, f.checkCpuSecondsPerGb);
        }
        if (o.eachRound)
            std::printf("\n");
        for (int side = kEngine; side < kSides; ++side) {
            if (measured[side] && measured[kBare] && measured[kBare]->cpuSecondsPerGb > 0)
                r.bareRatios[side].push_back(measured[side]->cpuSecondsPerGb / measured[kBare]->cpuSecondsPerGb);
            if (IsLibrary(side) && measured[side] && measured[kBareSender] &&
                measured[kBareSender]->cpuSecondsPerGb > 0)
                r.senderRatios[side].push_back(measured[side]->cpuSecondsPerGb /
                                               measured[kBareSender]->cpuSecondsPerGb);
        }
        if (measured[kCapi] && measured[kPrevious] && measured[kPrevious]->shortCpuSecondsPerGb > 0)
            r.earlierBuildRatios.push_back(measured[kCapi]->shortCpuSecondsPerGb /
                                           measured[kPrevious]->shortCpuSecondsPerGb);
    }
    std::sort(r.earlierBuildRatios.begin(), r.earlierBuildRatios.end());
    for (std::vector<double>& ratios : r.bareRatios)
        std::sort(ratios.begin(), ratios.end());
    for (std::vector<double>& ratios : r.senderRatios)
        std::sort(ratios.begin(), ratios.end());
    r.rounds = o.rounds;
    cameras.clear();
    r.packetSize = packetSize;
    r.cameras = cameraCount;
    r.frameRate = frameRate;
    for (int side = 0; side < kSides; ++side)
        r.figures[side] = MedianFigures(figures[side]);
    return r;
}

double CpuRatio(const SResult& r, int side)
{
    const double bare = r.figures[kBare].cpuSecondsPerGb;
    return bare > 0 ? r.figures[side].cpuSecondsPerGb / bare : 0;
}

double ShortCpuRatio(const SResult& r, int side)
{
    const double bare = r.figures[kBare].shortCpuSecondsPerGb;
    return bare > 0 ? r.figures[side].shortCpuSecondsPerGb / bare : 0;
}

bool Measured(const SResult& r, int side)
{
    return r.unmeasured[side] < r.rounds;
}

// At parity the median of a few rounds falls on either side of 1 from run to
// run; a verdict that then flipped between "met" and "MISSED" would say
// nothing. A median above the goal whose rounds lie on both sides of it is
// called what it is (`noisy`).
const char* RoundsVerdict(double ratio, const std::vector<double>& sortedRounds, double goal, const char* noisy)
{
    if (ratio <= goal)
        return "met";
    if (!sortedRounds.empty() && sortedRounds.front() <= goal)
        return noisy;
    return "MISSED";
}

const char* EarlierBuildVerdict(double ratio, const std::vector<double>& sortedRounds)
{
    return RoundsVerdict(ratio, sortedRounds, 1.0, "NOISY (parity: its rounds lie on both sides of 1)");
}

// This build's C interface against the earlier build's, like for like (both
// an application in a process of its own, on the same cameras in the same
// rounds): CPU per GB of the short capture and of the window, per
// configuration, and the verdict on the short capture's worst ratio.
void PrintEarlierBuildGoal(const SOptions& o, const std::vector<SResult>& results)
{
    if (!Takes(o, kPrevious))
        return;
    const SResult* worst = nullptr;
    double worstRatio = 0;
    double logSum = 0; // of the short captures' ratios, for their geometric mean
    int compared = 0;
    for (const SResult& r : results) {
        if (!Measured(r, kCapi) || !Measured(r, kPrevious) || r.earlierBuildRatios.empty())
            continue;
        const SFigures& ours = r.figures[kCapi];
        const SFigures& earlier = r.figures[kPrevious];
        const double shortRatio = earlier.shortCpuSecondsPerGb > 0
                                      ? ours.shortCpuSecondsPerGb / earlier.shortCpuSecondsPerGb
                                      : 0;
        const double longRatio = earlier.cpuSecondsPerGb > 0 ? ours.cpuSecondsPerGb / earlier.cpuSecondsPerGb : 0;
        std::printf("C interface vs the earlier build at %s: %.1f s capture %.3f vs %.3f "
                    "s/GB (%.2f x; page faults %llu vs %llu), window %.3f vs %.3f s/GB (%.2f x)\n",
                    Where(r).c_str(), o.shortSeconds, ours.shortCpuSecondsPerGb, earlier.shortCpuSecondsPerGb,
                    shortRatio, (unsigned long long)ours.shortFaults, (unsigned long long)earlier.shortFaults,
                    ours.cpuSecondsPerGb, earlier.cpuSecondsPerGb, longRatio);
        if (worst == nullptr || shortRatio > worstRatio) {
            worst = &r;
            worstRatio = shortRatio;
        }
        if (shortRatio > 0) {
            logSum += std::log(shortRatio);
            ++compared;
        }
    }
    std::printf("goal C interface CPU/GB of a %.1f s capture <= the earlier build's (%s): ", o.shortSeconds,
                o.referenceLibrary.c_str());
    if (worst == nullptr)
        std::printf("never measured\n");
    else
        std::printf("worst %.2f (%s; its rounds %.2f to %.2f) -> %s\n", worstRatio, Where(*worst).c_str(),
                    worst->earlierBuildRatios.front(), worst->earlierBuildRatios.back(),
                    EarlierBuildVerdict(worstRatio, worst->earlierBuildRatios));
    if (compared > 0) {
        const double mean = std::exp(logSum / compared);
        std::printf("goal C interface CPU/GB of a %.1f s capture <= the earlier build's over all %d configurations "
                    "(geometric mean of the ratios): %.2f -> %s\n",
                    o.shortSeconds, compared, mean, mean <= 1.0 ? "met" : "MISSED");
    }
}

// The verdict, for the engine and for the application on the C interface:
// CPU per GB against the bare loop's, with the configuration where the side
// fared worst; lost frames in the configurations where the bare loop lost
// none, and both sides' losses where the bare loop lost frames too.
// The short capture's verdict per library side: its CPU per GB against the
// bare loop's short capture, where the fastest configuration is the worst.
void PrintShortGoals(const SOptions& o, const std::vector<SResult>& results)
{
    if (o.shortSeconds <= 0)
        return;
    for (int side = kEngine; side < kSides; ++side) {
        if (!IsLibrary(side) || !Takes(o, side))
            continue;
        double worstRatio = 0;
        const SResult* worst = nullptr;
        for (const SResult& r : results) {
            const double ratio = ShortCpuRatio(r, side);
            if (Measured(r, side) && (worst == nullptr || ratio > worstRatio)) {
                worstRatio = ratio;
                worst = &r;
            }
        }
        std::printf("goal %s CPU/GB of a %.1f s capture from its start <= %.2f x the bare loop's: ", kSideNames[side],
                    o.shortSeconds, kCpuGoal);
        if (worst == nullptr) {
            std::printf("never measured\n");
            continue;
        }
        std::printf("worst %.2f (%s) -> %s\n", worstRatio, Where(*worst).c_str(),
                    worstRatio <= kCpuGoal ? "met" : "MISSED");
    }
}

// Each round's CPU per GB over a reference's of the same round, per side and
// configuration: the median of the rounds and their spread. Returns the
// configuration with the highest median (null when the side never ran with
// the reference).
const SResult* PrintRoundRatios(int side, const std::vector<SResult>& results,
                                std::vector<double> (SResult::*ratiosOf)[kSides], const char* reference)
{
    const SResult* worst = nullptr;
    double worstRatio = 0;
    for (const SResult& r : results) {
        const std::vector<double>& rounds = (r.*ratiosOf)[side];
        if (rounds.empty())
            continue;
        const double median = MedianOf(rounds);
        std::printf("%s CPU/GB over %s of the same round at %s: median %.2f (rounds %.2f to %.2f)\n", kSideNames[side],
                    reference, Where(r).c_str(), median, rounds.front(), rounds.back());
        if (worst == nullptr || median > worstRatio) {
            worst = &r;
            worstRatio = median;
        }
    }
    return worst;
}

// Per library side, each round's CPU per GB over the bare loop's of the
// same round: the median of the rounds per configuration, and the verdict
// on the worst one (NOISY where its rounds lie on both sides of the goal).
// Beside it, the same over the sender-checking bare loop's, the work the
// library must do as well (no goal of its own), and what the sender's check
// costs the bare loop.
void PrintPairedGoals(const SOptions& o, const std::vector<SResult>& results)
{
    PrintRoundRatios(kBareSender, results, &SResult::bareRatios, "the bare loop's");
    for (int side = kEngine; side < kSides; ++side) {
        if (!IsLibrary(side) || !Takes(o, side))
            continue;
        PrintRoundRatios(side, results, &SResult::senderRatios, "the sender-checking bare loop's");
        const SResult* worst = PrintRoundRatios(side, results, &SResult::bareRatios, "the bare loop's");
        std::printf("goal %s CPU/GB <= %.2f x the bare loop's of the same round (median of the rounds) at every "
                    "configuration: ",
                    kSideNames[side], kPairedCpuGoal);
        if (worst == nullptr) {
            std::printf("never measured\n");
            continue;
        }
        const std::vector<double>& rounds = worst->bareRatios[side];
        const double worstRatio = MedianOf(rounds);
        const char* verdict = RoundsVerdict(worstRatio, rounds, kPairedCpuGoal,
                                            "NOISY (its rounds lie on both sides of the goal)");
        std::printf("worst %.2f (%s; its rounds %.2f to %.2f) -> %s\n", worstRatio, Where(*worst).c_str(),
                    rounds.front(), rounds.back(), verdict);
    }
}

void PrintGoals(const SOptions& o, const std::vector<SResult>& results)
{
    using ull = unsigned long long;
    const auto print = [](int side, const SLosses& l, int rounds) {
        std::printf("%s lost %llu frames in %d of %d rounds (%llu socket drops, %s datagrams refused)",
                    kSideNames[side], ull(l.lostFrames), l.lossyRounds, rounds, ull(l.socketDrops),
                    RefusedText(side, l.refused).c_str());
    };
    for (int side = kEngine; side < kSides; ++side) {
        if (!IsLibrary(side) || !Takes(o, side))
            continue;
        double worstRatio = 0;
        const SResult* worst = nullptr;
        int bareLossless = 0;
        int sideToo = 0;
        int unmeasured = 0;
        for (const SResult& r : results) {
            if (!Measured(r, side)) {
                ++unmeasured;
                continue;
            }
            const double ratio = CpuRatio(r, side);
            if (worst == nullptr || ratio > worstRatio) {
                worstRatio = ratio;
                worst = &r;
            }
            if (r.losses[kBare].lossyRounds == 0) {
                ++bareLossless;
                sideToo += r.losses[side].lossyRounds == 0 ? 1 : 0;
            }
        }
        std::printf("goal %s CPU/GB <= %.2f x bare at every camera count and packet size: worst %.2f", kSideNames[side],
                    kCpuGoal, worstRatio);
        if (worst != nullptr)
            std::printf(" (%s)", Where(*worst).c_str());
        std::printf(" -> %s", worstRatio <= kCpuGoal ? "met" : "MISSED");
        if (unmeasured > 0)
            std::printf(" (%d configuration(s) unmeasured: the side never started)", unmeasured);
        std::printf("\n");
        std::printf("goal %s lossless wherever the bare loop is: at %d of the %d configurations where the bare loop "
                    "lost no frame in any round -> %s\n",
                    kSideNames[side], sideToo, bareLossless, sideToo == bareLossless ? "met" : "MISSED");
        for (const SResult& r : results) {
            if (r.losses[kBare].lossyRounds == 0 && r.losses[side].lossyRounds == 0)
                continue;
            if (r.losses[kBare].lossyRounds == 0) {
                std::printf("  missed at %s: ", Where(r).c_str());
            } else {
                std::printf("  at the machine's limit at %s: ", Where(r).c_str());
                print(kBare, r.losses[kBare], r.rounds);
                std::printf("; ");
            }
            print(side, r.losses[side], r.rounds);
            std::printf("\n");
        }
    }
}

// "1,2,4" into its numbers; false when any is not a positive number.
bool ParseCounts(const std::string& text, std::vector<int>& counts)
{
    counts.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const int value = std::atoi(text.substr(at, comma - at).c_str());
        if (value <= 0 || value > 64)
            return false;
        counts.push_back(value);
        at = comma + 1;
    }
    return !counts.empty();
}

// "0,30,60": frame rates from 0 (the link's rate) to 1000 frames/s.
bool ParseRates(const char* text, std::vector<double>& rates)
{
    rates.clear();
    for (const char* at = text; *at != '\0';) {
        char* end = nullptr;
        const double rate = std::strtod(at, &end);
        if (end == at || !(rate >= 0 && rate <= 1000) || (*end != ',' && *end != '\0'))
            return false;
        rates.push_back(rate);
        at = *end == ',' ? end + 1 : end;
    }
    return !rates.empty();
}

bool ParseOptions(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (key == "--seconds")
            o.seconds = value;
        else if (key == "--short-seconds")
            o.shortSeconds = value;
        else if (key == "--link-gbps")
            o.linkGbps = value;
        else if (key == "--width")
            o.width = static_cast<uint32_t>(value);
        else if (key == "--height")
            o.height = static_cast<uint32_t>(value);
        else if (key == "--rounds")
            o.rounds = static_cast<int>(value);
        else if (key == "--each-round")
            o.eachRound = value != 0;
        else if (key == "--frames") {
            if (value < 0 || value > 4096)
                return false;
            o.frames = static_cast<uint32_t>(value);
        } else if (key == "--cameras") {
            if (!ParseCounts(argv[i + 1], o.cameraCounts))
                return false;
        } else if (key == "--fps") {
            if (!ParseRates(argv[i + 1], o.frameRates))
                return false;
        } else
            return false;
    }
    if (o.shortSeconds != 0 && o.shortSeconds < 1)
        return false;
    if ((argc % 2) == 0 || o.seconds <= 0 || o.width == 0 || o.height == 0 || o.rounds <= 0 || o.linkGbps < 0)
        return false;
    if (o.frames == 0)
        o.frames = DefaultFramesPerCamera(o);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--capi-child") == 0)
        return ovra::bench::RunCapiChild(argc - 2, argv + 2);
    // Large blocks always come fresh from the system, as in a process that
    // has just started: glibc would otherwise raise its threshold after the
    // first round freed its pools, and later rounds would reuse pages
    // already written.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    SOptions o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_gvsp [--seconds S] [--short-seconds S (>= 1, 0: none; default 4)] "
                             "[--link-gbps G (0: unpaced)] [--width W] [--height H] "
                             "[--rounds R] [--frames N per camera (default: 100 ms of the link, at least 16)] "
                             "[--cameras 1,2,4,8,16] [--fps 0,30 (0: the link's rate)] [--each-round 1]\n");
        return 2;
    }
    if (const char* library = std::getenv("OVRA_BENCH_REFERENCE_LIBRARY"))
        o.referenceLibrary = library;
    if (const char* root = std::getenv("OVRA_BENCH_REFERENCE_GENICAM_ROOT"))
        o.referenceRoot = root;
    if (const int status = ovra::bench::EnterBenchNamespaces("bench_gvsp"); status >= 0)
        return status;
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    // Every thread and process main starts from here on is a side's, unless
    // it starts a camera's.
    const ovra::bench::CThisThreadOn onSides(Processors().Clients(), Processors().IsSplit());
    std::printf("GVSP streaming, %ux%u Mono8 (%.2f MB/frame), camera link %s, %.1f s per side and round, %d rounds\n",
                o.width, o.height, o.width * o.height / 1e6,
                o.linkGbps > 0 ? (std::to_string(o.linkGbps) + " Gbit/s").c_str() : "unpaced", o.seconds, o.rounds);
    std::printf("every side: a socket and a receiving thread per camera, %d MiB forced socket receive buffers, %u "
                "frame buffers and one checking consumer per camera (waiting for the next frame by the side's own "
                "means); %s; load average at start %s\n",
                ovra::CSocketImageEngine::StreamReceiveBufferBytes >> 20, o.frames, Processors().Describe().c_str(),
                ovra::bench::LoadAverage().c_str());
    std::printf("medians over the rounds; CPU: the whole process less the simulated cameras' threads and less the "
                "frame checks, whose CPU is shown apart (check s/GB); CPU s/GB over %.1f s after a 0.5 s warm-up, "
                "short s/GB over the first %.1f s from the side's start (its buffers made and first written)\n",
                o.seconds, o.shortSeconds);
    std::printf("%-7s %-4s %-13s | %9s %8s %5s %6s %6s %6s %9s %8s %9s %10s %10s %9s %7s %8s | %s\n", "pkt@fps", "cams",
                "side", "frames/s", "MB/s", "lost", "sent", "sdrop", "refus", "CPU s/GB", "CPU/bare", "check s/GB",
                "short s/GB", "short/bare", "faults/GB", "s.flts", "conn. ms", "rounds with a lost frame");
    std::vector<SResult> results;
    try {
        for (uint32_t packetSize : {1500u, 9000u}) {
            for (double frameRate : o.frameRates) {
                for (int cameras : o.cameraCounts) {
                    const SResult r = RunOne(o, packetSize, cameras, frameRate);
                    results.push_back(r);
                    using ull = unsigned long long;
                    for (int side = 0; side < kSides; ++side) {
                        if (!Takes(o, side))
                            continue;
                        const SFigures& f = r.figures[side];
                        std::printf(
                            "%-7s %-4s %-13s | %9.1f %8.1f %5llu %6llu %6llu %6s %9.3f %8.2f %9.3f %10.3f %10.2f "
                            "%9.0f %7llu %8.1f | %d of %d",
                            side == 0 ? PacketColumn(r).c_str() : "",
                            side == 0 ? std::to_string(r.cameras).c_str() : "", kSideNames[side], f.framesPerSecond,
                            f.megabytesPerSecond, ull(f.lostFrames), ull(f.cameraFrames), ull(f.socketDrops),
                            RefusedText(side, f.refused).c_str(), f.cpuSecondsPerGb, CpuRatio(r, side),
                            f.checkCpuSecondsPerGb, f.shortCpuSecondsPerGb, ShortCpuRatio(r, side), f.faultsPerGb,
                            ull(f.shortFaults), f.connectCpuSeconds * 1e3, r.losses[side].lossyRounds,
                            r.rounds - r.unmeasured[side]);
                        if (r.unmeasured[side] > 0)
                            std::printf(" (%d round(s) unmeasured: the side did not start)", r.unmeasured[side]);
                        std::printf("\n");
                        if (IsApplication(side) && Measured(r, side))
                            std::printf("%-7s %-4s   %s: %.1f ms of the short capture's CPU in threads that had ended; "
                                        "counted from its process's start %.3f s/GB (%.2f x the bare loop's short)\n",
                                        "", "", kSideNames[side], f.shortEndedThreadSeconds * 1e3,
                                        f.fromStartCpuSecondsPerGb,
                                        r.figures[kBare].shortCpuSecondsPerGb > 0
                                            ? f.fromStartCpuSecondsPerGb / r.figures[kBare].shortCpuSecondsPerGb
                                            : 0.0);
                        if (f.popFailures != 0)
                            std::printf("%-7s %-4s   %s would not take back %llu images\n", "", "", kSideNames[side],
                                        ull(f.popFailures));
                    }
                    std::fflush(stdout);
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gvsp: %s\n", e.what());
        return 1;
    }
    std::printf("load average at end %s\n", ovra::bench::LoadAverage().c_str());
    PrintGoals(o, results);
    PrintPairedGoals(o, results);
    PrintShortGoals(o, results);
    PrintEarlierBuildGoal(o, results);
    return 0;
}
