// bench_first_frame: how long a camera application takes from its process
// start to its first complete image: ours on the shared library's C
// interface, aravis's on its C library, each run as a fresh process of this
// same program that loads its library with dlopen (so both pay the same
// program start), finds and connects the camera at its address, starts the
// acquisition with the library's usual buffers (ten each) and waits for the
// first image. The time runs from just before the fork to the child's first
// image (the monotonic clock is the same in both processes). Each child also
// times its AcquisitionStart call and the wait from that call to its first
// image: here the camera lives in another process than either client, as a
// real camera would. The clients take turns, round by round; the table
// gives min / median / max, the ratio of the medians, the verdict (at most
// aravis's and, when OVRA_BENCH_REFERENCE_LIBRARY names its libOpticore.so,
// the previous release's: bench/build-reference.sh builds it), the
// library and the camera of each row (every client meets the one simulated
// camera of this tree that this program opened), the
// processors the machine really gave and the load; on a machine that gave
// much less than it allowed, the verdict is labelled a loaded run's.
//
// The run happens in a network namespace this program creates (root
// needed); the simulated camera lives in a peer namespace behind a veth
// pair, once unpaced and once paced to a 1 Gbit/s link.
//
// The start call differs between the clients by some microseconds, within
// what a wake-up or a cold cache scatters; a last table counts, once per
// client under callgrind, the instructions each start call runs and the
// code it touches (distinct instructions and 64-byte lines: what a cold call
// pays for in the processor's caches), which the machine's load moves not.
//
// Usage: bench_first_frame [rounds, default 21: the start call and the first
//        image after it differ by tenths of a millisecond between the clients]
//        bench_first_frame ours|aravis CAMERA_IP: one client (the children)
#include "NetnsFixture.h"
#include "PrivateNamespaces.h"
#include "SimCamera.h"

#include "LoadAverage.h"
#include "ProcessorsGiven.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OVRA_HAVE_CALLGRIND 1
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kHostCidr = "10.79.12.1/24";
constexpr const char* kCameraText = "10.79.12.2";
constexpr const char* kAravis = "libaravis-0.8.so.0";
constexpr int kBuffers = 10;
constexpr double kFirstImageSeconds = 2.0;

double Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename T>
T Symbol(void* library, const char* name)
{
    void* symbol = library != nullptr ? ::dlsym(library, name) : nullptr;
    if (symbol == nullptr) {
        std::fprintf(stderr, "bench_first_frame: %s not found\n", name);
        std::exit(2);
    }
    return reinterpret_cast<T>(symbol);
}

// What a child prints: when its first image was in hand, when its start
// call began and when that call returned (monotonic clock, seconds).
void PrintMarks(double image, double startCall, double started)
{
    std::printf("%.9f %.9f %.9f\n", image, startCall, started);
}

// The application on the C interface. 0 and its marks on stdout, else a
// non-zero exit.
int OursClient(const char* cameraText, const char* libraryPath = OVRA_BENCH_LIBRARY)
{
    void* library = ::dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "bench_first_frame: %s\n", ::dlerror());
        return 2;
    }
    const auto init = Symbol<void (*)()>(library, "ovra_InitCameraAPI");
    const auto exitApi = Symbol<void (*)()>(library, "ovra_ExitCameraAPI");
    const auto api = Symbol<void* (*)()>(library, "ovra_GetCameraAPI");
    const auto find = Symbol<bool (*)(void*, uint32_t, double)>(library, "ovra_ICameraAPI_FindGevDevice");
    const auto byIp = Symbol<void (*)(void*, uint32_t, void***, uint32_t*)>(library, "ovra_ICameraAPI_GetDeviceByIp");
    const auto connect = Symbol<bool (*)(void*)>(library, "ovra_IDevice_Connect");
    const auto disconnect = Symbol<bool (*)(void*)>(library, "ovra_IDevice_Disconnect");
    const auto setFrames = Symbol<bool (*)(void*, uint32_t)>(library, "ovra_IDevice_SetImageBufferFrameCount");
    const auto command = Symbol<bool (*)(void*, const char*)>(library, "ovra_IDevice_CommandNodeExecute");
    const auto wait = Symbol<bool (*)(void*, double)>(library, "ovra_IDevice_WaitForImage");
    const auto take = Symbol<bool (*)(void*, void**)>(library, "ovra_IDevice_GetImageInfo");
    const auto give = Symbol<bool (*)(void*, void*)>(library, "ovra_IDevice_PopImage");

    in_addr address{};
    ::inet_pton(AF_INET, cameraText, &address);
    const uint32_t ip = ntohl(address.s_addr);
    init();
    void** list = nullptr;
    uint32_t count = 0;
    if (!find(api(), ip, 1.0) || (byIp(api(), ip, &list, &count), count != 1)) {
        std::fprintf(stderr, "bench_first_frame: ours: no camera answered at %s\n", cameraText);
        return 3;
    }
    void* device = list[0];
    setFrames(device, kBuffers);
    if (!connect(device)) {
        std::fprintf(stderr, "bench_first_frame: ours: connect failed\n");
        return 3;
    }
    const double startCall = Now();
    CALLGRIND_TOGGLE_COLLECT;
    const bool started = command(device, "AcquisitionStart");
    CALLGRIND_TOGGLE_COLLECT;
    const double startReturned = Now();
    if (!started) {
        std::fprintf(stderr, "bench_first_frame: ours: connect or AcquisitionStart failed\n");
        return 3;
    }
    void* image = nullptr;
    const bool arrived = wait(device, kFirstImageSeconds) && take(device, &image) && image != nullptr;
    const double at = Now();
    if (arrived)
        give(device, image);
    command(device, "AcquisitionStop");
    disconnect(device);
    exitApi();
    if (!arrived) {
        std::fprintf(stderr, "bench_first_frame: ours: no image\n");
        return 3;
    }
    PrintMarks(at, startCall, startReturned);
    return 0;
}

