#pragma once
// The machine's load average (1, 5 and 15 minutes) as /proc/loadavg gives
// it, printed beside every benchmark's figures: the machine is shared, and a
// figure is read against the load it was measured under.

#include <fstream>
#include <string>

namespace ovra::bench {

inline std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace ovra::bench
