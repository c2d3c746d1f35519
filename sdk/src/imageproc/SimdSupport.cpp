#include "SimdSupport.h"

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
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avxvnni");
    }();
    return has;
}

} // namespace simd
} // namespace ovra
