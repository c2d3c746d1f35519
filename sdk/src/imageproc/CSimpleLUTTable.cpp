#include "CSimpleLUTTable.h"

#include "ByteLookupLanes.h"
#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "Samples16.h"
#include "RowBands.h"
#include "SimdSupport.h"
#include "ToneSamples.h"

#include <cstring>
#include <vector>

namespace ovra {

namespace {

struct STables
{
    const uint16_t* channel[3];
};

// Low bytes of one table's first 256 entries: the 8-bit paths look up a
// byte table that stays in the first-level cache.
struct SByteTable
{
    uint8_t entry[256];
    explicit SByteTable(const uint16_t* table)
    {
        for (int i = 0; i < 256; ++i)
            entry[i] = static_cast<uint8_t>(table[i]);
    }
};

// Eight bytes at a time: one wide load and store around eight lookups
// that do not depend on each other, so the loads overlap. The words are
// read and written in memory order on either byte order.
inline uint64_t LoadWord(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void StoreWord(uint8_t* p, uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

inline uint64_t Look(const uint8_t* table, uint64_t word, int byte)
{
    return static_cast<uint64_t>(table[(word >> (8 * byte)) & 0xFF]) << (8 * byte);
}

// Byte k of the word (in memory order) through table tk.
inline uint64_t MapWord(uint64_t v, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2, const uint8_t* t3,
                        const uint8_t* t4, const uint8_t* t5, const uint8_t* t6, const uint8_t* t7)
{
    return Look(t0, v, 0) | Look(t1, v, 1) | Look(t2, v, 2) | Look(t3, v, 3) | Look(t4, v, 4) | Look(t5, v, 5) |
           Look(t6, v, 6) | Look(t7, v, 7);
}

// Even bytes of each word through table a, odd bytes through b: 16 samples
// per step, the rest one by one. Words start at even samples, so a Bayer
// line keeps its parity.
void MapLine8(const uint8_t* src, uint8_t* dst, uint32_t w, const uint8_t* a, const uint8_t* b)
{
    uint32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint64_t first = LoadWord(src + x);
        const uint64_t second = LoadWord(src + x + 8);
        StoreWord(dst + x, MapWord(first, a, b, a, b, a, b, a, b));
        StoreWord(dst + x + 8, MapWord(second, a, b, a, b, a, b, a, b));
    }
    for (; x < w; ++x)
        dst[x] = ((x & 1) ? b : a)[src[x]];
}

// The vector part of a Mono8 line at the widest of `lanes`; returns the
// bytes done.
uint32_t LookUpBytesVector(const SByteTable& lut, const uint8_t* src, uint8_t* dst, uint32_t w, simd::ELanes lanes)
{
    if (lanes >= simd::ELanes::AVX512VBMI) {
        simd::NoteLanes(simd::ELanes::AVX512VBMI);
        return simd::LookUpBytesAVX512VBMI(lut.entry, src, dst, w);
    }
    if (lanes >= simd::ELanes::AVX2) {
        simd::NoteLanes(simd::ELanes::AVX2);
        return simd::LookUpBytesAVX2(lut.entry, src, dst, w);
    }
    return 0;
}

// One table for every byte: 64 bytes a step with two-register permutes
// where the processor has AVX-512 VBMI, 32 with shuffles where it has AVX2
// (the vector paths on).
void MapMono8(const IImageBitmap& in, IImageBitmap& out, const uint16_t* table, uint32_t w, uint32_t h,
              simd::ELanes lanes)
{
    const SByteTable lut(table);
    // One thread: at 32 bytes a step a band's thread would cost about what it saves.
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        const uint32_t done = LookUpBytesVector(lut, src, dst, w, lanes);
        MapLine8(src + done, dst + done, w - done, lut.entry, lut.entry);
    }
}

// The table of each 2x2 place: place = (line & 1) * 2 + (pixel & 1).
void PlaceTables(BayerOrder order, const STables& tables, const uint16_t* place[4])
{
    for (uint32_t p = 0; p < 4; ++p) {
        switch (BayerColourAt(order, p & 1, p >> 1)) {
        case BayerColour::Red: place[p] = tables.channel[kRed]; break;
        case BayerColour::Green: place[p] = tables.channel[kGreen]; break;
        case BayerColour::Blue: place[p] = tables.channel[kBlue]; break;
        }
    }
}

// Every pair of samples (even, odd) of a Bayer line through the tables of
// its two places at once: entry v holds the bytes that the pair whose bytes
// in memory form the word v becomes, in the same order. Half the lookups of
// one per sample, from a table that stays in the second-level cache.
struct SPairTable
{
    std::vector<uint16_t> entry;

