#include "CKQFColorGimp.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// Half away from zero.
double Round(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

struct SHsl
{
    int u; // hue 0 ... 255
    int p; // saturation index
    int q; // lightness index
    bool gray;
};

SHsl ToHsl(int r, int g, int b)
{
    const int maximum = std::max(r, std::max(g, b));
    const int minimum = std::min(r, std::min(g, b));
    const double l = (maximum + minimum) * 0.5;
    SHsl hsl{0, 0, static_cast<int>(Round(l)), maximum == minimum};
    if (hsl.gray)
        return hsl;
    const double delta = maximum - minimum;
    const double s = l < 128 ? delta * 255 / (maximum + minimum) : delta * 255 / (511 - maximum - minimum);
    double h;
    if (r == maximum)
        h = (g - b) / delta * 42.5;
    else if (g == maximum)
        h = ((b - r) / delta + 2) * 42.5;
    else
        h = ((r - g) / delta + 4) * 42.5;
    if (h < 0)
        h += 255;
    if (h > 255)
        h -= 255;
    hsl.u = static_cast<int>(Round(h));
    hsl.p = static_cast<int>(Round(s));
    return hsl;
}

struct SRange
{
    int k;
    bool blend;
    double e; // weight of range k + 1
};

SRange RangeOf(int u, bool gray, double overlap)
{
    static const int kBoundaries[7] = {21, 64, 106, 149, 192, 234, 255};
    const double w = overlap / 100 * 21;
    for (int position = 0; position < 7; ++position) {
        const int edge = kBoundaries[position];
        if (!(u < edge + w))
            continue;
        if (position == 6)
            return {0, false, 0.0};
        if (w > 1 && u > edge - w)
            return {position, true, (w + u - edge) / (2 * w)};
        return {position, false, 0.0};
    }
    // Only a negative overlap leaves hues above every boundary.
    int k = gray ? 3 : (u + 21) / 6;
    if (k > 5)
        k = 0;
    return {k, false, 0.0};
}

int BlendHue(int hk, int hn, double d, double e)
{
    if (std::abs(hk - hn) > 127) {
        // The short way round the circle: lift the smaller hue by a turn.
        if (hk < hn)
            hk += 255;
        else
            hn += 255;
        return static_cast<int>(std::trunc(d * hk + e * hn)) % 255;
    }
    return static_cast<int>(std::trunc(d * hk + e * hn));
}

uint8_t Value(double x, double m1, double m2)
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

struct SLayout
{
    uint32_t bytesPerPixel;
    uint32_t redByte;
    uint32_t blueByte;
};

bool LayoutOf(uint32_t pixelType, SLayout& layout)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case RGB8Packed: layout = {3, 0, 2}; return true;
    case BGR8Packed: layout = {3, 2, 0}; return true;
    case RGBA8Packed: layout = {4, 0, 2}; return true;
    case BGRA8Packed: layout = {4, 2, 0}; return true;
    default: return false;
    }
}

} // namespace

CKQFColorGimp::CKQFColorGimp() : TAlgorithmWithSets("KQFColorGimp", "KQFColorGimp", 5, nullptr) {}

void CKQFColorGimp::CorrectPixel(const CKQFColorGimpParams& params, uint8_t (&rgb)[3])
{
    const CKQFColorGimpParams::TableSet hue = params.GetHueTables();
    const CKQFColorGimpParams::TableSet sat = params.GetSaturationTables();
    const CKQFColorGimpParams::TableSet light = params.GetLightnessTables();
    const SHsl hsl = ToHsl(rgb[0], rgb[1], rgb[2]);
    const SRange range = RangeOf(hsl.u, hsl.gray, params.GetOverlay());
    // A colour whose ranges change nothing keeps its exact value: the trip
    // through the 8-bit hue, saturation and lightness indices is not exact.
    const int next = range.k == 5 ? 0 : range.k + 1;
    if (params.IsRangeNeutral(range.k) && (!range.blend || params.IsRangeNeutral(next)))
        return;
    int h, s, l;
    if (!range.blend) {
        h = hue[range.k][hsl.u];
        s = sat[range.k][hsl.p];
        l = light[range.k][hsl.q];
    } else {
        const int n = next;
        const double e = range.e;
        const double d = 1 - e;
        s = static_cast<int>(std::trunc(d * sat[range.k][hsl.p] + e * sat[n][hsl.p]));
        l = static_cast<int>(std::trunc(d * light[range.k][hsl.q] + e * light[n][hsl.q]));
        h = BlendHue(hue[range.k][hsl.u], hue[n][hsl.u], d, e);
    }
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(l);
        return;
    }
    const double m2 = l < 128 ? l * (s + 255.0) / 65025 : (l + s - l * s / 255.0) / 255;
    const double m1 = l / 127.5 - m2;
    rgb[0] = Value(h + 85, m1, m2);
    rgb[1] = Value(h, m1, m2);
    rgb[2] = Value(h - 85, m1, m2);
}

bool CKQFColorGimp::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* set = dynamic_cast<const CKQFColorGimpParams*>(params);
    if (!set || !input || !output)
        return false;
    uint32_t pixelType = 0;
    input->GetPixelType(pixelType);
    const bool copied = PassThroughCopier().Execute(input, output, nullptr, nullptr);
    SLayout layout{};
    if (!LayoutOf(pixelType, layout) || !copied)
        return copied;
    // The copy gave the output the input's geometry; its lines are checked
    // once more before they are edited in place.
    if (!InputFits(output))
        return false;
    set->PrepareTables(8);
    const uint32_t w = output->GetSizeX();
    const uint32_t hgt = output->GetSizeY();
    for (uint32_t y = 0; y < hgt; ++y) {
        uint8_t* line = output->GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = line + static_cast<size_t>(x) * layout.bytesPerPixel;
            uint8_t rgb[3] = {px[layout.redByte], px[1], px[layout.blueByte]};
            CorrectPixel(*set, rgb);
            px[layout.redByte] = rgb[0];
            px[1] = rgb[1];
            px[layout.blueByte] = rgb[2];
        }
    }
    return true;
}

} // namespace ovra
