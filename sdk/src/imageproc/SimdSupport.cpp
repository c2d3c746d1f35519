#include "SimdSupport.h"

#include <atomic>
#include <cpuid.h>

namespace ovra {
namespace simd {

bool CpuHasSSSE3()
{
    // The processor model may not be filled in yet when the first caller
    // runs from a static constructor; asking for it again is harmless.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

namespace {

bool CpuHasAVX2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Asked of CPUID itself (leaf 7, sub-leaf 1, EAX bit 4): not every
// compiler's __builtin_cpu_supports knows "avxvnni" (clang 14 does not).
// AVX2 first, which includes the system saving the YMM registers.
bool CpuHasAVXVNNI()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return CpuHasAVX2() && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & bit_AVXVNNI) != 0;
}

// The foundation, byte and VBMI sets of AVX-512; the compiler's run-time
// library answers yes only where the system also saves the 512-bit state.
bool CpuHasAVX512VBMI()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
}

ELanes AskWidestLanes()
{
    if (!CpuHasAVX2())
        return ELanes::SSE2;
    if (!CpuHasAVXVNNI())
        return ELanes::AVX2;
    return CpuHasAVX512VBMI() ? ELanes::AVX512VBMI : ELanes::AVXVNNI;
}

} // namespace

ELanes WidestLanes()
{
#if defined(__SSE2__)
    static const ELanes widest = AskWidestLanes();
    return widest;
#else
    return ELanes::Scalar;
#endif
}

const char* LanesName(ELanes lanes)
{
    switch (lanes) {
    case ELanes::Scalar: return "scalar";
    case ELanes::SSE2: return "SSE2";
    case ELanes::AVX2: return "AVX2";
    case ELanes::AVXVNNI: return "AVXVNNI";
    case ELanes::AVX512VBMI: return "AVX512VBMI";
    }
    return "?";
}

namespace {

std::atomic<TLanesProbe> g_lanesProbe{nullptr};

} // namespace

void SetLanesProbe(TLanesProbe probe)
{
    g_lanesProbe.store(probe, std::memory_order_release);
}

void NoteLanes(ELanes ran)
{
    if (const TLanesProbe probe = g_lanesProbe.load(std::memory_order_relaxed))
        probe(ran);
}

} // namespace simd
} // namespace ovra
