#include "CThreadCpu.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace ovra::bench {

namespace {

// The kernel's per-thread CPU clock of a thread of this process (the id
// pthread_getcpuclockid builds): nanoseconds instead of the 10 ms ticks of
// /proc's counters.
bool PreciseCpu(int tid, double& seconds)
{
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return false;
    seconds = double(ts.tv_sec) + ts.tv_nsec * 1e-9;
    return true;
}

// Name and utime + stime from /proc/self/task/<tid>/stat. The name sits in
// parentheses and may itself hold spaces or parentheses: the fields after it
// start past the last ')'.
bool ReadStat(int tid, SThreadCpu& out)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    out.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    unsigned long long minflt = 0, utime = 0, stime = 0;
    // Fields 3 (state) to 9, minflt (10), 11 to 13, then utime (14) and
    // stime (15).
    for (int i = 3; i <= 9 && (rest >> field); ++i) {}
    if (!(rest >> minflt))
        return false;
    for (int i = 11; i <= 13 && (rest >> field); ++i) {}
    if (!(rest >> utime >> stime))
        return false;
    out.minorFaults = minflt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    out.seconds = double(utime + stime) / double(ticks > 0 ? ticks : 100);
    return true;
}

} // namespace

std::map<int, SThreadCpu> ReadThreadCpu()
{
    std::map<int, SThreadCpu> threads;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return threads;
    while (const dirent* entry = ::readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        SThreadCpu cpu;
        if (!ReadStat(tid, cpu))
            continue;
        double precise = 0;
        if (PreciseCpu(tid, precise))
            cpu.seconds = precise;
        threads[tid] = cpu;
    }
    ::closedir(dir);
    return threads;
}

} // namespace ovra::bench
