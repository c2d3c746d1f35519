#pragma once
// What a receiving side has spent up to a moment: the CPU seconds and minor
// page faults of its process, threads that ended before the reading
// included (a library thread that runs for a while and ends, as the one
// that faults the buffers in, costs the application all the same), and the
// frame checks' CPU among them, the benchmark's own work, told apart.

#include <cstdint>
#include <string>

namespace ovra::bench {

struct SSideCpu
{
    double seconds = 0;
    double checkSeconds = 0;
    uint64_t minorFaults = 0;
    // Of `seconds`, the threads' that had ended by the reading: what a
    // reading of the live threads alone would miss.
    double endedThreadSeconds = 0;

    // What was spent from `start` to this reading.
    SSideCpu Since(const SSideCpu& start) const;
    // The receive path's CPU: everything but the checks.
    double ReceiveSeconds() const { return seconds - checkSeconds; }

    // One line of text and back, for a side in a child process.
    std::string ToText() const;
    static bool FromText(const std::string& text, SSideCpu& out);
};

// This whole process's reading.
SSideCpu ReadProcessCpu();

} // namespace ovra::bench
