#pragma once
// What the machine really gives a benchmark now: spinning threads, one per
// processor it may run on, for a moment, and the processor time they got.
// A verdict on a run that was given much less than it was allowed is the
// verdict of a loaded run: it says how the clients share a busy machine, not
// which one is faster, and is printed apart from a quiet run's.

#include "LoadAverage.h"
#include "SchedulerShare.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace ovra::bench {

inline double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Processors given to `processors` spinning threads over `seconds`.
inline double ProcessorsGiven(int processors, double seconds = 0.3)
{
    using Clock = std::chrono::steady_clock;
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    const auto spin = [&] {
        volatile unsigned long turns = 0;
        while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds)
            turns = turns + 1;
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < processors; ++i)
        threads.emplace_back(spin);
    spin();
    for (std::thread& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return wall > 0 ? (ProcessCpuSeconds() - cpu0) / wall : 0.0;
}

// A run is quiet when the machine gave at least this share of the
// processors allowed, before and after.
constexpr double kQuietShare = 0.9;

struct SMachineShare
{
    int allowed = 0;
    std::string list;
    double givenBefore = 0;
    double givenAfter = 0;
    std::string loadBefore;
    std::string loadAfter;

    bool Quiet() const
    {
        return allowed > 0 && givenBefore >= kQuietShare * allowed && givenAfter >= kQuietShare * allowed;
    }
    // "quiet run" or "LOADED run (…)": the label every verdict of the run carries.
    std::string RunLabel() const
    {
        char text[160];
        if (Quiet())
            std::snprintf(text, sizeof text, "quiet run");
        else
            std::snprintf(text, sizeof text,
                          "LOADED run (%.1f and %.1f of %d processors given): how the clients share a busy machine, "
                          "not the goal's verdict",
                          givenBefore, givenAfter, allowed);
        return text;
    }
};

inline SMachineShare MachineShareBefore()
{
    SMachineShare share;
    share.allowed = AllowedProcessorCount();
    share.list = AllowedProcessorList();
    share.loadBefore = LoadAverage();
    share.givenBefore = ProcessorsGiven(share.allowed);
    return share;
}

inline void MachineShareAfter(SMachineShare& share)
{
    share.givenAfter = ProcessorsGiven(share.allowed);
    share.loadAfter = LoadAverage();
}

inline void PrintMachineShare(const char* benchmark, const SMachineShare& share)
{
    std::printf("%s: processors allowed %d (%s); spinning threads were given %.2f of them before and %.2f after; "
                "load average %s before, %s after: %s\n",
                benchmark, share.allowed, share.list.c_str(), share.givenBefore, share.givenAfter,
                share.loadBefore.c_str(), share.loadAfter.c_str(), share.RunLabel().c_str());
}

} // namespace ovra::bench
