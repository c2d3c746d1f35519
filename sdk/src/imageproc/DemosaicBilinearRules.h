// The per-pixel rules of the bilinear demosaic, shared by its scalar routine,
// the scalar tail of its SSE2 routine and the frame mode other demosaics use.
#ifndef OVRA_IMAGEPROC_DEMOSAICBILINEARRULES_H
#define OVRA_IMAGEPROC_DEMOSAICBILINEARRULES_H

#include "DemosaicSupport.h"

namespace ovra {
namespace demosaic {

// Mean rounded half up.
inline int32_t Avg(int32_t a, int32_t b)
{
    return (a + b + 1) >> 1;
}

template <typename T>
class TBilinearRules
{
public:
    TBilinearRules(const std::vector<const uint8_t*>& lines, BayerOrder order, uint32_t width, uint32_t height)
        : m_lines(lines), m_order(order), m_width(width), m_height(height)
    {}

    // A site with all eight neighbours inside the image.
    void Inner(uint32_t x, uint32_t y, int32_t rgb[3]) const
    {
        const uint8_t* up = m_lines[y - 1];
        const uint8_t* centre = m_lines[y];
        const uint8_t* down = m_lines[y + 1];
        const int colour = ColourAt(m_order, x, y);
        const int32_t horizontal = Avg(Sample<T>(centre, x - 1), Sample<T>(centre, x + 1));
        const int32_t vertical = Avg(Sample<T>(up, x), Sample<T>(down, x));
        rgb[colour] = Sample<T>(centre, x);
        if (colour == kGreen) {
            rgb[ColourAt(m_order, x + 1, y)] = horizontal;
            rgb[ColourAt(m_order, x, y + 1)] = vertical;
            return;
        }
        rgb[kGreen] = Avg(vertical, horizontal);
        rgb[2 - colour] = Avg(Avg(Sample<T>(up, x - 1), Sample<T>(down, x - 1)),
                              Avg(Sample<T>(up, x + 1), Sample<T>(down, x + 1)));
    }

    // Any site; neighbours outside the image are mirrored back inside.
    void Any(uint32_t x, uint32_t y, int32_t rgb[3]) const
    {
        const bool edgeColumn = x == 0 || x + 1 == m_width;
        const bool edgeLine = y == 0 || y + 1 == m_height;
        if (!edgeColumn && !edgeLine) {
            Inner(x, y, rgb);
            return;
        }
        const uint32_t left = x > 0 ? x - 1 : x + 1;
        const uint32_t right = x + 1 < m_width ? x + 1 : x - 1;
        const uint8_t* up = m_lines[y > 0 ? y - 1 : y + 1];
        const uint8_t* centre = m_lines[y];
        const uint8_t* down = m_lines[y + 1 < m_height ? y + 1 : y - 1];
        const int32_t l = Sample<T>(centre, left);
        const int32_t r = Sample<T>(centre, right);
        const int32_t u = Sample<T>(up, x);
        const int32_t d = Sample<T>(down, x);
        const int colour = ColourAt(m_order, x, y);
        rgb[colour] = Sample<T>(centre, x);
        if (colour == kGreen) {
            rgb[ColourAt(m_order, x + 1, y)] = Avg(l, r);
            rgb[ColourAt(m_order, x, y + 1)] = Avg(u, d);
            return;
        }
        rgb[2 - colour] = Avg(Avg(Sample<T>(up, left), Sample<T>(down, left)),
                              Avg(Sample<T>(up, right), Sample<T>(down, right)));
        // Mirroring makes two of the four neighbours the same sample at an
        // edge: the distinct ones are averaged, a corner has only two.
        if (edgeColumn && edgeLine)
            rgb[kGreen] = Avg(l, u);
        else if (edgeColumn)
            rgb[kGreen] = (l + u + d) / 3;
        else
            rgb[kGreen] = (l + r + u) / 3;
    }

private:
    const std::vector<const uint8_t*>& m_lines;
    BayerOrder m_order;
    uint32_t m_width;
    uint32_t m_height;
};

} // namespace demosaic
} // namespace ovra

#endif
