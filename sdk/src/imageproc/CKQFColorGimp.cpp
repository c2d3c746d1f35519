#include "CKQFColorGimp.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

// Hue index of a colour whose largest channel is red (sector 0), green (1)
// or blue (2); diff is green - blue, blue - red or red - green, delta the
// largest channel less the smallest (not 0).
int HueIndex(int sector, int diff, int delta)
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
int SaturationIndex(int sum, int delta)
{
    const double l = sum * 0.5;
    const double d = delta;
    return static_cast<int>(Round(l < 128 ? d * 255 / sum : d * 255 / (511 - sum)));
}

int LightnessIndex(int sum)
{
    return static_cast<int>(Round(sum * 0.5));
}

SHsl ToHsl(int r, int g, int b)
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

struct SAdjusted
{
    bool keep; // the colour keeps its exact value
    int h, s, l;
};

// The hue, saturation and lightness of a colour of range `range` and indices
// u, p, q after its range's tables (or the blend of two ranges' tables).
SAdjusted Adjust(const CKQFColorGimpParams& params, const SRange& range, int u, int p, int q)
{
    const CKQFColorGimpParams::TableSet hue = params.GetHueTables();
    const CKQFColorGimpParams::TableSet sat = params.GetSaturationTables();
    const CKQFColorGimpParams::TableSet light = params.GetLightnessTables();
    // A colour whose ranges change nothing keeps its exact value: the trip
    // through the 8-bit hue, saturation and lightness indices is not exact.
    const int next = range.k == 5 ? 0 : range.k + 1;
    if (params.IsRangeNeutral(range.k) && (!range.blend || params.IsRangeNeutral(next)))
        return {true, 0, 0, 0};
    if (!range.blend)
        return {false, hue[range.k][u], sat[range.k][p], light[range.k][q]};
    const double e = range.e;
    const double d = 1 - e;
    return {false, BlendHue(hue[range.k][u], hue[next][u], d, e),
            static_cast<int>(std::trunc(d * sat[range.k][p] + e * sat[next][p])),
            static_cast<int>(std::trunc(d * light[range.k][q] + e * light[next][q]))};
}

struct SExtremes
{
    double m1, m2;
};

SExtremes ExtremesOf(int l, int s)
{
    const double m2 = l < 128 ? l * (s + 255.0) / 65025 : (l + s - l * s / 255.0) / 255;
    return {l / 127.5 - m2, m2};
}

// Back to RGB from hue h, saturation s (not 0) and the extremes of lightness l and s.
void ToRgb(int h, const SExtremes& x, uint8_t (&rgb)[3])
{
    rgb[0] = Value(h + 85, x.m1, x.m2);
    rgb[1] = Value(h, x.m1, x.m2);
    rgb[2] = Value(h - 85, x.m1, x.m2);
}

// Tables of the steps that depend on no parameter, built once: the hue and
// saturation indices of every (largest channel, difference, delta) and
// (sum, delta), and the RGB values of every hue, lightness and saturation.
class CFixedTables
{
public:
    static const CFixedTables& Get()
    {
        static const std::unique_ptr<CFixedTables> tables(new CFixedTables);
        return *tables;
    }

    // Hue, saturation and lightness indices of one colour, as ToHsl gives them.
    SHsl Hsl(int r, int g, int b) const
    {
        const int maximum = std::max(r, std::max(g, b));
        const int minimum = std::min(r, std::min(g, b));
        const int sum = maximum + minimum;
        const int delta = maximum - minimum;
        if (delta == 0)
            return {0, 0, m_lightness[sum], true};
        const int sector = r == maximum ? 0 : g == maximum ? 1 : 2;
        const int diff = sector == 0 ? g - b : sector == 1 ? b - r : r - g;
        return {m_hue[(sector * 256 + delta) * 511 + diff + 255], m_saturation[sum * 256 + delta], m_lightness[sum],
                false};
    }

    // The values of lightness l and saturation s (not 0) that Rgb reads:
    // 45 bytes at the start of a row of one cache line, so a colour's
    // values cost one line fetched.
    const uint8_t* ValueRow(int l, int s) const { return m_valueRows + (l * 256 + s) * kValueRowBytes; }

