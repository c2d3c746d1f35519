// The high-quality linear demosaic's 8-bit groups to BGRA8, written once over
// a type TLanes of 16-bit lanes: eight in an SSE2 register
// (DemosaicHQLinearSSE2.cpp), sixteen in an AVX2 register
// (DemosaicHQLinearAVX2.cpp), their traits from LaneTraitsSSE2.h and
// LaneTraitsAVX2.h. Every kernel value lies in -1530 ... 3570, so
// signed 16-bit lanes hold it; the halved terms are sums of samples (0 ...
// 3060, never negative): the rounded half of BayerGR8/RG8 is the unsigned
// average (exactly (a + b + 1) >> 1), the floored half of GB8/BG8 a logical
// shift of the sum. Division by 8 toward zero followed by the clamp equals
// an arithmetic shift followed by a clamp to 0 ... 255: negative numerators
// give 0 either way.
//
// Include it only from those files: everything here has internal linkage
// and is compiled with their instruction sets.
#pragma once

#include "DemosaicHQLinearLanes.h"

#include <cstddef>

namespace ovra {
namespace demosaic {
namespace {

// Groups of TLanes::kCount pixels from column x on, `groups` of them;
// returns the column after the last. TLanes gives the vector V of 16-bit
// lanes and: Widen (kCount samples), Add, Sub, ShiftLeft<n>, Half<Rounded>,
// Quotient (numerator / 8, clamped), EvenLanes (a mask of the even lanes),
// Not, Select(mask, whenSet, whenClear), Zero and StoreBGRA8 (blue, green,
// red lanes of 0 ... 255 as opaque BGRA8 pixels).
template <class TLanes, bool Rounded>
uint32_t HQLinearGroupsBody(const SHQLinearLine& line, uint32_t x, uint32_t groups)
{
    using L = TLanes;
    using V = typename L::V;
    // Groups start at even columns: even lanes have the colour of column 0.
    const V nonGreen = line.evenGreen ? L::Not(L::EvenLanes()) : L::EvenLanes();
    const uint8_t* c = line.c;
    for (uint32_t g = 0; g < groups; ++g, x += L::kCount) {
        const V p = L::Widen(c + x);
        const V l = L::Widen(c + x - 1);
        const V r = L::Widen(c + x + 1);
        const V l2 = L::Widen(c + x - 2);
        const V r2 = L::Widen(c + x + 2);
        const V u = L::Widen(line.u1 + x);
        const V d = L::Widen(line.d1 + x);
        const V up2 = L::Widen(line.u2 + x);
        const V dn2 = L::Widen(line.d2 + x);
        const V diagonal = L::Add(L::Add(L::Widen(line.u1 + x - 1), L::Widen(line.u1 + x + 1)),
                                  L::Add(L::Widen(line.d1 + x - 1), L::Widen(line.d1 + x + 1)));
        const V p4 = L::template ShiftLeft<2>(p);
        const V p5 = L::Add(p4, p);
        const V horizontal = L::Add(l, r);
        const V vertical = L::Add(u, d);
        const V distance2 = L::Add(L::Add(l2, r2), L::Add(up2, dn2));

        // Green site: colour of the horizontal and of the vertical neighbours.
        V kH = L::Add(L::Add(p5, L::template ShiftLeft<2>(horizontal)), L::template Half<Rounded>(up2, dn2));
        kH = L::Sub(kH, L::Add(L::Add(l2, r2), diagonal));
        V kV = L::Add(L::Add(p5, L::template ShiftLeft<2>(vertical)), L::template Half<Rounded>(l2, r2));
        kV = L::Sub(kV, L::Add(L::Add(up2, dn2), diagonal));
        // Red or blue site: green, and the other of red and blue.
        const V kG = L::Sub(L::Add(p4, L::template ShiftLeft<1>(L::Add(horizontal, vertical))), distance2);
        const V distance2x3 = L::Add(L::template ShiftLeft<1>(distance2), distance2);
        const V kD = L::Sub(L::Add(L::Add(p4, L::template ShiftLeft<1>(p)), L::template ShiftLeft<1>(diagonal)),
                            L::template Half<Rounded>(distance2x3, L::Zero()));

        const V lineValue = L::Select(nonGreen, p, L::Quotient(kH));
        const V green = L::Select(nonGreen, L::Quotient(kG), p);
        const V otherValue = L::Select(nonGreen, L::Quotient(kD), L::Quotient(kV));
        uint8_t* pixels = line.target + static_cast<size_t>(x - line.shift) * 4;
        if (line.redLine)
            L::StoreBGRA8(pixels, otherValue, green, lineValue);
        else
            L::StoreBGRA8(pixels, lineValue, green, otherValue);
    }
    return x;
}

} // namespace
} // namespace demosaic
} // namespace ovra
