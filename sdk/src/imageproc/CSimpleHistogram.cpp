#include "CSimpleHistogram.h"

#include "ImageSafety.h"
#include "PixelFormats.h"
#include "Samples16.h"
#include "ToneSamples.h"

#include <cstring>
#include <vector>

namespace ovra {

namespace {

// Eight-bit samples count into four partial histograms per channel,
// summed at the end: neighbouring equal samples would otherwise wait on
// each other's increment. Four 256-bin arrays per channel stay in the
// first-level cache.
class CPartialCounts
{
public:
    explicit CPartialCounts(uint32_t channels) : m_bins(channels * 4 * 256, 0) {}

    // Partial array p (0..3) of channel c.
    uint32_t* Part(uint32_t c, uint32_t p) { return m_bins.data() + (c * 4 + p) * 256; }

    void AddInto(uint32_t c, uint32_t* counts)
    {
        const uint32_t* p0 = Part(c, 0);
        const uint32_t* p1 = Part(c, 1);
        const uint32_t* p2 = Part(c, 2);
        const uint32_t* p3 = Part(c, 3);
        for (int i = 0; i < 256; ++i)
            counts[i] += p0[i] + p1[i] + p2[i] + p3[i];
    }

private:
    std::vector<uint32_t> m_bins;
};

// Large 8-bit images count neighbouring samples as pairs: one increment per
// two samples, into a table of every pair of values (256 x 256 counts, 256
// KiB), from which each sample's count is folded out at the end. An
// increment per sample is bound by the stores (one a sample, each to a
// bin of its own); half as many stores more than pay for the table's place
// in the second-level cache, and in an area of equal samples each increment
// no longer waits on the one before it to the same bin. Clearing and
// folding the table cost about as much as counting a quarter of a million
// samples saves, so smaller runs count sample by sample.
class CPairCounts
{
public:
    CPairCounts() : m_table(256 * 256, 0) {}

    // Counts the pair (p[0], p[1]).
    void Add(const uint8_t* p) { ++m_table[Load16(p)]; }

    // Counts the pairs (p[0], p[1]), (p[2], p[3]), ... of a run of 2 * pairs bytes.
    void Count(const uint8_t* p, uint32_t pairs)
    {
        const uint8_t* const blocksEnd = p + 8 * static_cast<size_t>(pairs / 4);
        const uint8_t* const end = p + 2 * static_cast<size_t>(pairs);
        for (; p != blocksEnd; p += 8) {
            Add(p);
            Add(p + 2);
            Add(p + 4);
            Add(p + 6);
        }
        for (; p != end; p += 2)
            Add(p);
    }

