// Cost per frame of the image-processing panel's filter chain with every
// filter on, for a BayerRG8 frame (2448 x 2048 unless given): flip/rotate,
// automatic white balance, gamma, HQ-linear demosaic, matrix, colour gimp,
// sharpen and LUT, each a library algorithm. The first frame, which sizes every stage's
// bitmap, is timed apart.
//
// Each frame is timed by wall clock and by the process's CPU time (every
// thread's), medians and the best over the frames; the load average is
// printed beside them, since on a shared machine the wall time says as much
// about the other processes as about the chain. The references, from the
// same run: memcpy of the frame, the 30 frames per second interval, and the
// same chain in a child process held to one of the processors this process
// may use (the band pool sizes itself by them), so the scaling with
// processors is measured like for like; and bare spinning threads, one per
// allowed processor, show how many processors the machine gives at all.
// Verdicts: the chain's median wall time fits in the interval; the CPU time
// shared among the processors fits in it with a quarter to spare (what a
// busy machine may take from it); the budget: the processors the chain's
// CPU time per frame needs within the interval, against those the spinning
// threads were given (the budget holds only while that many are really
// free: on a loaded machine that gives fewer, no scheduling meets it); and
// the chain on every allowed processor gains on one. A breakdown per filter
// follows, by wall and CPU time, each filter run alone on its predecessor's
// result, in the chain's order.
//
//   bench_filter_chain [frames [width height]]     (default 20, 2448 x 2048)
//   run it on two chosen processors: taskset -c 2,3 bench_filter_chain
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "FilterChain.h"
#include "LoadAverage.h"
#include "ProcessorsGiven.h"
#include "SchedulerShare.h"

namespace {

using ovra::bench::LoadAverage;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr double kFrameIntervalMs = 1000.0 / 30.0;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct SStage
{
    const char* name;
    ovra::IImageFilter* filter;
};

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct SStageTimes
{
    double wallMs;
    double cpuMs; // every thread's
};

// Runs each filter alone on its predecessor's result, as the chain does
// after a full run (which left every parameter, such as the white balance
// gains, in place), and returns each filter's median wall and CPU time.
std::vector<SStageTimes> StageMedians(ovra::CFilterChain& chain, const ovra::Bitmap& input, const SStage* stages,
                                      size_t count, int frames)
{
    std::vector<std::vector<double>> wall(count), cpu(count);
    for (int i = 0; i < frames; ++i) {
        chain.DoFilterImage(input);
        const ovra::Bitmap* image = &chain.LastInput();
        for (size_t s = 0; s < count; ++s) {
            const double c0 = ProcessCpuMs();
            const auto t0 = Clock::now();
            stages[s].filter->DoFilter(*image);
            wall[s].push_back(Milliseconds(Clock::now() - t0));
            cpu[s].push_back(ProcessCpuMs() - c0);
            image = stages[s].filter->GetResultImage();
        }
    }
    std::vector<SStageTimes> medians;
    for (size_t s = 0; s < count; ++s)
        medians.push_back({Median(wall[s]), Median(cpu[s])});
    return medians;
}

void SwitchAllOn(ovra::CFilterChain& chain)
{
    chain.SetPixelType(kBayerRG8);
    chain.m_flipRotateFilter.SetEnabled(true);
    chain.m_flipRotateFilter.SetFlip("Vertical");
    chain.m_whiteBalanceFilter.SetEnabled(true);
    chain.m_whiteBalanceFilter.SetAutoWhiteBalanceEnabled(true);
    chain.m_gammaFilter.SetEnabled(true);
    chain.m_gammaFilter.SetParametersGray(1.2, 1.0, 0);
    chain.m_demosaicFilter.SetEnabled(true);
    chain.m_demosaicFilter.SetDemosaicType(ovra::CDemosaicFilter::HQLinear);
    chain.m_matrixFilter.SetEnabled(true);
    chain.m_matrixFilter.SetMatrixParameters(1.1, -0.05, -0.05, -0.05, 1.1, -0.05, -0.05, -0.05, 1.1);
    chain.m_gimpFilter.SetEnabled(true);
    chain.m_gimpFilter.SetGimpParams(10, 10, 5, 0, "All");
    chain.m_sharpenFilter.SetEnabled(true);
    chain.m_sharpenFilter.SetSharpenFactor(0.5);
    chain.m_lutFilter.SetEnabled(true);
}

// Holds this process to the first processor it may run on.
bool HoldToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    return false;
}