// aravis's C library through its documented entry points (GObject handles).
int AravisClient(const char* cameraText)
{
    void* library = ::dlopen(kAravis, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "bench_first_frame: %s\n", ::dlerror());
        return 2;
    }
    void* gobject = ::dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    const auto cameraNew = Symbol<void* (*)(const char*, void**)>(library, "arv_camera_new");
    const auto createStream = Symbol<void* (*)(void*, void*, void*, void**)>(library, "arv_camera_create_stream");
    const auto payload = Symbol<unsigned (*)(void*, void**)>(library, "arv_camera_get_payload");
    const auto bufferNew = Symbol<void* (*)(size_t)>(library, "arv_buffer_new_allocate");
    const auto push = Symbol<void (*)(void*, void*)>(library, "arv_stream_push_buffer");
    const auto start = Symbol<void (*)(void*, void**)>(library, "arv_camera_start_acquisition");
    const auto stop = Symbol<void (*)(void*, void**)>(library, "arv_camera_stop_acquisition");
    const auto pop = Symbol<void* (*)(void*, uint64_t)>(library, "arv_stream_timeout_pop_buffer");
    const auto status = Symbol<int (*)(void*)>(library, "arv_buffer_get_status");
    const auto unref = Symbol<void (*)(void*)>(gobject, "g_object_unref");

    void* error = nullptr;
    void* camera = cameraNew(cameraText, &error);
    if (camera == nullptr) {
        std::fprintf(stderr, "bench_first_frame: aravis: no camera at %s\n", cameraText);
        return 3;
    }
    void* stream = createStream(camera, nullptr, nullptr, &error);
    const unsigned size = payload(camera, &error);
    if (stream == nullptr || size == 0) {
        std::fprintf(stderr, "bench_first_frame: aravis: no stream\n");
        return 3;
    }
    for (int i = 0; i < kBuffers; ++i)
        push(stream, bufferNew(size));
    const double startCall = Now();
    CALLGRIND_TOGGLE_COLLECT;
    start(camera, &error);
    CALLGRIND_TOGGLE_COLLECT;
    const double startReturned = Now();
    void* buffer = pop(stream, static_cast<uint64_t>(kFirstImageSeconds * 1e6));
    const double at = Now();
    const bool complete = buffer != nullptr && status(buffer) == 0; // ARV_BUFFER_STATUS_SUCCESS
    stop(camera, &error);
    unref(stream);
    unref(camera);
    if (!complete) {
        std::fprintf(stderr, "bench_first_frame: aravis: no complete image\n");
        return 3;
    }
    PrintMarks(at, startCall, startReturned);
    return 0;
}

// One client's round, in milliseconds: from the fork to its first image,
// its AcquisitionStart call, and from that call to its first image.
struct SRound
{
    double whole = -1;
    double startCall = -1;
    double firstImage = -1;
};

