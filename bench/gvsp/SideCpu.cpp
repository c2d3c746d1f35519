/*
 * Reads what this process has spent, subtracts one reading from another and turns a reading into
 * text and back. ToText and FromText must keep the same four fields in the same order.
 */
#include "SideCpu.h"

#include "CFrameCheck.h"
#include "CThreadCpu.h"

#include <sys/resource.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>

namespace ovra::bench {

SSideCpu SSideCpu::Since(const SSideCpu& start) const
{
    SSideCpu d;
    d.seconds = seconds - start.seconds;
    d.checkSeconds = checkSeconds - start.checkSeconds;
    // Unsigned, so a smaller later value would wrap to a huge one; it gives 0 instead.
    d.minorFaults = minorFaults > start.minorFaults ? minorFaults - start.minorFaults : 0;
    d.endedThreadSeconds = endedThreadSeconds - start.endedThreadSeconds;
    return d;
}

std::string SSideCpu::ToText() const
{
    char text[128];
    std::snprintf(text, sizeof text, "%.9f %.9f %" PRIu64 " %.9f", seconds, checkSeconds, minorFaults,
                  endedThreadSeconds);
    return text;
}

bool SSideCpu::FromText(const std::string& text, SSideCpu& out)
{
    // A line with fewer than four readable fields gives false, but out may then be partly
    // overwritten.
    return std::sscanf(text.c_str(), "%lf %lf %" SCNu64 " %lf", &out.seconds, &out.checkSeconds, &out.minorFaults,
                       &out.endedThreadSeconds) == 4;
}

SSideCpu ReadProcessCpu()
{
    SSideCpu r;
    double live = 0;
    for (const auto& [tid, thread] : ReadThreadCpu())
        live += thread.seconds;
    timespec t{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0)
        r.seconds = double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        r.minorFaults = static_cast<uint64_t>(usage.ru_minflt);
    r.checkSeconds = CheckCpuSeconds();
    // With 5.0 s for the process and 4.2 s over its live threads, 0.8 s belongs to ended ones.
    r.endedThreadSeconds = r.seconds > live ? r.seconds - live : 0;
    return r;
}

} // namespace ovra::bench
