#include "CKQFColorGimp.h"

#include "CCopyImageBitmap.h"
#include "ColorGimpPixels.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"

#if defined(__SSE2__)
#include "SimdSupport.h"
#endif

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

namespace ovra {

namespace {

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

// Back to RGB from hue h, saturation s (not 0) and the extremes of lightness l and s.
void ToRgb(int h, const gimp::SExtremes& x, uint8_t (&rgb)[3])
{
    rgb[0] = gimp::Value(h + 85, x.m1, x.m2);
    rgb[1] = gimp::Value(h, x.m1, x.m2);
    rgb[2] = gimp::Value(h - 85, x.m1, x.m2);
}

// The parameter set's adjustment of every hue index, saturation index and
// lightness index, per run: entry u holds colours of hue index u, entry
// kGrayHue the grey colours (whose range may differ when the overlap is
// negative). Neighbouring hues of one range share their saturation and
// lightness rows, so the rows a frame reads are few and stay in the cache
// unless the ranges blend.
class CRunTables
{
public:
    struct SEntry
    {
        int32_t code;      // the plan code of the adjusted hue (which depends on u alone), or kKeepsColour
        uint32_t satRow;   // offset of the saturation row
        uint32_t lightRow; // offset of the lightness row
    };

    explicit CRunTables(const CKQFColorGimpParams& params) : m_entry(kEntries), m_sat(256), m_light(256)
    {
        // Row 0 (zeros) serves the hues whose colours keep their values.
        uint8_t sat[256], light[256];
        SRange previous{-1, false, 0.0};
        for (int u = 0; u <= gimp::kGrayHue; ++u) {
            const bool gray = u == gimp::kGrayHue;
            const int hueIndex = gray ? 0 : u;
            const SRange range = RangeOf(hueIndex, gray, params.GetOverlay());
            // Outside a blend the rows depend on the range alone: a hue of the
            // range before takes its rows without computing them again.
            const bool sameRows = !range.blend && !previous.blend && range.k == previous.k;
            previous = range;
            const SAdjusted first = Adjust(params, range, hueIndex, 0, 0);
            m_entry[u] = {first.keep ? gimp::kKeepsColour : gimp::PlanCode(gimp::HuePlans()[first.h]), 0, 0};
            if (first.keep)
                continue;
            m_keepsAll = false;
            if (sameRows) {
                m_entry[u].satRow = m_entry[u - 1].satRow;
                m_entry[u].lightRow = m_entry[u - 1].lightRow;
                continue;
            }
            // Saturation depends on p only and lightness on q only.
            for (int i = 0; i < 256; ++i) {
                const SAdjusted a = Adjust(params, range, hueIndex, i, i);
                sat[i] = static_cast<uint8_t>(a.s);
                light[i] = static_cast<uint8_t>(a.l);
            }
            m_entry[u].satRow = RowOf(m_sat, sat);
            m_entry[u].lightRow = RowOf(m_light, light);
        }
        for (int u = 0; u < kEntries; ++u)
            m_code[u] = m_entry[u].code;
        FindSharedRows();
    }

    // True when every colour keeps its value: the image needs no pass.
    bool KeepsAll() const { return m_keepsAll; }

    // The tables as plain pointers, held in registers by a run's loop: a
    // colour of hue index u (or kGrayHue), saturation index p and lightness
    // index q takes the entry e = entry[u], saturation sat[e.satRow + p]
    // (0: a grey) and lightness light[e.lightRow + q].
    struct SView
    {
        const SEntry* entry;
        const uint8_t* sat;
        const uint8_t* light;
        // When every hue that changes its colours reads the same rows (a
        // single range edited, or every range alike, without blending): the
        // plan codes alone, and the shared saturation and lightness rows.
        // A colour that keeps its value reads them too; its levels are
        // not used.
        const int32_t* code;
        const uint8_t* sharedSat; // null: the rows differ by hue
        const uint8_t* sharedLight;
    };

    SView View() const
    {
        const bool shared = m_sharedSat != kNoRow;
        return {m_entry.data(),
                m_sat.data(),
                m_light.data(),
                m_code.data(),
                shared ? m_sat.data() + m_sharedSat : nullptr,
                shared ? m_light.data() + m_sharedLight : nullptr};
    }

private:
    static constexpr int kEntries = gimp::kGrayHue + 1;
    static constexpr uint32_t kNoRow = ~0u;

