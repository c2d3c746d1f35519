// The colour gimp's arithmetic per pixel: from RGB to hue, saturation and
// lightness indices (0 ... 255), and back to RGB from an adjusted hue,
// saturation and lightness. The per-pixel correction uses the scalar
// functions; the image path does the same for many pixels at a time, with
// exact whole-number fractions for the indices (and the scalar doubles'
// rounding of a hue that falls on a half) and for the levels of the way back
// (ColorGimpPixelsBody.h), so every byte equals the per-pixel correction's.
// The sources are compiled with -ffp-contract=off (no fused multiply-add).
//
// The image path's vector steps come in three widths: scalar (the functions
// below, one colour at a time), SSE2 (the baseline) and AVX2 (eight lanes
// per register, chosen at run time); each gives the same bytes.
//
// The way back: a colour of hue h, lightness l and saturation s (not 0) gets
// its channels from Value at x = h + 85 (red), h (green) and h - 85 (blue)
// with the extremes m1, m2 of l and s. Value takes one of three levels:
// Round(255 * m2) on the plateau, Round(255 * m1) on the floor, or the slope
// Round(255 * (m1 + (m2 - m1) * t / 42.5)) at a whole t of 0 ... 42 (x
// itself on the rising slope, 170 - x on the falling one). The three x lie
// 85 apart on a circle of 255 and the two slopes together span 85, so at
// most one channel of a colour is on a slope: a colour needs three levels,
// and its hue alone says which channel takes which.
#pragma once

#include "SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovra {
namespace gimp {

// Half away from zero.
inline double Round(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

// ---- to hue, saturation and lightness ---------------------------------------

struct SHsl
{
    int u; // hue 0 ... 255
    int p; // saturation index
    int q; // lightness index
    bool gray;
};

// Hue index of a colour whose largest channel is red (sector 0), green (1)
// or blue (2); diff is green - blue, blue - red or red - green, delta the
// largest channel less the smallest (not 0).
inline int HueIndex(int sector, int diff, int delta)
{
    const double d = delta;
    double h;
    if (sector == 0)
        h = diff / d * 42.5;
    else if (sector == 1)
        h = (diff / d + 2) * 42.5;
    else
        h = (diff / d + 4) * 42.5;
    if (h < 0)
        h += 255;
    if (h > 255)
        h -= 255;
    return static_cast<int>(Round(h));
}

// Saturation index from the sum and the difference (not 0) of the largest
// and the smallest channel.
inline int SaturationIndex(int sum, int delta)
{
    const double l = sum * 0.5;
    const double d = delta;
    return static_cast<int>(Round(l < 128 ? d * 255 / sum : d * 255 / (511 - sum)));
}

inline int LightnessIndex(int sum)
{
    return static_cast<int>(Round(sum * 0.5));
}

inline SHsl ToHsl(int r, int g, int b)
{
    const int maximum = std::max(r, std::max(g, b));
    const int minimum = std::min(r, std::min(g, b));
    SHsl hsl{0, 0, LightnessIndex(maximum + minimum), maximum == minimum};
    if (hsl.gray)
        return hsl;
    const int delta = maximum - minimum;
    if (r == maximum)
        hsl.u = HueIndex(0, g - b, delta);
    else if (g == maximum)
        hsl.u = HueIndex(1, b - r, delta);
    else
        hsl.u = HueIndex(2, r - g, delta);
    hsl.p = SaturationIndex(maximum + minimum, delta);
    return hsl;
}

// The hue index ComputeIndices gives a grey colour (its hue is undefined).
constexpr int32_t kGrayHue = 256;

// For each sector (red, green, blue largest) s and whole j: entry 256 s + j is
// 1 when HueIndex gives j - 1 for a colour of that sector whose exact hue
// 85 t / (2 delta) is j - 1/2 (its doubles fall just below the half), else 0.
const int32_t* HueTieDowns();

// The image path's widths; AVX-VNNI runs the AVX2 form.
using simd::ELanes;
using simd::WidestLanes;

// ToHsl of n colours r[i], g[i], b[i] (0 ... 255): u[i] is the hue index,
// or kGrayHue for a grey (then p[i] is 0), p[i] the saturation index and
// q[i] the lightness index. Every array is 16-byte aligned and holds valid
// values up to n rounded up to a multiple of eight (AVX2 takes eight lanes a
// register here).
void ComputeIndices(ELanes lanes, const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u,
                    int32_t* p, int32_t* q);

// ---- back to RGB --------------------------------------------------------------

struct SExtremes
{
    double m1, m2;
};

inline SExtremes ExtremesOf(int l, int s)
{
    const double m2 = l < 128 ? l * (s + 255.0) / 65025 : (l + s - l * s / 255.0) / 255;
    return {l / 127.5 - m2, m2};
}

// One channel at x (-85 ... 340) between the extremes m1 and m2.
inline uint8_t Value(double x, double m1, double m2)
{
    if (x > 255)
        x -= 255;
    if (x < 0)
        x += 255;
    double f;
    if (x < 42.5)
        f = m1 + (m2 - m1) * x / 42.5;
    else if (x < 127.5)
        f = m2;
    else if (x < 170)
        f = m1 + (m2 - m1) * (170 - x) / 42.5;
    else
        f = m1;
    const double v = Round(255 * f);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The levels of a colour: each channel takes one of them.
enum ELevel : uint8_t {
    kSlope = 0,
    kPlateau = 1, // m2
    kFloor = 2,   // m1
};

// Which level each channel (red, green, blue) of a colour of hue h takes,
// and the t of its slope (0 when no channel is on a slope).
struct SHuePlan
{
    uint8_t t;
    ELevel level[3];
};

// The plan of every hue 0 ... 255, from Value's branches.
const SHuePlan* HuePlans();

// A colour's plan as one word for the vector step: bits 0-5 the slope
// position t, kKeepsColour set when the colour keeps its own channels, and
// bytes 1, 2 and 3 the level (an ELevel) of red, green and blue.
constexpr int32_t kKeepsColour = 0x80;

inline int32_t PlanCode(const SHuePlan& plan)
{
    return plan.t | plan.level[0] << 8 | plan.level[1] << 16 | plan.level[2] << 24;
}

// The channels of n colours back from lightness l[i], saturation s[i] (0:
// the grey of lightness l[i]) and the plan code[i] of their hue, into
// rgb[i] as red | green << 8 | blue << 16; a colour that keeps its channels
// gets r[i] | g[i] << 8 | b[i] << 16. Every array is 16-byte aligned and
// holds valid values up to n rounded up to a multiple of four.
void ComputeChannels(ELanes lanes, const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r,
                     const int32_t* g, const int32_t* b, uint32_t n, int32_t* rgb);

} // namespace gimp
} // namespace ovra
