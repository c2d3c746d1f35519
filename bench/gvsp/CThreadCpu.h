#pragma once
// CPU time of the threads of this process, read per thread so that the
// library's threads can be told from the camera's and the benchmark's own.

#include <cstdint>
#include <map>
#include <string>

namespace ovra::bench {

struct SThreadCpu
{
    std::string name;
    double seconds = 0;
    uint64_t minorFaults = 0; // page faults served without reading from a disk
};

// Every thread of the process by thread id: its name, the CPU seconds it
// has used so far and its minor page faults.
std::map<int, SThreadCpu> ReadThreadCpu();

// CPU seconds used between two snapshots by the threads that `counts`
// accepts (by thread id and name). A thread that started in between counts
// from zero; one that ended in between is not seen.
template <typename Accept>
double CpuBetween(const std::map<int, SThreadCpu>& before, const std::map<int, SThreadCpu>& after, Accept counts)
{
    double total = 0;
    for (const auto& [tid, now] : after) {
        if (!counts(tid, now.name))
            continue;
        const auto was = before.find(tid);
        const double start = (was != before.end() && was->second.name == now.name) ? was->second.seconds : 0.0;
        if (now.seconds > start)
            total += now.seconds - start;
    }
    return total;
}

} // namespace ovra::bench