    // Adds how often each value was the first sample of a pair to first[]
    // and the second to second[] (which may be first), and clears the table
    // for another run of counts.
    void FoldInto(uint32_t* first, uint32_t* second)
    {
        // A pair's index holds its first sample in the low byte where the
        // host stores words with their low byte first.
        constexpr bool kFirstInLowByte = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
        uint32_t lowSums[256] = {};
        uint32_t highSums[256] = {};
        for (uint32_t high = 0; high < 256; ++high) {
            uint32_t* const row = m_table.data() + high * 256;
            uint32_t rowSum = 0;
            for (uint32_t low = 0; low < 256; ++low) {
                rowSum += row[low];
                lowSums[low] += row[low];
                row[low] = 0;
            }
            highSums[high] = rowSum;
        }
        uint32_t* const lowTarget = kFirstInLowByte ? first : second;
        uint32_t* const highTarget = kFirstInLowByte ? second : first;
        for (uint32_t v = 0; v < 256; ++v)
            lowTarget[v] += lowSums[v];
        for (uint32_t v = 0; v < 256; ++v)
            highTarget[v] += highSums[v];
    }

private:
    std::vector<uint32_t> m_table;
};

// True when a table of pairs pays for a run of `samples` 8-bit samples.
bool PairsPay(uint64_t samples)
{
    return samples >= CSimpleHistogram::kPairCountedSamples;
}

// Mono8 in pairs: every line's pairs into one table, an odd line's last
// sample on its own.
void CountMono8Pairs(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* counts)
{
    CPairCounts pairs;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        pairs.Count(src, w / 2);
        if (w & 1)
            ++counts[src[w - 1]];
    }
    pairs.FoldInto(counts, counts);
}

void CountMono8(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* counts)
{
    if (PairsPay(static_cast<uint64_t>(w) * h)) {
        CountMono8Pairs(in, w, h, counts);
        return;
    }
    // Two of the four partial arrays, 2 KiB apart: neighbouring samples
    // alternate between them. With four arrays the gain from shorter chains
    // of equal samples is lost to the extra arrays' cache traffic on
    // ordinary images. Each sample is loaded as a byte of its own: a load
    // and an increment per sample, where taking four samples from one word
    // costs a shift and a mask more, and the count is bound by instructions.
    CPartialCounts partial(1);
    uint32_t* even = partial.Part(0, 0);
    uint32_t* odd = partial.Part(0, 2);
    for (uint32_t y = 0; y < h; ++y) {
        // A moving pointer: each sample is then a fixed offset from it,
        // with no index arithmetic of its own.
        const uint8_t* src = in.GetRawData(y);
        const uint8_t* const blocksEnd = src + (w & ~7u);
        const uint8_t* const end = src + w;
        for (; src != blocksEnd; src += 8) {
            ++even[src[0]];
            ++odd[src[1]];
            ++even[src[2]];
            ++odd[src[3]];
            ++even[src[4]];
            ++odd[src[5]];
            ++even[src[6]];
            ++odd[src[7]];
        }
        for (; src != end; ++src)
            ++even[*src];
    }
    partial.AddInto(0, counts);
}

// Interleaved 8-bit colour in pairs: a pixel's first two samples as one pair
// into the table, its third on its own (pixel x into partial array x % 4):
// two increments a pixel instead of three.
template <uint32_t BytesPerPixel>
void CountColour8Pairs(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* const target[3])
{
    CPairCounts pairs;
    CPartialCounts partial(1);
    uint32_t* const third[4] = {partial.Part(0, 0), partial.Part(0, 1), partial.Part(0, 2), partial.Part(0, 3)};
    constexpr uint32_t kStep = 4 * BytesPerPixel;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint32_t x = 0;
        for (; x + 4 <= w; x += 4, src += kStep) {
            pairs.Add(src);
            ++third[0][src[2]];
            pairs.Add(src + BytesPerPixel);
            ++third[1][src[BytesPerPixel + 2]];
            pairs.Add(src + 2 * BytesPerPixel);
            ++third[2][src[2 * BytesPerPixel + 2]];
            pairs.Add(src + 3 * BytesPerPixel);
            ++third[3][src[3 * BytesPerPixel + 2]];
        }
        for (; x < w; ++x, src += BytesPerPixel) {
            pairs.Add(src);
            ++third[0][src[2]];
        }
    }
    pairs.FoldInto(target[0], target[1]);
    partial.AddInto(0, target[2]);
}

// Interleaved 8-bit colour, BytesPerPixel 3 or 4 (the alpha byte is not
// counted): pixel x counts into partial array x % 4 of each channel.
template <uint32_t BytesPerPixel>
void CountColour8(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* const target[3])
{
    if (PairsPay(static_cast<uint64_t>(w) * h)) {
        CountColour8Pairs<BytesPerPixel>(in, w, h, target);
        return;
    }
    CPartialCounts partial(3);
    uint32_t* const r[4] = {partial.Part(0, 0), partial.Part(0, 1), partial.Part(0, 2), partial.Part(0, 3)};
    uint32_t* const g[4] = {partial.Part(1, 0), partial.Part(1, 1), partial.Part(1, 2), partial.Part(1, 3)};
    uint32_t* const b[4] = {partial.Part(2, 0), partial.Part(2, 1), partial.Part(2, 2), partial.Part(2, 3)};
    constexpr uint32_t kStep = 4 * BytesPerPixel;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint32_t x = 0;
        for (; x + 4 <= w; x += 4, src += kStep) {
            ++r[0][src[0]];
            ++g[0][src[1]];
            ++b[0][src[2]];
            ++r[1][src[BytesPerPixel]];
            ++g[1][src[BytesPerPixel + 1]];
            ++b[1][src[BytesPerPixel + 2]];
            ++r[2][src[2 * BytesPerPixel]];
            ++g[2][src[2 * BytesPerPixel + 1]];
            ++b[2][src[2 * BytesPerPixel + 2]];
            ++r[3][src[3 * BytesPerPixel]];
            ++g[3][src[3 * BytesPerPixel + 1]];
            ++b[3][src[3 * BytesPerPixel + 2]];
        }
        for (; x < w; ++x, src += BytesPerPixel) {
            ++r[0][src[0]];
            ++g[0][src[1]];
            ++b[0][src[2]];
        }
    }
    for (uint32_t c = 0; c < 3; ++c)
        partial.AddInto(c, target[c]);
}

