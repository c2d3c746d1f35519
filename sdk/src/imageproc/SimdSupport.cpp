#include "SimdSupport.h"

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

} // namespace

ELanes WidestLanes()
{
#if defined(__SSE2__)
    static const ELanes widest = CpuHasAVXVNNI() ? ELanes::AVXVNNI : CpuHasAVX2() ? ELanes::AVX2 : ELanes::SSE2;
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
    }
    return "?";
}

} // namespace simd
} // namespace ovra