// One client as a fresh process; a round of -1 when it failed (said on
// stderr by the child). With `callgrindOut` the child runs under callgrind,
// which counts its start call only (the client toggles collection around
// it) into one file per thread, named after `callgrindOut`.
SRound RunClient(const char* which, const std::string& callgrindOut = {})
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    const std::string outFile = "--callgrind-out-file=" + callgrindOut;
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const double start = Now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (!callgrindOut.empty())
            ::execlp("valgrind", "valgrind", "--tool=callgrind", "-q", "--collect-atstart=no", "--dump-instr=yes",
                     "--separate-threads=yes", "--compress-pos=no", "--compress-strings=no", outFile.c_str(), self,
                     which, kCameraText, static_cast<char*>(nullptr));
        else
            ::execl(self, "bench_first_frame", which, kCameraText, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[128];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    double image = 0, startCall = 0, started = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf %lf", &image, &startCall, &started) != 3)
        return {};
    return {(image - start) * 1e3, (started - startCall) * 1e3, (image - startCall) * 1e3};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<double> Field(const std::vector<SRound>& rounds, double SRound::*field)
{
    std::vector<double> values;
    for (const SRound& round : rounds)
        values.push_back(round.*field);
    return values;
}

std::string Spread(std::vector<double> values)
{
    if (values.empty())
        return "not measured";
    std::sort(values.begin(), values.end());
    char text[80];
    std::snprintf(text, sizeof text, "%7.2f / %7.2f / %7.2f", values.front(), Median(values), values.back());
    return text;
}

double Least(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The medians' ratio of one column and its verdict (at most aravis's). The
// ratio of the least rounds beside it: what each path costs when the
// scheduler wakes its threads at once (on a busy machine a woken thread may
// wait a millisecond or more for a processor, in some rounds and not in
// others, which moves the medians of the short columns).
void PrintVerdict(const char* what, const std::vector<SRound>& ours, const std::vector<SRound>& theirs,
                  double SRound::*field, const char* other)
{
    const double mine = Median(Field(ours, field));
    const double reference = Median(Field(theirs, field));
    const double leastRatio = Least(Field(theirs, field)) > 0 ? Least(Field(ours, field)) / Least(Field(theirs, field))
                                                              : 0.0;
    if (mine > 0 && reference > 0)
        std::printf("    %s: ratio of the medians %.2f (of the least rounds %.2f): %s (at most %s's)\n", what,
                    mine / reference, leastRatio, mine <= reference ? "goal met" : "goal NOT met", other);
    else
        std::printf("    %s: no verdict, a client never measured\n", what);
}

// Attempts at one client's round before it goes unmeasured.
constexpr int kAttempts = 3;

// What callgrind counted in one client's start call: the instructions run,
// and the code touched (distinct instructions, 64-byte lines).
struct SCodeCount
{
    uint64_t instructions = 0;
    size_t distinct = 0;
    size_t lines = 0;
};

// Reads a callgrind file written with --dump-instr=yes and no compression:
// each cost line is "0xADDRESS [LINE] INSTRUCTIONS", and the line after a calls=
// line is the callee's inclusive cost, counted where the callee's own lines
// stand.
SCodeCount ReadCallgrind(const std::string& path)
{
    SCodeCount count;
    std::ifstream in(path);
    std::set<uint64_t> addresses;
    bool afterCall = false;
    size_t positions = 1; // "positions: instr line" puts the line number before the cost
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("positions:", 0) == 0) {
            std::istringstream names(line.substr(10));
            positions = 0;
            for (std::string name; names >> name;)
                ++positions;
            continue;
        }
        if (line.rfind("calls=", 0) == 0) {
            afterCall = true;
            continue;
        }
        if (line.rfind("0x", 0) != 0)
            continue;
        if (afterCall) {
            afterCall = false;
            continue;
        }
        std::istringstream fields(line);
        std::string address;
        fields >> address;
        for (size_t i = 1; i < positions; ++i) {
            std::string skipped;
            fields >> skipped;
        }
        uint64_t runs = 0;
        fields >> runs;
        addresses.insert(std::stoull(address, nullptr, 16));
        count.instructions += runs;
    }
    std::set<uint64_t> lines;
    for (const uint64_t address : addresses)
        lines.insert(address / 64);
    count.distinct = addresses.size();
    count.lines = lines.size();
    return count;
}