// A sample beyond the bins (deeper than its format says) counts into the
// last bin rather than past the array.
inline uint32_t Bin(uint32_t sample, uint32_t bins)
{
    return sample < bins ? sample : bins - 1;
}

// Eight-bit mosaic: each of the four sites of the 2 x 2 pattern counts into
// two partial arrays of its own, taken in turn by its samples of a line, so
// that a line's two sites make four independent chains of increments (the
// two green sites of a pattern would otherwise share one array, and
// neighbouring equal samples wait on each other). Site p = (line & 1) * 2 +
// (pixel & 1) is partial channel p; its sums go to place[p] at the end.
// Eight-bit mosaic in pairs: a line's pairs are its two sites side by side,
// so the even lines are counted into the table first and folded into their
// sites' arrays, then the odd lines. An odd line's last sample sits on the
// line's first site.
void CountBayer8Pairs(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* const place[4])
{
    CPairCounts pairs;
    for (uint32_t parity = 0; parity < 2; ++parity) {
        uint32_t* const first = place[parity * 2];
        for (uint32_t y = parity; y < h; y += 2) {
            const uint8_t* src = in.GetRawData(y);
            pairs.Count(src, w / 2);
            if (w & 1)
                ++first[src[w - 1]];
        }
        pairs.FoldInto(first, place[parity * 2 + 1]);
    }
}

void CountBayer8(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* const place[4])
{
    // The smaller table, of the odd lines, decides.
    if (PairsPay(static_cast<uint64_t>(w) * (h / 2))) {
        CountBayer8Pairs(in, w, h, place);
        return;
    }
    CPartialCounts partial(4);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t site = (y & 1) * 2;
        uint32_t* const even0 = partial.Part(site, 0);
        uint32_t* const even1 = partial.Part(site, 2);
        uint32_t* const odd0 = partial.Part(site + 1, 0);
        uint32_t* const odd1 = partial.Part(site + 1, 2);
        const uint8_t* src = in.GetRawData(y);
        const uint8_t* const blocksEnd = src + (w & ~7u);
        const uint8_t* const end = src + w;
        for (; src != blocksEnd; src += 8) {
            ++even0[src[0]];
            ++odd0[src[1]];
            ++even1[src[2]];
            ++odd1[src[3]];
            ++even0[src[4]];
            ++odd0[src[5]];
            ++even1[src[6]];
            ++odd1[src[7]];
        }
        // The blocks end on an even pixel: the rest starts on an even site.
        for (bool odd = false; src != end; ++src, odd = !odd)
            ++(odd ? odd0 : even0)[*src];
    }
    for (uint32_t p = 0; p < 4; ++p)
        partial.AddInto(p, place[p]);
}

// place = (line & 1) * 2 + (pixel & 1) names the array of each sample.
void CountBayer(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t depth, uint32_t bins, uint32_t* const place[4])
{
    if (depth == 8) {
        CountBayer8(in, w, h, place);
        return;
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* even = place[(y & 1) * 2];
        uint32_t* odd = place[(y & 1) * 2 + 1];
        const uint8_t* src = in.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x)
            ++((x & 1) ? odd : even)[Bin(Load16(src + 2 * x), bins)];
    }
}

