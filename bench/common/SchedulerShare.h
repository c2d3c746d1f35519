#pragma once
// What the scheduler gave this process: the time its threads ran and the
// time they were ready to run but waited for a processor, summed over every
// thread (/proc/self/task/*/schedstat). On a shared machine a wall-clock
// figure is read against them: the wait is time a neighbour took.

#include <dirent.h>
#include <sched.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace ovra::bench {

struct SSchedulerShare
{
    double ranSeconds = 0;
    double waitedSeconds = 0;
};

inline SSchedulerShare SchedulerShare()
{
    SSchedulerShare share;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return share;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream file(std::string("/proc/self/task/") + task->d_name + "/schedstat");
        uint64_t ran = 0, waited = 0;
        if (file >> ran >> waited) {
            share.ranSeconds += static_cast<double>(ran) * 1e-9;
            share.waitedSeconds += static_cast<double>(waited) * 1e-9;
        }
    }
    ::closedir(tasks);
    return share;
}

// How many processors this process may run on (taskset narrows them); 0
// when the system does not say.
inline int AllowedProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// A set of processors as a list ("0-3", "2,5").
inline std::string ProcessorList(const cpu_set_t& set)
{
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return list;
}

// The processors this process may run on, as a list.
inline std::string AllowedProcessorList()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return "?";
    return ProcessorList(set);
}

} // namespace ovra::bench