    void FindSharedRows()
    {
        for (const SEntry& e : m_entry) {
            if (e.code == gimp::kKeepsColour)
                continue;
            if (m_sharedSat == kNoRow) {
                m_sharedSat = e.satRow;
                m_sharedLight = e.lightRow;
            } else if (e.satRow != m_sharedSat || e.lightRow != m_sharedLight) {
                m_sharedSat = m_sharedLight = kNoRow;
                return;
            }
        }
    }

    // The offset of `row` in `rows`: the last row when it is the same, else
    // a new one.
    static uint32_t RowOf(std::vector<uint8_t>& rows, const uint8_t (&row)[256])
    {
        const size_t last = rows.size() - 256;
        if (last != 0 && std::memcmp(rows.data() + last, row, 256) == 0)
            return static_cast<uint32_t>(last);
        rows.insert(rows.end(), row, row + 256);
        return static_cast<uint32_t>(rows.size() - 256);
    }

    std::vector<SEntry> m_entry;
    std::vector<int32_t> m_code = std::vector<int32_t>(kEntries);
    uint32_t m_sharedSat = kNoRow;
    uint32_t m_sharedLight = kNoRow;
    std::vector<uint8_t> m_sat;
    std::vector<uint8_t> m_light;
    bool m_keepsAll = true;
};

// Pixels corrected together: their indices, then their channels, are
// computed a register of lanes at a time.
constexpr uint32_t kRun = 128;

// Working arrays of one run, 16-byte aligned for the vector loads.
struct SRunLanes
{
    // The run's pixels: channels, indices, the lightness, saturation and
    // plan code their tables give them, and their corrected channels.
    alignas(16) int32_t r[kRun];
    alignas(16) int32_t g[kRun];
    alignas(16) int32_t b[kRun];
    alignas(16) int32_t u[kRun];
    alignas(16) int32_t p[kRun];
    alignas(16) int32_t q[kRun];
    alignas(16) int32_t l[kRun];
    alignas(16) int32_t s[kRun];
    alignas(16) int32_t code[kRun];
    alignas(16) int32_t rgb[kRun]; // red | green << 8 | blue << 16
};

// Lanes per register of the vector steps (at most): they read and write
// whole blocks.
constexpr uint32_t kLaneBlock = 8;

// Two neighbouring lanes as one word, lane i in the low half.
inline uint64_t PairAt(const int32_t* lanes)
{
    uint64_t word;
    std::memcpy(&word, lanes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = word << 32 | word >> 32;
#endif
    return word;
}

inline void StorePair(int32_t* lanes, int32_t first, int32_t second)
{
    uint64_t word = static_cast<uint32_t>(first) | static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = word << 32 | word >> 32;
#endif
    std::memcpy(lanes, &word, sizeof word);
}

// The rest of the last block of lanes gets a valid colour, so the vector
// steps see defined values.
void FillBlock(int32_t* a, int32_t* b, int32_t* c, uint32_t count, int32_t va, int32_t vb, int32_t vc)
{
    for (uint32_t j = count; j % kLaneBlock != 0; ++j) {
        a[j] = va;
        b[j] = vb;
        c[j] = vc;
    }
}

// The channels of the run's first pixels into the lanes, four four-byte
// pixels a register; returns how many pixels it took (none of three bytes).
template <class TLayout>
uint32_t SpreadFourBytePixels(const uint8_t* run, uint32_t n, SRunLanes& lanes)
{
#if defined(__SSE2__)
    if (TLayout::kBytesPerPixel == 4) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i pixels = simd::Load(run + 4 * i);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes.r + i),
                            _mm_and_si128(_mm_srli_epi32(pixels, 8 * TLayout::kRedByte), byte));
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes.g + i), _mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes.b + i),
                            _mm_and_si128(_mm_srli_epi32(pixels, 8 * TLayout::kBlueByte), byte));
        }
        return i;
    }
#endif
    (void)run, (void)n, (void)lanes;
    return 0;
}

