#pragma once
// Where a benchmark's threads run beside its simulated cameras. A simulated
// camera stands for a machine of its own: its packets should reach a client
// the way a network card's do, from another processor. Left to the
// scheduler, the veth delivery wakes the receiving thread on the sender's
// processor and the two take turns there; a client in the cameras' process
// then switches threads within one address space, while a client in a
// process of its own (an application on the C interface, aravis) changes
// address space at every turn, which on a virtual machine costs more than
// the receive itself. So the cameras' threads keep to one part of the
// allowed processors and every client's threads (and the processes a
// client starts) to the rest.

#include "SchedulerShare.h"

#include <sched.h>

#include <string>

namespace ovra::bench {

class CProcessorSplit
{
public:
    // Splits the processors this process may run on: the first half (at
    // least one) for the cameras, the rest for the clients. With one
    // processor nothing is split.
    CProcessorSplit();

    bool IsSplit() const { return m_split; }
    const cpu_set_t& Cameras() const { return m_cameras; }
    const cpu_set_t& Clients() const { return m_clients; }
    const cpu_set_t& All() const { return m_allowed; }
    // One line for the benchmark's header.
    std::string Describe() const;

private:
    bool m_split = false;
    cpu_set_t m_allowed;
    cpu_set_t m_cameras;
    cpu_set_t m_clients;
};

// While it lives, the calling thread runs on `set` (when `apply`), so the
// threads and processes it starts inherit that set; the thread's own set
// comes back afterwards.
class CThisThreadOn
{
public:
    CThisThreadOn(const cpu_set_t& set, bool apply);
    ~CThisThreadOn();
    CThisThreadOn(const CThisThreadOn&) = delete;
    CThisThreadOn& operator=(const CThisThreadOn&) = delete;

private:
    bool m_applied = false;
    cpu_set_t m_before;
};

inline CProcessorSplit::CProcessorSplit()
{
    CPU_ZERO(&m_allowed);
    CPU_ZERO(&m_cameras);
    CPU_ZERO(&m_clients);
    if (::sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0)
        return;
    const int count = CPU_COUNT(&m_allowed);
    m_clients = m_allowed;
    m_cameras = m_allowed;
    if (count < 2)
        return;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &m_allowed))
            continue;
        if (taken++ < count / 2)
            CPU_CLR(cpu, &m_clients);
        else
            CPU_CLR(cpu, &m_cameras);
    }
    m_split = true;
}

inline std::string CProcessorSplit::Describe() const
{
    if (!m_split)
        return "one processor: the cameras and the clients share it";
    return "the simulated cameras' threads on processors " + ProcessorList(m_cameras) + ", every client's on " +
           ProcessorList(m_clients);
}

// The program's split, taken from the processors it was given at the first
// call: make that call before main keeps to the clients' part.
inline const CProcessorSplit& Processors()
{
    static const CProcessorSplit split;
    return split;
}

inline CThisThreadOn::CThisThreadOn(const cpu_set_t& set, bool apply)
{
    CPU_ZERO(&m_before);
    if (!apply || ::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
        return;
    m_applied = ::sched_setaffinity(0, sizeof set, &set) == 0;
}

inline CThisThreadOn::~CThisThreadOn()
{
    if (m_applied)
        ::sched_setaffinity(0, sizeof m_before, &m_before);
}

} // namespace ovra::bench