    // ToRgb of hue h with the extremes of the lightness and saturation
    // whose ValueRow is `values`.
    void Rgb(int h, const uint8_t* values, uint8_t (&rgb)[3]) const
    {
        rgb[0] = values[m_code[h + 85 + kCodeOffset]];
        rgb[1] = values[m_code[h + kCodeOffset]];
        rgb[2] = values[m_code[h - 85 + kCodeOffset]];
    }

private:
    CFixedTables() : m_hue(3 * 256 * 511), m_saturation(511 * 256), m_lightness(511),
                     m_values(256 * 256 * kValueRowBytes + kValueRowBytes),
                     m_valueRows(AlignedRows(m_values.data()))
    {
        for (int sector = 0; sector < 3; ++sector)
            for (int delta = 1; delta < 256; ++delta)
                for (int diff = -delta; diff <= delta; ++diff)
                    m_hue[(sector * 256 + delta) * 511 + diff + 255] = static_cast<uint8_t>(HueIndex(sector, diff, delta));
        for (int sum = 0; sum < 511; ++sum) {
            m_lightness[sum] = static_cast<uint8_t>(LightnessIndex(sum));
            // A sum of channels 0 ... 255 allows a delta up to the smaller of sum and 510 - sum.
            const int most = std::min(sum, 510 - sum);
            for (int delta = 1; delta <= most; ++delta)
                m_saturation[sum * 256 + delta] = static_cast<uint8_t>(SaturationIndex(sum, delta));
        }
        // Value depends on its x only through the branch it takes and, on the
        // two slopes, through x or 170 - x (0 ... 42): each x gets the code
        // of one representative, and each lightness and saturation a row of
        // Value at the representatives.
        int representative[kValueCodes];
        for (int x = -85; x <= 340; ++x) {
            const int wrapped = x > 255 ? x - 255 : x < 0 ? x + 255 : x;
            int code;
            if (wrapped < 43)
                code = wrapped;
            else if (wrapped < 128)
                code = 43;
            else if (wrapped < 170)
                code = 170 - wrapped;
            else
                code = 44;
            m_code[x + kCodeOffset] = static_cast<uint8_t>(code);
            representative[code] = x;
        }
        for (int l = 0; l < 256; ++l)
            for (int s = 1; s < 256; ++s) {
                const SExtremes e = ExtremesOf(l, s);
                uint8_t* values = m_valueRows + (l * 256 + s) * kValueRowBytes;
                for (int code = 0; code < kValueCodes; ++code)
                    values[code] = Value(representative[code], e.m1, e.m2);
            }
    }

    static constexpr int kValueCodes = 45;
    static constexpr int kValueRowBytes = 64; // a cache line on the processors we run on

    static uint8_t* AlignedRows(uint8_t* storage)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage);
        return storage + (kValueRowBytes - address % kValueRowBytes) % kValueRowBytes;
    }
    static constexpr int kCodeOffset = 85; // hues h - 85 ... h + 85 of h = 0 ... 255

    std::vector<uint8_t> m_hue;
    std::vector<uint8_t> m_saturation;
    std::vector<uint8_t> m_lightness;
    uint8_t m_code[426];
    std::vector<uint8_t> m_values; // storage of the rows, one row longer for the alignment
    uint8_t* m_valueRows;          // the first whole row in m_values
};

// The parameter set's adjustment of every hue index, saturation index and
// lightness index, per run: entry u holds colours of hue index u, entry
// kGray the grey colours (whose range may differ when the overlap is negative).
class CRunTables
{
public:
    static constexpr int kGray = 256;

    explicit CRunTables(const CKQFColorGimpParams& params) : m_entry(257), m_sat(257 * 256), m_light(257 * 256)
    {
        for (int u = 0; u <= kGray; ++u) {
            const bool gray = u == kGray;
            const int hueIndex = gray ? 0 : u;
            const SRange range = RangeOf(hueIndex, gray, params.GetOverlay());
            const SAdjusted first = Adjust(params, range, hueIndex, 0, 0);
            m_entry[u] = {first.keep, static_cast<uint8_t>(first.h)};
            if (first.keep)
                continue;
            // Saturation depends on p only and lightness on q only.
            for (int i = 0; i < 256; ++i) {
                const SAdjusted a = Adjust(params, range, hueIndex, i, i);
                m_sat[u * 256 + i] = static_cast<uint8_t>(a.s);
                m_light[u * 256 + i] = static_cast<uint8_t>(a.l);
            }
        }
    }

