// The high-quality linear demosaic's 8-bit groups eight pixels a step in
// SSE2 registers (DemosaicHQLinearBody.h): the samples at horizontal offsets
// -2 ... +2 of five lines loaded 8 bytes at a time and widened to 16-bit
// lanes.
#include "DemosaicHQLinearBody.h"
#include "LaneTraitsSSE2.h"

namespace ovra {
namespace demosaic {

uint32_t HQLinearGroupsSSE2(const SHQLinearLine& line, uint32_t x, bool rounded)
{
    using L = simd::SWords16SSE2;
    const uint32_t groups = (line.width - 4) / L::kCount - (x - 2) / L::kCount;
    return rounded ? HQLinearGroupsBody<L, true>(line, x, groups) : HQLinearGroupsBody<L, false>(line, x, groups);
}

} // namespace demosaic
} // namespace ovra
