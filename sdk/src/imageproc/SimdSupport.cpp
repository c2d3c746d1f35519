#include "SimdSupport.h"

namespace ovra {
namespace simd {

bool CpuHasSSSE3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

} // namespace simd
} // namespace ovra