// Callgrind's files of one run: the empty one it names first, then one per
// thread ("-01", "-02", ...).
void RemoveCallgrindFiles(const std::string& path)
{
    ::unlink(path.c_str());
    for (int thread = 1; thread < 100; ++thread) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%02d", thread);
        ::unlink((path + suffix).c_str());
    }
}

// One start call of each client under callgrind: instructions and code
// touched, the ratios and a verdict on the instructions (at most aravis's).
void CountStartCalls()
{
#ifdef OVRA_HAVE_CALLGRIND
    const char* clients[2] = {"ours", "aravis"};
    SCodeCount counts[2];
    for (int client = 0; client < 2; ++client) {
        const std::string path = "/tmp/bench_first_frame." + std::to_string(::getpid()) + "." + clients[client];
        for (int attempt = 1; attempt <= kAttempts && counts[client].instructions == 0; ++attempt) {
            // One file per thread: the calling thread is the first; the
            // others (the clients' receive threads among them) take the
            // stream that the start set going.
            if (RunClient(clients[client], path).whole >= 0)
                counts[client] = ReadCallgrind(path + "-01");
            RemoveCallgrindFiles(path);
        }
    }
    std::printf("the AcquisitionStart call under callgrind (one run each; no wait counts)\n");
    std::printf("  %-8s %14s %22s %18s\n", "client", "instructions", "distinct instructions", "64-byte code lines");
    for (int client = 0; client < 2; ++client)
        std::printf("  %-8s %14llu %22zu %18zu\n", clients[client],
                    static_cast<unsigned long long>(counts[client].instructions), counts[client].distinct,
                    counts[client].lines);
    if (counts[0].instructions == 0 || counts[1].instructions == 0) {
        std::printf("  no verdict: a client did not run under valgrind (is it installed?)\n");
        return;
    }
    const double ratio = double(counts[0].instructions) / double(counts[1].instructions);
    std::printf("  instructions: ratio %.2f: %s; code touched: ratio %.2f (distinct instructions), %.2f (lines)\n",
                ratio, ratio <= 1.0 ? "goal met (at most aravis's)" : "goal NOT met (at most aravis's)",
                double(counts[0].distinct) / double(counts[1].distinct),
                double(counts[0].lines) / double(counts[1].lines));
#else
    std::printf("the AcquisitionStart call under callgrind: not counted (built without valgrind's headers)\n");
#endif
    std::fflush(stdout);
}

// The simulated camera in the peer namespace; null when it did not open
// (said on stderr).
std::unique_ptr<ovra::test::CSimCamera> OpenCamera(ovra::test::CTestNetwork& network, int peer,
                                                   uint64_t linkBitsPerSecond)
{
    ovra::test::SSimCameraConfig config;
    config.stream.linkBitsPerSecond = linkBitsPerSecond;
    auto camera = std::make_unique<ovra::test::CSimCamera>(config);
    bool opened = false;
    network.CallInPeer(peer, [&] { opened = camera->Open(kCameraText); });
    if (!opened) {
        std::fprintf(stderr, "bench_first_frame: camera did not open: %s\n", camera->LastError().c_str());
        return nullptr;
    }
    return camera;
}

// The start calls counted under callgrind, against the unpaced camera (the
// count does not depend on the pace); false when the camera did not open.
bool CountOnce(ovra::test::CTestNetwork& network, int peer)
{
    const auto camera = OpenCamera(network, peer, 0);
    if (!camera)
        return false;
    CountStartCalls();
    return true;
}

// The clients: ours, aravis, and the previous release on the same C
// interface when OVRA_BENCH_REFERENCE_LIBRARY names its libOpticore.so.
std::vector<const char*> Clients()
{
    std::vector<const char*> clients{"ours", "aravis"};
    if (std::getenv("OVRA_BENCH_REFERENCE_LIBRARY") != nullptr)
        clients.push_back("previous");
    return clients;
}

// The library a client loads, for the table.
std::string LibraryOf(const std::string& client)
{
    if (client == "aravis")
        return kAravis;
    if (client == "previous")
        return std::getenv("OVRA_BENCH_REFERENCE_LIBRARY");
    return OVRA_BENCH_LIBRARY;
}

