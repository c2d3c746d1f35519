// The 5 x 5 kernels of the high-quality linear demosaic, shared by its scalar
// routine and the scalar tail of its SSE2 routine.
#ifndef OVRA_IMAGEPROC_DEMOSAICHQLINEARRULES_H
#define OVRA_IMAGEPROC_DEMOSAICHQLINEARRULES_H

#include "DemosaicSupport.h"

namespace ovra {
namespace demosaic {

// Rounded: the half terms of BayerGR8/RG8; floored for every other order.
template <typename T, bool Rounded>
class THQLinearRules
{
public:
    THQLinearRules(const std::vector<const uint8_t*>& lines, BayerOrder order) : m_lines(lines), m_order(order) {}

    // Site (x, y) with 2 <= x < W-2 and 2 <= y < H-2.
    void Inner(uint32_t x, uint32_t y, int32_t rgb[3]) const
    {
        const uint8_t* u2 = m_lines[y - 2];
        const uint8_t* u1 = m_lines[y - 1];
        const uint8_t* c = m_lines[y];
        const uint8_t* d1 = m_lines[y + 1];
        const uint8_t* d2 = m_lines[y + 2];
        const int32_t p = Sample<T>(c, x);
        const int32_t l = Sample<T>(c, x - 1);
        const int32_t r = Sample<T>(c, x + 1);
        const int32_t u = Sample<T>(u1, x);
        const int32_t d = Sample<T>(d1, x);
        const int32_t l2 = Sample<T>(c, x - 2);
        const int32_t r2 = Sample<T>(c, x + 2);
        const int32_t up2 = Sample<T>(u2, x);
        const int32_t dn2 = Sample<T>(d2, x);
        const int32_t diagonal = Sample<T>(u1, x - 1) + Sample<T>(u1, x + 1) + Sample<T>(d1, x - 1) +
                                 Sample<T>(d1, x + 1);
        const int colour = ColourAt(m_order, x, y);
        rgb[colour] = p;
        if (colour == kGreen) {
            rgb[ColourAt(m_order, x + 1, y)] = Quotient(5 * p + 4 * (l + r) + Half(up2 + dn2) - l2 - r2 - diagonal);
            rgb[ColourAt(m_order, x, y + 1)] = Quotient(5 * p + 4 * (u + d) + Half(l2 + r2) - up2 - dn2 - diagonal);
            return;
        }
        const int32_t distance2 = l2 + r2 + up2 + dn2;
        rgb[kGreen] = Quotient(4 * p + 2 * (l + r + u + d) - distance2);
        rgb[2 - colour] = Quotient(6 * p + 2 * diagonal - Half(3 * distance2));
    }

private:
    static int32_t Half(int32_t sum) { return Rounded ? (sum + 1) >> 1 : sum >> 1; }
    // Division toward zero, then the sample range.
    static int32_t Quotient(int32_t numerator)
    {
        return Clamp(numerator / 8, static_cast<int32_t>(sizeof(T) == 1 ? 255 : 65535));
    }

    const std::vector<const uint8_t*>& m_lines;
    BayerOrder m_order;
};

} // namespace demosaic
} // namespace ovra

#endif