// One or three 16-bit words per pixel, word k into target[k].
void CountWords(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t samples, uint32_t bins,
                uint32_t* const target[3])
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += 2 * samples)
            for (uint32_t k = 0; k < samples; ++k)
                ++target[k][Bin(Load16(src + 2 * k), bins)];
    }
}

// The packed, planar, signed and YUV formats, sample by sample; false for
// a format the walk does not cover (nothing counted).
bool CountToneSamples(const IImageBitmap& in, const SBitmapGeometry& geometry, uint32_t bins, uint32_t* const target[3])
{
    const CToneSamples samples(geometry);
    if (!samples.Covers())
        return false;
    for (uint32_t y = 0; y < geometry.sizeY; ++y)
        samples.Read(in, y, [&](uint32_t channel, uint32_t value) { ++target[channel][Bin(value, bins)]; });
    if (samples.Grey()) {
        const size_t bytes = static_cast<size_t>(bins) * sizeof(uint32_t);
        std::memcpy(target[1], target[0], bytes);
        std::memcpy(target[2], target[0], bytes);
    }
    return true;
}

} // namespace

CSimpleHistogram::CSimpleHistogram(IImageProcAPI* owner)
    : TAlgorithmWithSets<void, CSimpleHistogramResults>("SimpleHistogram", "SimpleHistogram", 5, owner)
{}

bool CSimpleHistogram::Execute(const IImageBitmap* input, IImageBitmap*, const IParams*, IResults* results)
{
    auto* set = dynamic_cast<CSimpleHistogramResults*>(results);
    if (!set || !input)
        return false;
    if (!InputFits(input))
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    const int32_t bins = 1 << SampleDepthBits(geometry.pixelType);
    if (!set->SetBinCount(bins))
        set->ClearCounts(bins);
    uint32_t* red = set->GetRedCounts();
    uint32_t* green = set->GetGreenCounts();
    uint32_t* blue = set->GetBlueCounts();
    const uint32_t w = geometry.sizeX;
    const uint32_t h = geometry.sizeY;

    using namespace PixelFormat;
    const size_t bytes = static_cast<size_t>(bins) * sizeof(uint32_t);
    BayerOrder order = BayerOrder::GR;
    uint32_t depth = 0;
    if (UnpackedBayerOf(geometry.pixelType, order, depth)) {
        uint32_t* place[4];
        for (uint32_t p = 0; p < 4; ++p) {
            const BayerColour colour = BayerColourAt(order, p & 1, p >> 1);
            place[p] = colour == BayerColour::Red ? red : colour == BayerColour::Green ? green : blue;
        }
        CountBayer(*input, w, h, depth, static_cast<uint32_t>(bins), place);
        return true;
    }
    uint32_t* const rgb[3] = {red, green, blue};
    uint32_t* const bgr[3] = {blue, green, red};
    uint32_t samples = 0;
    bool reversed = false;
    if (WordSamplesOf(geometry.pixelType, samples, reversed)) {
        CountWords(*input, w, h, samples, static_cast<uint32_t>(bins), reversed ? bgr : rgb);
        if (samples == 1) {
            std::memcpy(green, red, bytes);
            std::memcpy(blue, red, bytes);
        }
        return true;
    }
    switch (geometry.pixelType) {
    case Mono8:
        CountMono8(*input, w, h, red);
        std::memcpy(green, red, bytes);
        std::memcpy(blue, red, bytes);
        return true;
    case RGB8Packed: CountColour8<3>(*input, w, h, rgb); return true;
    case BGR8Packed: CountColour8<3>(*input, w, h, bgr); return true;
    case RGBA8Packed: CountColour8<4>(*input, w, h, rgb); return true;
    case BGRA8Packed: CountColour8<4>(*input, w, h, bgr); return true;
    default:
        // A format not counted leaves the bins zero: no histogram was made.
        return CountToneSamples(*input, geometry, static_cast<uint32_t>(bins), rgb);
    }
}

} // namespace ovra
