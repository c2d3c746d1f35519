// bench_library_load: what a program pays to load libOpticore, beside what
// it pays to load aravis's library, measured like for like: each load is
// the only work of a freshly forked child (which has loaded nothing but this
// program's own libraries), timed around dlopen(RTLD_NOW) by wall clock,
// the child's CPU time and the resident memory it added. The two libraries
// are loaded in alternating rounds; the table gives the medians, the ratio
// and the verdict (goal: at most aravis's on each figure), with the load
// average. Usage: bench_library_load [rounds, default 21]
#include "LoadAverage.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAravis = "libaravis-0.8.so.0";

struct SLoad
{
    double wallMs = 0;
    double cpuMs = 0;
    double residentKiB = 0;
    bool loaded = false;
};

double Seconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident memory of this process in KiB (VmRSS).
double ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// In the child: the load, written to the pipe.
[[noreturn]] void LoadInChild(const char* library, int out)
{
    SLoad load;
    const double resident = ResidentKiB();
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    load.cpuMs = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3;
    load.wallMs = (Seconds(CLOCK_MONOTONIC) - wall) * 1e3;
    load.residentKiB = ResidentKiB() - resident;
    load.loaded = handle != nullptr;
    if (handle == nullptr)
        std::fprintf(stderr, "bench_library_load: %s\n", ::dlerror());
    const ssize_t written = ::write(out, &load, sizeof load);
    ::_exit(written == static_cast<ssize_t>(sizeof load) ? 0 : 1);
}

SLoad LoadInFreshProcess(const char* library)
{
    int pipe[2];
    SLoad load;
    if (::pipe(pipe) != 0)
        return load;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        LoadInChild(library, pipe[1]);
    }
    ::close(pipe[1]);
    if (child > 0) {
        if (::read(pipe[0], &load, sizeof load) != static_cast<ssize_t>(sizeof load))
            load = SLoad{};
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(pipe[0]);
    return load;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SSeries
{
    std::vector<double> wall, cpu, resident;
    void Add(const SLoad& load)
    {
        wall.push_back(load.wallMs);
        cpu.push_back(load.cpuMs);
        resident.push_back(load.residentKiB);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::printf("dlopen(RTLD_NOW) in a fresh child per load, %d alternating rounds; medians; load average %s\n", rounds,
                ovra::bench::LoadAverage().c_str());
    SSeries ours, aravis;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            const bool oursNow = (round + step) % 2 == 0;
            const SLoad load = LoadInFreshProcess(oursNow ? OVRA_BENCH_LIBRARY : kAravis);
            if (!load.loaded) {
                std::printf("%s did not load: no comparison\n", oursNow ? OVRA_BENCH_LIBRARY : kAravis);
                return 1;
            }
            (oursNow ? ours : aravis).Add(load);
        }
    }
    struct SFigure
    {
        const char* name;
        const char* unit;
        double ours, aravis;
    };
    const SFigure figures[] = {{"wall time", "ms", Median(ours.wall), Median(aravis.wall)},
                               {"CPU time", "ms", Median(ours.cpu), Median(aravis.cpu)},
                               {"resident memory added", "KiB", Median(ours.resident), Median(aravis.resident)}};
    std::printf("%-24s %14s %14s %7s  %s\n", "figure", "libOpticore", "aravis", "ratio", "verdict (at most aravis's)");
    int missed = 0;
    for (const SFigure& f : figures) {
        const double ratio = f.aravis > 0 ? f.ours / f.aravis : 0;
        const bool met = f.ours <= f.aravis;
        missed += met ? 0 : 1;
        std::printf("%-24s %10.2f %-3s %10.2f %-3s %6.2fx  %s\n", f.name, f.ours, f.unit, f.aravis, f.unit, ratio,
                    met ? "goal met" : "goal missed");
    }
    std::printf("%s; load average at the end %s\n",
                missed == 0 ? "every goal met" : (std::to_string(missed) + " goal(s) missed").c_str(),
                ovra::bench::LoadAverage().c_str());
    return 0;
}