struct SFigures
{
    double firstMs = 0;
    double wallMedian = 0, wallBest = 0, wallWorst = 0;
    double cpuMedian = 0; // every thread's CPU time per frame
    double memcpyMs = 0;
    uint32_t outType = 0;
    bool measured = false;
};

struct SFrame
{
    decltype(ovra::GetImageProcAPI()) api = ovra::GetImageProcAPI();
    ovra::Bitmap bitmap;
    uint8_t* data = nullptr;
    uint32_t size = 0;

    SFrame(uint32_t width, uint32_t height)
    {
        api.CreateBitmap(&bitmap);
        bitmap.Resize(kBayerRG8, width, height, 0, 0);
        data = bitmap.GetRawData(0);
        size = bitmap.GetRawDataSize();
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 2654435761u >> 24);
    }
    ~SFrame() { api.DestroyBitmap(bitmap); }
    SFrame(const SFrame&) = delete;
    SFrame& operator=(const SFrame&) = delete;
};

SFigures MeasureChain(ovra::CFilterChain& chain, SFrame& frame, int frames)
{
    SFigures f;
    const auto first = Clock::now();
    chain.DoFilterImage(frame.bitmap); // sizes every stage's bitmap once
    f.firstMs = Milliseconds(Clock::now() - first);
    chain.GetFilteredImage()->GetPixelType(f.outType);

    std::vector<double> wall, cpu, copies;
    std::vector<uint8_t> reference(frame.size);
    for (int i = 0; i < frames; ++i) {
        frame.data[i % frame.size] ^= 0xFF;
        const double c0 = ProcessCpuMs();
        const auto t0 = Clock::now();
        chain.DoFilterImage(frame.bitmap);
        wall.push_back(Milliseconds(Clock::now() - t0));
        cpu.push_back(ProcessCpuMs() - c0);
        const auto m0 = Clock::now();
        std::memcpy(reference.data(), frame.data, frame.size);
        copies.push_back(Milliseconds(Clock::now() - m0));
    }
    f.wallMedian = Median(wall);
    f.wallBest = *std::min_element(wall.begin(), wall.end());
    f.wallWorst = *std::max_element(wall.begin(), wall.end());
    f.cpuMedian = Median(cpu);
    f.memcpyMs = Median(copies);
    f.measured = true;
    return f;
}

// The chain measured in a child process held to one of this process's
// processors; forked before this process starts any thread.
SFigures MeasureOnOneProcessor(int argc, char** argv, int frames, uint32_t width, uint32_t height)
{
    SFigures f;
    int fds[2];
    if (pipe(fds) != 0)
        return f;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        SFigures mine;
        if (HoldToOneProcessor()) {
            QCoreApplication application(argc, argv);
            ovra::InitImageProcAPI();
            {
                SFrame frame(width, height);
                ovra::CFilterChain chain;
                SwitchAllOn(chain);
                mine = MeasureChain(chain, frame, frames);
            }
            ovra::ExitImageProcAPI();
        }
        const ssize_t written = write(fds[1], &mine, sizeof mine);
        _exit(written == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &f, sizeof f) != ssize_t(sizeof f))
            f = SFigures{};
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(fds[0]);
    return f;
}