// The corrected channels of the run's first pixels into `to`, four
// four-byte pixels a register, each with the fourth byte of its pixel in
// `from`; returns how many pixels it wrote (none of three bytes).
template <class TLayout>
uint32_t GatherFourBytePixels(const SRunLanes& lanes, uint32_t n, const uint8_t* from, uint8_t* to)
{
#if defined(__SSE2__)
    if (TLayout::kBytesPerPixel == 4) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i fourth = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i rgb = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.rgb + i));
            const __m128i red = _mm_slli_epi32(_mm_and_si128(rgb, byte), 8 * TLayout::kRedByte);
            const __m128i green = _mm_and_si128(rgb, _mm_set1_epi32(0xFF00));
            const __m128i blue = _mm_slli_epi32(_mm_srli_epi32(rgb, 16), 8 * TLayout::kBlueByte);
            const __m128i kept = _mm_and_si128(simd::Load(from + 4 * i), fourth);
            simd::Store(to + 4 * i, _mm_or_si128(_mm_or_si128(kept, red), _mm_or_si128(green, blue)));
        }
        return i;
    }
#endif
    (void)lanes, (void)n, (void)from, (void)to;
    return 0;
}

// Corrects the n pixels at `from` into `to` (the same pixels, or those of
// another bitmap of the same geometry): their indices are computed
// together, each pixel takes its lightness, saturation and plan from the
// run tables, then their channels are computed together and written (a
// pixel that keeps its colour gets its own channels again). Every pixel is
// read before the first is written, and every byte of each pixel written,
// so the output needs no copy of the input first. TLayout gives the
// pixel's size and the bytes of red and blue as constants.
template <class TLayout>
void CorrectRun(const CRunTables& tables, gimp::ELanes width, const uint8_t* from, uint8_t* to, uint32_t n,
                SRunLanes& lanes)
{
    constexpr uint32_t kBytes = TLayout::kBytesPerPixel, kRed = TLayout::kRedByte, kBlue = TLayout::kBlueByte;
    for (uint32_t i = SpreadFourBytePixels<TLayout>(from, n, lanes); i < n; ++i) {
        const uint8_t* px = from + i * kBytes;
        lanes.r[i] = px[kRed];
        lanes.g[i] = px[1];
        lanes.b[i] = px[kBlue];
    }
    FillBlock(lanes.r, lanes.g, lanes.b, n, 0, 0, 0);
    gimp::ComputeIndices(width, lanes.r, lanes.g, lanes.b, n, lanes.u, lanes.p, lanes.q);

    const CRunTables::SView view = tables.View();
    if (view.sharedSat) {
        // No row to look up per pixel: three independent loads each, two
        // pixels' indices read and entries written as one 64-bit word (the
        // loop is bound by its loads and stores).
        uint32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            const uint64_t u = PairAt(lanes.u + i), p = PairAt(lanes.p + i), q = PairAt(lanes.q + i);
            StorePair(lanes.code + i, view.code[static_cast<uint32_t>(u)], view.code[u >> 32]);
            StorePair(lanes.s + i, view.sharedSat[static_cast<uint32_t>(p)], view.sharedSat[p >> 32]);
            StorePair(lanes.l + i, view.sharedLight[static_cast<uint32_t>(q)], view.sharedLight[q >> 32]);
        }
        if (i < n) {
            lanes.code[i] = view.code[lanes.u[i]];
            lanes.s[i] = view.sharedSat[lanes.p[i]];
            lanes.l[i] = view.sharedLight[lanes.q[i]];
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const CRunTables::SEntry& entry = view.entry[lanes.u[i]];
            lanes.code[i] = entry.code;
            lanes.s[i] = view.sat[entry.satRow + lanes.p[i]];
            lanes.l[i] = view.light[entry.lightRow + lanes.q[i]];
        }
    }
    FillBlock(lanes.l, lanes.s, lanes.code, n, 0, 0, gimp::kKeepsColour);
    gimp::ComputeChannels(width, lanes.l, lanes.s, lanes.code, lanes.r, lanes.g, lanes.b, n, lanes.rgb);

    for (uint32_t i = GatherFourBytePixels<TLayout>(lanes, n, from, to); i < n; ++i) {
        uint8_t* px = to + i * kBytes;
        if (kBytes == 4)
            px[3] = from[i * kBytes + 3]; // the fourth byte (alpha) of both four-byte layouts
        px[kRed] = static_cast<uint8_t>(lanes.rgb[i]);
        px[1] = static_cast<uint8_t>(lanes.rgb[i] >> 8);
        px[kBlue] = static_cast<uint8_t>(lanes.rgb[i] >> 16);
    }
}