// Every client against one camera, in turns; false when the camera did not
// open.
bool Compare(ovra::test::CTestNetwork& network, int peer, const char* label, uint64_t linkBitsPerSecond, int rounds)
{
    const auto opened = OpenCamera(network, peer, linkBitsPerSecond);
    if (!opened)
        return false;
    ovra::test::CSimCamera& camera = *opened;
    const std::vector<const char*> clients = Clients();
    const int count = static_cast<int>(clients.size());
    std::vector<std::vector<SRound>> times(clients.size());
    ovra::bench::SMachineShare share = ovra::bench::MachineShareBefore();
    // First runs: the files in the page cache for both clients, and every
    // block of the camera's ring for packet resends used once (a block's
    // first use costs the camera some milliseconds of page faults before its
    // first packet leaves; a real camera has its frame memory from
    // power-on).
    const uint64_t ring = camera.Config().stream.heldBlocks;
    for (int run = 0; run < count || (camera.StreamStats().framesCompleted <= ring && run < 4 * int(ring)); ++run)
        RunClient(clients[run % count]);
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < count; ++step) {
            const int client = (round + step) % count;
            for (int attempt = 1; attempt <= kAttempts; ++attempt) {
                const SRound measured = RunClient(clients[client]);
                if (measured.whole >= 0) {
                    times[client].push_back(measured);
                    break;
                }
                std::fprintf(stderr, "bench_first_frame: %s did not measure (attempt %d of %d)%s\n", clients[client],
                             attempt, kAttempts, attempt < kAttempts ? "; trying again" : "; round unmeasured");
            }
            camera.Transcript().Clear();
        }
    }
    ovra::bench::MachineShareAfter(share);
    std::printf("%s; %d rounds; ms, min / median / max\n", label, rounds);
    ovra::bench::PrintMachineShare("  the machine", share);
    // Every client meets the one camera this program opened: a faster
    // camera of another commit is never credited to its library.
    std::printf("  the camera of every row: this tree's simulated camera at %s, one and the same instance\n",
                kCameraText);
    std::printf("  %-8s %-29s | %-29s | %-29s | %s\n", "client", "process start to first image",
                "AcquisitionStart call", "start call to first image", "library");
    for (int client = 0; client < count; ++client)
        std::printf("  %-8s %-29s | %-29s | %-29s | %s\n", clients[client],
                    Spread(Field(times[client], &SRound::whole)).c_str(),
                    Spread(Field(times[client], &SRound::startCall)).c_str(),
                    Spread(Field(times[client], &SRound::firstImage)).c_str(), LibraryOf(clients[client]).c_str());
    // The whole wait (find, connect, start, first complete image) is the goal;
    // the start call and the image after it say where a difference lies.
    const std::string run = share.RunLabel();
    for (int other = 1; other < count; ++other) {
        std::printf("  against %s, %s:\n", clients[other], run.c_str());
        PrintVerdict("process start to first image (the goal)", times[0], times[other], &SRound::whole, clients[other]);
        PrintVerdict("the AcquisitionStart call", times[0], times[other], &SRound::startCall, clients[other]);
        PrintVerdict("start call to first image", times[0], times[other], &SRound::firstImage, clients[other]);
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "ours") == 0)
        return OursClient(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "aravis") == 0)
        return AravisClient(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "previous") == 0 && std::getenv("OVRA_BENCH_REFERENCE_LIBRARY")) {
        if (const char* root = std::getenv("OVRA_BENCH_REFERENCE_GENICAM_ROOT"))
            setenv("OPTICORE_GENICAM_ROOT_V3_0", root, 1);
        return OursClient(argv[2], std::getenv("OVRA_BENCH_REFERENCE_LIBRARY"));
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::string why;
    const auto entered = ovra::test::EnterPrivateNamespaces(true, why);
    if (entered == ovra::test::NamespaceSetup::kNotPermitted) {
        std::printf("bench_first_frame: skipped, no private network namespace: %s\n", why.c_str());
        return 0;
    }
    if (entered != ovra::test::NamespaceSetup::kEntered) {
        std::fprintf(stderr, "bench_first_frame: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    ovra::test::CTestNetwork network;
    const int peer = network.AddPeer("vffr0", kHostCidr, std::string(kCameraText) + "/24");
    ovra::test::AssertOnlyOwnInterfaces();
    bool ok = Compare(network, peer, "unpaced camera", 0, rounds);
    ok = Compare(network, peer, "camera paced to a 1 Gbit/s link", 1000000000ull, rounds) && ok;
    ok = CountOnce(network, peer) && ok;
    return ok ? 0 : 1;
}