    // The correction of one colour, decided from the small tables; only a
    // colour of its own reads the large value table, at `values`.
    struct SStep
    {
        const uint8_t* values; // null: keep the colour, or grey when `grey`
        uint8_t h;
        uint8_t grey; // the grey level when values is null and `isGrey`
        bool isGrey;
    };

    SStep Decide(const CFixedTables& fixed, int r, int g, int b) const
    {
        const SHsl hsl = fixed.Hsl(r, g, b);
        const int u = hsl.gray ? kGray : hsl.u;
        const SEntry& entry = m_entry[u];
        if (entry.keep)
            return {nullptr, 0, 0, false};
        const int s = m_sat[u * 256 + hsl.p];
        const int l = m_light[u * 256 + hsl.q];
        if (s == 0)
            return {nullptr, 0, static_cast<uint8_t>(l), true};
        return {fixed.ValueRow(l, s), entry.h, 0, false};
    }

    static void Apply(const CFixedTables& fixed, const SStep& step, uint8_t (&rgb)[3])
    {
        if (step.values)
            fixed.Rgb(step.h, step.values, rgb);
        else if (step.isGrey)
            rgb[0] = rgb[1] = rgb[2] = step.grey;
    }

private:
    struct SEntry
    {
        bool keep;
        uint8_t h;
    };
    std::vector<SEntry> m_entry;
    std::vector<uint8_t> m_sat;
    std::vector<uint8_t> m_light;
};

// Lines per band below which a thread costs more than it saves.
constexpr uint32_t kMinLinesPerBand = 64;

// Corrects the w pixels of one line in place, a run of pixels at a time:
// first every pixel's step is decided and its value row fetched ahead,
// then the steps are applied, so the reads of the large value table
// overlap instead of waiting one after the other.
void CorrectLine(const CFixedTables& fixed, const CRunTables& tables, const SLayout& layout, uint8_t* line,
                 uint32_t w)
{
    constexpr uint32_t kRun = 128;
    CRunTables::SStep steps[kRun];
    for (uint32_t start = 0; start < w; start += kRun) {
        const uint32_t n = std::min(kRun, w - start);
        uint8_t* run = line + static_cast<size_t>(start) * layout.bytesPerPixel;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* px = run + static_cast<size_t>(i) * layout.bytesPerPixel;
            steps[i] = tables.Decide(fixed, px[layout.redByte], px[1], px[layout.blueByte]);
            if (steps[i].values)
                __builtin_prefetch(steps[i].values);
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* px = run + static_cast<size_t>(i) * layout.bytesPerPixel;
            uint8_t rgb[3] = {px[layout.redByte], px[1], px[layout.blueByte]};
            CRunTables::Apply(fixed, steps[i], rgb);
            px[layout.redByte] = rgb[0];
            px[1] = rgb[1];
            px[layout.blueByte] = rgb[2];
        }
    }
}

} // namespace

CKQFColorGimp::CKQFColorGimp() : TAlgorithmWithSets("KQFColorGimp", "KQFColorGimp", 5, nullptr) {}

void CKQFColorGimp::CorrectPixel(const CKQFColorGimpParams& params, uint8_t (&rgb)[3])
{
    const SHsl hsl = ToHsl(rgb[0], rgb[1], rgb[2]);
    const SAdjusted a = Adjust(params, RangeOf(hsl.u, hsl.gray, params.GetOverlay()), hsl.u, hsl.p, hsl.q);
    if (a.keep)
        return;
    if (a.s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(a.l);
        return;
    }
    ToRgb(a.h, ExtremesOf(a.l, a.s), rgb);
}

bool CKQFColorGimp::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return Run(input, output, params, 0);
}

bool CKQFColorGimp::Run(const IImageBitmap* input, IImageBitmap* output, const IParams* params, uint32_t maxBands)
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
    const CFixedTables& fixed = CFixedTables::Get();
    const CRunTables tables(*set);
    const uint32_t w = output->GetSizeX();
    ForEachRowBand(output->GetSizeY(), kMinLinesPerBand, maxBands, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y)
            CorrectLine(fixed, tables, layout, output->GetRawData(y), w);
    });
    return true;
}

} // namespace ovra
