#include "ColorGimpPixels.h"

#include "ColorGimpPixelsLanes.h"

namespace ovra {
namespace gimp {

namespace {

struct SHuePlanTable
{
    SHuePlan plans[256];

    SHuePlanTable() : plans()
    {
        for (int h = 0; h < 256; ++h) {
            const int xs[3] = {h + 85, h, h - 85};
            for (int c = 0; c < 3; ++c) {
                // Value's wrap and branches, on a whole x.
                const int x = xs[c] > 255 ? xs[c] - 255 : xs[c] < 0 ? xs[c] + 255 : xs[c];
                if (x < 43 || (x >= 128 && x < 170)) {
                    plans[h].level[c] = kSlope;
                    plans[h].t = static_cast<uint8_t>(x < 43 ? x : 170 - x);
                } else {
                    plans[h].level[c] = x < 128 ? kPlateau : kFloor;
                }
            }
        }
    }
};

} // namespace

namespace {

// HueIndex rounds the half 85 t / (2 delta) = j - 1/2 down to j - 1 when the
// rounding of its quotient diff / delta left the product just below the half.
// Which halves those are depends on the quotient's value alone (a correctly
// rounded division gives one double for one fraction), so one colour per half
// tells: delta 85 reaches every half of every sector, at t = 2j - 1.
struct SHueTieTable
{
    int32_t downs[3 * 256];

    SHueTieTable() : downs()
    {
        constexpr int kDelta = 85;
        for (int sector = 0; sector < 3; ++sector)
            for (int j = 1; j < 256; ++j) {
                int diff = 2 * j - 1 - 2 * sector * kDelta;
                if (sector == 0 && diff > kDelta)
                    diff -= 6 * kDelta; // red's hues above 212.5 come from a negative diff
                if (diff < -kDelta || diff > kDelta)
                    continue; // no colour of this sector has this hue
                downs[256 * sector + j] = j - HueIndex(sector, diff, kDelta);
            }
    }
};

} // namespace

const int32_t* HueTieDowns()
{
    static const SHueTieTable table;
    return table.downs;
}

const SHuePlan* HuePlans()
{
    static const SHuePlanTable table;
    return table.plans;
}

void ComputeIndices(ELanes lanes, const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u,
                    int32_t* p, int32_t* q)
{
#if defined(__SSE2__)
    if (lanes >= ELanes::AVX2) {
        simd::NoteLanes(ELanes::AVX2);
        return ComputeIndicesAVX2(r, g, b, n, u, p, q);
    }
    if (lanes == ELanes::SSE2) {
        simd::NoteLanes(ELanes::SSE2);
        return ComputeIndicesSSE2(r, g, b, n, u, p, q);
    }
#endif
    for (uint32_t i = 0; i < n; ++i) {
        const SHsl hsl = ToHsl(r[i], g[i], b[i]);
        u[i] = hsl.gray ? kGrayHue : hsl.u;
        p[i] = hsl.p;
        q[i] = hsl.q;
    }
}

void ComputeChannels(ELanes lanes, const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r,
                     const int32_t* g, const int32_t* b, uint32_t n, int32_t* rgb)
{
#if defined(__SSE2__)
    if (lanes >= ELanes::AVX2) {
        simd::NoteLanes(ELanes::AVX2);
        return ComputeChannelsAVX2(l, s, code, r, g, b, n, rgb);
    }
    if (lanes == ELanes::SSE2) {
        simd::NoteLanes(ELanes::SSE2);
        return ComputeChannelsSSE2(l, s, code, r, g, b, n, rgb);
    }
#endif
    for (uint32_t i = 0; i < n; ++i) {
        if (code[i] & kKeepsColour) {
            rgb[i] = r[i] | g[i] << 8 | b[i] << 16;
            continue;
        }
        if (s[i] == 0) {
            rgb[i] = l[i] * 0x010101;
            continue;
        }
        const SExtremes e = ExtremesOf(l[i], s[i]);
        int32_t levels[3];
        levels[kSlope] = Value(code[i] & 0x3F, e.m1, e.m2); // the rising slope at x = t
        levels[kPlateau] = Value(85, e.m1, e.m2);           // x = 85 lies on the plateau
        levels[kFloor] = Value(200, e.m1, e.m2);            // x = 200 on the floor
        rgb[i] = levels[code[i] >> 8 & 3] | levels[code[i] >> 16 & 3] << 8 | levels[code[i] >> 24 & 3] << 16;
    }
}

} // namespace gimp
} // namespace ovra
