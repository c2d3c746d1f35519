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

bool CpuHasAVX2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool CpuHasAVXVNNI()
{
    // Asked of CPUID itself (leaf 7, sub-leaf 1, EAX bit 4): not every
    // compiler's __builtin_cpu_supports knows "avxvnni" (clang 14 does not).
    // AVX2 first, which includes the system saving the YMM registers.
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        return CpuHasAVX2() && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & bit_AVXVNNI) != 0;
    }();
    return has;
}

} // namespace simd
} // namespace ovra
