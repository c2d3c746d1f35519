// The high-quality linear demosaic's 8-bit groups sixteen pixels a step in
// AVX2 registers (DemosaicHQLinearBody.h); compiled for AVX2 by its name,
// run only at that width.
#include "DemosaicHQLinearBody.h"
#include "LaneTraitsAVX2.h"

namespace ovra {
namespace demosaic {

uint32_t HQLinearGroupsAVX2(const SHQLinearLine& line, bool rounded)
{
    using L = simd::SWords16AVX2;
    const uint32_t groups = (line.width - 4) / L::kCount;
    return rounded ? HQLinearGroupsBody<L, true>(line, 2, groups) : HQLinearGroupsBody<L, false>(line, 2, groups);
}

} // namespace demosaic
} // namespace ovra
