// A straightforward per-pixel model of the bilinear rules with mirrored
// edges, written from the rules rather than from the library's code.
#ifndef OVRA_TESTS_BILINEAR_REFERENCE_H
#define OVRA_TESTS_BILINEAR_REFERENCE_H

#include "DemosaicTestSupport.h"

namespace ovra {
namespace test {

inline int32_t RoundedMean(int32_t a, int32_t b)
{
    return (a + b + 1) / 2;
}

// r, g, b of site (x, y) by the bilinear rules.
inline std::array<int32_t, 3> ReferenceBilinear(const IImageBitmap& in, const SFormat& f, int x, int y)
{
    const int w = static_cast<int>(in.GetSizeX());
    const int h = static_cast<int>(in.GetSizeY());
    auto s = [&](int xx, int yy) {
        if (xx < 0)
            xx = 1;
        if (xx >= w)
            xx = w - 2;
        if (yy < 0)
            yy = 1;
        if (yy >= h)
            yy = h - 2;
        return SampleOf(in, static_cast<uint32_t>(xx), static_cast<uint32_t>(yy));
    };
    std::array<int32_t, 3> rgb{};
    const int colour = SiteColour(f, x, y);
    rgb[colour] = s(x, y);
    if (colour == 1) {
        rgb[SiteColour(f, x + 1, y)] = RoundedMean(s(x - 1, y), s(x + 1, y));
        rgb[SiteColour(f, x, y + 1)] = RoundedMean(s(x, y - 1), s(x, y + 1));
        return rgb;
    }
    rgb[2 - colour] = RoundedMean(RoundedMean(s(x - 1, y - 1), s(x - 1, y + 1)),
                                  RoundedMean(s(x + 1, y - 1), s(x + 1, y + 1)));
    const bool edgeX = x == 0 || x == w - 1;
    const bool edgeY = y == 0 || y == h - 1;
    if (edgeX && edgeY)
        rgb[1] = RoundedMean(s(x - 1, y), s(x, y - 1));
    else if (edgeX)
        rgb[1] = (s(x - 1, y) + s(x, y - 1) + s(x, y + 1)) / 3;
    else if (edgeY)
        rgb[1] = (s(x - 1, y) + s(x + 1, y) + s(x, y - 1)) / 3;
    else
        rgb[1] = RoundedMean(RoundedMean(s(x, y - 1), s(x, y + 1)), RoundedMean(s(x - 1, y), s(x + 1, y)));
    return rgb;
}

// The raw-colour pixel of site (x, y).
inline std::array<int32_t, 3> ReferenceColorized(const IImageBitmap& in, const SFormat& f, int x, int y)
{
    std::array<int32_t, 3> rgb{};
    rgb[SiteColour(f, x, y)] = SampleOf(in, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return rgb;
}

inline std::array<int32_t, 4> WithAlpha(const std::array<int32_t, 3>& rgb, const SFormat& f, int32_t alpha = 255)
{
    return {rgb[0], rgb[1], rgb[2], f.bits == 8 ? alpha : -1};
}

} // namespace test
} // namespace ovra

#endif