template <uint32_t bytesPerPixel, uint32_t redByte, uint32_t blueByte>
struct TLayout
{
    static constexpr uint32_t kBytesPerPixel = bytesPerPixel;
    static constexpr uint32_t kRedByte = redByte;
    static constexpr uint32_t kBlueByte = blueByte;
};

// Lines first ... end - 1 of `input` corrected into `output` (the same
// bitmap, or one of the same geometry), a run of pixels at a time, so the
// image is read and written once.
template <class TLayout>
void CorrectLines(const CRunTables& tables, gimp::ELanes width, const IImageBitmap& input, IImageBitmap& output,
                  uint32_t first, uint32_t end)
{
    const uint32_t w = output.GetSizeX();
    SRunLanes lanes;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* from = input.GetRawData(y);
        uint8_t* line = output.GetRawData(y);
        for (uint32_t start = 0; start < w; start += kRun) {
            const size_t offset = static_cast<size_t>(start) * TLayout::kBytesPerPixel;
            CorrectRun<TLayout>(tables, width, from + offset, line + offset, std::min(kRun, w - start), lanes);
        }
    }
}

using FCorrectLines = void (*)(const CRunTables&, gimp::ELanes, const IImageBitmap&, IImageBitmap&, uint32_t, uint32_t);

// The line corrector of an 8-bit colour format, or null for any other.
FCorrectLines CorrectorOf(uint32_t pixelType)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case RGB8Packed: return CorrectLines<TLayout<3, 0, 2>>;
    case BGR8Packed: return CorrectLines<TLayout<3, 2, 0>>;
    case RGBA8Packed: return CorrectLines<TLayout<4, 0, 2>>;
    case BGRA8Packed: return CorrectLines<TLayout<4, 2, 0>>;
    default: return nullptr;
    }
}

} // namespace

CKQFColorGimp::CKQFColorGimp() : TAlgorithmWithSets("KQFColorGimp", "KQFColorGimp", 5, nullptr)
{}

void CKQFColorGimp::CorrectPixel(const CKQFColorGimpParams& params, uint8_t (&rgb)[3])
{
    const gimp::SHsl hsl = gimp::ToHsl(rgb[0], rgb[1], rgb[2]);
    const SAdjusted a = Adjust(params, RangeOf(hsl.u, hsl.gray, params.GetOverlay()), hsl.u, hsl.p, hsl.q);
    if (a.keep)
        return;
    if (a.s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(a.l);
        return;
    }
    ToRgb(a.h, gimp::ExtremesOf(a.l, a.s), rgb);
}

bool CKQFColorGimp::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return Run(input, output, params, 0, Lanes());
}

bool CKQFColorGimp::Run(const IImageBitmap* input, IImageBitmap* output, const IParams* params, uint32_t maxBands,
                        gimp::ELanes lanes)
{
    const auto* set = dynamic_cast<const CKQFColorGimpParams*>(params);
    if (!set || !input || !output)
        return false;
    uint32_t pixelType = 0;
    input->GetPixelType(pixelType);
    const FCorrectLines correct = CorrectorOf(pixelType);
    if (!correct)
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    set->PrepareTables(8);
    const CRunTables tables(*set);
    if (tables.KeepsAll())
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    // The input must hold what its geometry claims before the output is
    // touched; the output then takes its geometry (every pixel byte of it is
    // written below), and its lines are checked as well before they are.
    if (!InputFits(input))
        return false;
    if (input != output && (!PrepareOutput(output, GeometryOf(*input), EOutputBytes::EveryPixel) || !InputFits(output)))
        return false;
    ForEachRowBand(output->GetSizeY(), kMinLinesPerBand, maxBands,
                   [&](uint32_t first, uint32_t end) { correct(tables, lanes, *input, *output, first, end); });
    return true;
}

} // namespace ovra
