#pragma once
// The application on the C interface in a process of its own: this program
// started again with --capi-child, which loads a build of libOpticore by
// path (this build's, or an earlier one to compare with) and runs a
// CCapiReceiver on it. The process's own CPU clock and page faults then
// count every thread the library ran, also those that ended, and nothing of
// the simulated cameras, as they count for an application. The parent asks
// over a pipe, a line per question: prepare (load, find and connect),
// acquire, sample, stop.

#include "CEngineReceiver.h"
#include "SideCpu.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovra::bench {

// Counters and CPU of a side at one moment.
struct SSideSample
{
    SEngineCounters counters;
    SSideCpu cpu;
};

class CCapiChild
{
public:
    // genicamRoot: the root the loaded build finds its own descriptions in
    // (empty: the one this process has).
    CCapiChild(std::string library, std::string genicamRoot, std::vector<uint32_t> cameraIps, uint32_t framesPerCamera);
    ~CCapiChild();
    CCapiChild(const CCapiChild&) = delete;
    CCapiChild& operator=(const CCapiChild&) = delete;

    // Starts the child, which loads the library, finds and connects every
    // camera; false (the reason on stderr) when any step failed.
    bool Prepare();
    // AcquisitionStart on every camera, and the consumers.
    bool Acquire();
    // Ends the child (it stops, disconnects and exits); waits for it.
    void Stop();
    SSideSample Sample();
    // The child's CPU from its start to every camera connected.
    const SSideCpu& ConnectCpu() const { return m_connectCpu; }

private:
    bool Spawn();
    // The child's answer to one line; empty when it did not answer in time.
    std::string Ask(const std::string& question);
    void Reap();

    std::string m_library;
    std::string m_genicamRoot;
    std::vector<uint32_t> m_cameraIps;
    uint32_t m_frames = 0;
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_pending; // read past the last answer
    SSideCpu m_connectCpu;
};

// The child's side: main() hands the arguments after --capi-child here.
int RunCapiChild(int argc, char** argv);

} // namespace ovra::bench