    SPairTable(const SByteTable& even, const SByteTable& odd) : entry(1u << 16)
    {
        for (uint32_t first = 0; first < 256; ++first)
            for (uint32_t second = 0; second < 256; ++second) {
                const uint8_t bytes[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
                const uint8_t mapped[2] = {even.entry[first], odd.entry[second]};
                uint16_t at, value;
                std::memcpy(&at, bytes, 2);
                std::memcpy(&value, mapped, 2);
                entry[at] = value;
            }
    }
};

void MapPairs(const uint8_t* src, uint8_t* dst, uint32_t w, const SPairTable& pairs, const SByteTable& even)
{
    const uint16_t* table = pairs.entry.data();
    uint32_t x = 0;
    for (; x + 2 <= w; x += 2) {
        uint16_t pair;
        std::memcpy(&pair, src + x, 2);
        std::memcpy(dst + x, table + pair, 2);
    }
    if (x < w)
        dst[x] = even.entry[src[x]];
}

// Images from this many samples on map pairs: below it, building the pair
// tables would cost more than the lookups they save.
constexpr uint64_t kPairSamples = 1u << 18;

void MapBayer8(const IImageBitmap& in, IImageBitmap& out, const uint16_t* const place[4], uint32_t w, uint32_t h)
{
    const SByteTable lut[4] = {SByteTable(place[0]), SByteTable(place[1]), SByteTable(place[2]), SByteTable(place[3])};
    if (static_cast<uint64_t>(w) * h < kPairSamples) {
        ForEachLineBand(h, [&](uint32_t y) {
            MapLine8(in.GetRawData(y), out.GetRawData(y), w, lut[(y & 1) * 2].entry, lut[(y & 1) * 2 + 1].entry);
        });
        return;
    }
    const SPairTable pairs[2] = {SPairTable(lut[0], lut[1]), SPairTable(lut[2], lut[3])};
    ForEachLineBand(h, [&](uint32_t y) {
        const uint32_t row = y & 1;
        MapPairs(in.GetRawData(y), out.GetRawData(y), w, pairs[row], lut[2 * row]);
    });
}

// A sample beyond the table (deeper than its format says) takes the table's
// last entry rather than reading past it.
inline uint16_t LookClamped(const uint16_t* table, uint32_t n, uint32_t sample)
{
    return table[sample < n ? sample : n - 1];
}

void MapBayer16(const IImageBitmap& in, IImageBitmap& out, const uint16_t* const place[4], uint32_t n, uint32_t w,
                uint32_t h)
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* even = place[(y & 1) * 2];
        const uint16_t* odd = place[(y & 1) * 2 + 1];
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x)
            Store16(dst + 2 * x, LookClamped((x & 1) ? odd : even, n, Load16(src + 2 * x)));
    }
}

void MapLine24(const uint8_t* src, uint8_t* dst, uint32_t w, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2)
{
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8, src += 24, dst += 24) {
        const uint64_t first = LoadWord(src);
        const uint64_t second = LoadWord(src + 8);
        const uint64_t third = LoadWord(src + 16);
        StoreWord(dst, MapWord(first, t0, t1, t2, t0, t1, t2, t0, t1));
        StoreWord(dst + 8, MapWord(second, t2, t0, t1, t2, t0, t1, t2, t0));
        StoreWord(dst + 16, MapWord(third, t1, t2, t0, t1, t2, t0, t1, t2));
    }
    for (; x < w; ++x, src += 3, dst += 3) {
        dst[0] = t0[src[0]];
        dst[1] = t1[src[1]];
        dst[2] = t2[src[2]];
    }
}

