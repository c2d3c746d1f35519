#include "ProcessorFeatures.h"

#include "LibraryLog.h"
#include "ovra_types.h"

#include <atomic>
#include <cstdint>

namespace ovra {

namespace {

const char kLogSource[] = "OpticoreAPI";
const char kNoSse2[] = "The processor has no SSE2, which this build of the library needs; it does not start.";

bool ProcessorHasSse2()
{
#if defined(__i386__) || defined(__x86_64__)
    // The processor model may not be filled in yet when the first caller
    // runs from a static constructor; asking for it again is harmless.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
#else
    return true;
#endif
}

std::atomic<ProcessorProbe> g_sse2Probe{nullptr};

} // namespace

std::string CheckProcessorFeatures()
{
    const ProcessorProbe probe = g_sse2Probe.load();
    if (probe ? probe() : ProcessorHasSse2())
        return {};
    LogLibraryEvent(ovra_LOG_PRIORITY_HIGH, kLogSource, kNoSse2);
    return kNoSse2;
}

ProcessorProbe SetSse2ProbeForTest(ProcessorProbe probe)
{
    return g_sse2Probe.exchange(probe);
}

} // namespace ovra