void PrintFigures(const char* title, const SFigures& f)
{
    std::printf("  %s: wall median %.2f ms, best %.2f ms, slowest %.2f ms; CPU (every thread) median %.2f ms = %.2f "
                "processors busy (the first frame, which sizes every bitmap: %.2f ms)\n",
                title, f.wallMedian, f.wallBest, f.wallWorst, f.cpuMedian,
                f.wallMedian > 0 ? f.cpuMedian / f.wallMedian : 0.0, f.firstMs);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const uint32_t width = argc > 3 ? uint32_t(std::max(2, std::atoi(argv[2]))) & ~1u : 2448;
    const uint32_t height = argc > 3 ? uint32_t(std::max(2, std::atoi(argv[3]))) & ~1u : 2048;
    // The algorithms' parameter sets are described under the GenICam root.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_GENICAM_ROOT, 0);
    const int processors = ovra::bench::AllowedProcessorCount();
    const std::string loadBefore = LoadAverage();
    const SFigures one = processors > 1 ? MeasureOnOneProcessor(argc, argv, frames, width, height) : SFigures{};

    QCoreApplication application(argc, argv);
    // How many of the allowed processors the machine gives right now: the
    // chain can use no more than this.
    const double available = ovra::bench::ProcessorsGiven(processors, 0.5);
    ovra::InitImageProcAPI();
    {
        SFrame frame(width, height);
        ovra::CFilterChain chain;
        SwitchAllOn(chain);
        const SFigures all = MeasureChain(chain, frame, frames);
        std::printf("filter chain, every filter on, %u x %u BayerRG8 -> 0x%08X, %d frames, %d processors allowed "
                    "(%u hardware threads); load average %s before, %s after\n",
                    width, height, all.outType, frames, processors, std::thread::hardware_concurrency(),
                    loadBefore.c_str(), LoadAverage().c_str());
        std::printf("  reference: %d bare spinning threads were given %.2f processors just before\n", processors,
                    available);
        PrintFigures("per frame on every allowed processor", all);
        if (one.measured)
            PrintFigures("reference, the same chain on one of them", one);
        std::printf("  reference: memcpy of one frame %.2f ms (the chain costs %.0f memcpy); frame interval at 30 "
                    "frames/s %.1f ms\n",
                    all.memcpyMs, all.memcpyMs > 0 ? all.wallMedian / all.memcpyMs : 0.0, kFrameIntervalMs);
        const bool fits = all.wallMedian <= kFrameIntervalMs;
        std::printf("  verdict, wall: %s (median %.2f ms %s %.1f ms)\n", fits ? "OK" : "TOO SLOW for 30 frames/s",
                    all.wallMedian, fits ? "<=" : ">", kFrameIntervalMs);
        // The CPU time shared among the allowed processors: the chain's wall
        // time when it gets them; a quarter of the interval stays spare.
        const double shared = all.cpuMedian / processors;
        const bool margin = shared <= 0.75 * kFrameIntervalMs;
        std::printf("  verdict, CPU: %s (%.2f ms of CPU over %d processors = %.2f ms %s %.1f ms, three quarters of "
                    "the interval)\n",
                    margin ? "OK" : "NO MARGIN", all.cpuMedian, processors, shared, margin ? "<=" : ">",
                    0.75 * kFrameIntervalMs);
        // The budget in processors: the chain's CPU time per frame fits in
        // the interval only on that many processors that are really free.
        // A loaded machine that gives fewer misses the interval however the
        // work is scheduled; only less CPU time per frame helps then.
        const double needed = all.cpuMedian / kFrameIntervalMs;
        const bool given = available >= needed;
        std::printf("  verdict, budget: %s (%.2f ms of CPU per frame needs %.2f processors really free for %.1f ms; "
                    "the machine gave %.2f of %d: %s)\n",
                    given ? "HOLDS" : "MISSED ON THIS MACHINE NOW", all.cpuMedian, needed, kFrameIntervalMs, available,
                    processors,
                    given ? "the budget holds only while that many stay free"
                          : "fewer processors than the chain needs; no scheduling gives back processor time");
        if (one.measured) {
            const double gain = all.wallMedian > 0 ? one.wallMedian / all.wallMedian : 0.0;
            const double cpuGain = all.wallMedian > 0 ? one.cpuMedian / all.wallMedian : 0.0;
            const bool scales = gain >= 1 + 0.5 * (processors - 1);
            std::printf("  verdict, scaling: %s (%d processors %.2fx one by wall, %.2fx by the one processor's CPU "
                        "time; at least %.2fx asked)\n",
                        scales ? "OK" : "DOES NOT SCALE", processors, gain, cpuGain, 1 + 0.5 * (processors - 1));
        }

        const SStage stages[] = {
            {"flip/rotate", &chain.m_flipRotateFilter},
            {"white balance", &chain.m_whiteBalanceFilter},
            {"gamma", &chain.m_gammaFilter},
            {"demosaic HQ-linear", &chain.m_demosaicFilter},
            {"matrix", &chain.m_matrixFilter},
            {"colour gimp", &chain.m_gimpFilter},
            {"sharpen", &chain.m_sharpenFilter},
            {"LUT", &chain.m_lutFilter},
        };
        const std::vector<SStageTimes> stageMs = StageMedians(chain, frame.bitmap, stages, std::size(stages), frames);
        std::printf("  per filter, each alone (median wall / CPU of every thread):");
        double cpuSum = 0;
        for (size_t s = 0; s < stageMs.size(); ++s) {
            std::printf("%s %s %.2f / %.2f ms", s ? "," : "", stages[s].name, stageMs[s].wallMs, stageMs[s].cpuMs);
            cpuSum += stageMs[s].cpuMs;
        }
        std::printf("; CPU of the filters together %.2f ms\n", cpuSum);
    }
    ovra::ExitImageProcAPI();
    return 0;
}