// Four bytes per pixel; the fourth goes through a table of 255s, so it
// becomes an opaque alpha within the same word.
void MapLine32(const uint8_t* src, uint8_t* dst, uint32_t w, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2,
               const uint8_t* opaque)
{
    uint32_t x = 0;
    for (; x + 4 <= w; x += 4, src += 16, dst += 16) {
        const uint64_t first = LoadWord(src);
        const uint64_t second = LoadWord(src + 8);
        StoreWord(dst, MapWord(first, t0, t1, t2, opaque, t0, t1, t2, opaque));
        StoreWord(dst + 8, MapWord(second, t0, t1, t2, opaque, t0, t1, t2, opaque));
    }
    for (; x < w; ++x, src += 4, dst += 4) {
        dst[0] = t0[src[0]];
        dst[1] = t1[src[1]];
        dst[2] = t2[src[2]];
        dst[3] = 255;
    }
}

bool IsIdentity(const SByteTable& table)
{
    for (int i = 0; i < 256; ++i)
        if (table.entry[i] != i)
            return false;
    return true;
}

// A line through identity tables: the samples stay as they are, and the
// fourth byte of a four-byte pixel becomes 255, as the lookups would make it.
void CopyLineOpaque(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t bytesPerPixel)
{
    if (bytesPerPixel == 3) {
        if (src != dst)
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
        return;
    }
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 4 <= w; x += 4)
        simd::Store(dst + 4 * x, _mm_or_si128(simd::Load(src + 4 * x), opaque));
#endif
    for (; x < w; ++x) {
        if (src != dst)
            std::memcpy(dst + 4 * x, src + 4 * x, 3);
        dst[4 * x + 3] = 255;
    }
}

// Interleaved 8-bit colour: byte k of each pixel through table order[k];
// with an alpha byte (bytesPerPixel 4) the fourth byte becomes 255, 32
// pixels a step with vector shuffles where the processor has AVX2 and the
// vector paths are on.
void MapColour8(const IImageBitmap& in, IImageBitmap& out, const STables& tables, const int order[3],
                uint32_t bytesPerPixel, uint32_t w, uint32_t h, simd::ELanes lanes)
{
    const SByteTable lut[3] = {SByteTable(tables.channel[order[0]]), SByteTable(tables.channel[order[1]]),
                               SByteTable(tables.channel[order[2]])};
    uint8_t opaque[256];
    std::memset(opaque, 255, sizeof opaque);
    // Identity tables (the set's default) change no sample: a copy costs a
    // fraction of the lookups.
    if (IsIdentity(lut[0]) && IsIdentity(lut[1]) && IsIdentity(lut[2])) {
        ForEachLineBand(h, [&](uint32_t y) { CopyLineOpaque(in.GetRawData(y), out.GetRawData(y), w, bytesPerPixel); });
        return;
    }
    const bool wide = lanes >= simd::ELanes::AVX2 && bytesPerPixel == 4;
    ForEachLineBand(h, [&](uint32_t y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        if (bytesPerPixel == 4) {
            uint32_t done = 0;
            if (wide) {
                simd::NoteLanes(simd::ELanes::AVX2);
                done = simd::LookUpPixelsAVX2(lut[0].entry, lut[1].entry, lut[2].entry, src, dst, w);
            }
            MapLine32(src + 4 * done, dst + 4 * done, w - done, lut[0].entry, lut[1].entry, lut[2].entry, opaque);
        } else {
            MapLine24(src, dst, w, lut[0].entry, lut[1].entry, lut[2].entry);
        }
    });
}

// One or three 16-bit words per pixel, word k through table[k].
void MapWords(const IImageBitmap& in, IImageBitmap& out, const uint16_t* const table[3], uint32_t samples, uint32_t n,
              uint32_t w, uint32_t h)
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += 2 * samples, dst += 2 * samples)
            for (uint32_t k = 0; k < samples; ++k)
                Store16(dst + 2 * k, LookClamped(table[k], n, Load16(src + 2 * k)));
    }
}

// The packed, planar, signed and YUV formats, sample by sample: the output
// starts as the input's pixel bits (chroma and unused bits stay), then each
// sample takes its entry.
void MapToneSamples(const CToneSamples& samples, const IImageBitmap& in, IImageBitmap& out,
                    const SBitmapGeometry& geometry, const STables& tables, uint32_t n)
{
    for (uint32_t y = 0; y < geometry.sizeY; ++y)
        samples.CopyLineBits(in, out, y);
    for (uint32_t y = 0; y < geometry.sizeY; ++y)
        samples.Map(in, out, y, [&](uint32_t channel, uint32_t value) -> uint32_t {
            return LookClamped(tables.channel[channel], n, value);
        });
}

} // namespace

CSimpleLUTTable::CSimpleLUTTable(IImageProcAPI* owner)
    : TAlgorithmWithSets<CSimpleLUTTableParams>("SimpleLUTTable", "SimpleLUTTable", 5, owner)
{}

bool CSimpleLUTTable::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* found = dynamic_cast<const CSimpleLUTTableParams*>(params);
    if (!found || !input || !output)
        return false;
    // The grayscale flag is execution state the set carries for its users'
    // file; the caller hands the set in for exactly that.
    auto* set = const_cast<CSimpleLUTTableParams*>(found);
    if (!InputFits(input))
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    // A per-sample map with an unchanged geometry may work in place, so
    // input and output may be the same bitmap.
    if (!PrepareOutput(output, geometry))
        return false;
    set->SetGrayscale(IsMonochrome(geometry.pixelType));

    const uint32_t n = set->GetSize();
    const STables tables = {{set->GetRedTable(), set->GetGreenTable(), set->GetBlueTable()}};
    const uint32_t w = geometry.sizeX;
    const uint32_t h = geometry.sizeY;
    // A table shorter than the format's sample range (a freed set has none
    // at all) writes nothing: the output keeps its new geometry unfilled.
    // A table shorter than the format's sample range would leave samples
    // unmapped: refused, as is a format the tables do not apply to (the
    // output then is a copy of the input, but the work was not done).
    const bool has8 = n >= 256;
    const uint32_t least = 1u << SampleDepthBits(geometry.pixelType);
    using namespace PixelFormat;
    static const int kRGB[3] = {kRed, kGreen, kBlue};
    static const int kBGR[3] = {kBlue, kGreen, kRed};
    BayerOrder order = BayerOrder::GR;
    uint32_t depth = 0;
    if (UnpackedBayerOf(geometry.pixelType, order, depth)) {
        if (n < (1u << depth))
            return false;
        const uint16_t* place[4];
        PlaceTables(order, tables, place);
        if (depth == 8)
            MapBayer8(*input, *output, place, w, h);
        else
            MapBayer16(*input, *output, place, n, w, h);
        return true;
    }
    uint32_t samples = 0;
    bool bgr = false;
    if (WordSamplesOf(geometry.pixelType, samples, bgr)) {
        if (n < least)
            return false;
        const int* channels = bgr ? kBGR : kRGB;
        const uint16_t* const words[3] = {tables.channel[channels[0]], tables.channel[channels[1]],
                                          tables.channel[channels[2]]};
        MapWords(*input, *output, words, samples, n, w, h);
        return true;
    }
    switch (geometry.pixelType) {
    case Mono8:
        if (!has8)
            return false;
        MapMono8(*input, *output, tables.channel[kRed], w, h, Lanes());
        return true;
    case RGB8Packed:
    case BGR8Packed:
    case RGBA8Packed:
    case BGRA8Packed: {
        if (!has8)
            return false;
        const bool reversed = geometry.pixelType == BGR8Packed || geometry.pixelType == BGRA8Packed;
        const uint32_t bytesPerPixel = BitsPerPixel(geometry.pixelType) / 8;
        MapColour8(*input, *output, tables, reversed ? kBGR : kRGB, bytesPerPixel, w, h, Lanes());
        return true;
    }
    default: {
        const CToneSamples samples(geometry);
        if (!samples.Covers()) {
            PassThroughCopier().Execute(input, output, nullptr, nullptr);
            return false;
        }
        if (n < least)
            return false;
        MapToneSamples(samples, *input, *output, geometry, tables, n);
        return true;
    }
    }
}

} // namespace ovra
