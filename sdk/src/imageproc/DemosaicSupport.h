// Pieces every Bayer demosaic shares: sample access on lines that may have
// any padding and alignment, output pixel stores, the colour layout of the
// four Bayer orders, the frame geometry of the border treatments, and the
// checked Execute sequence (sets, sizes, pass-through, output preparation).
#ifndef OVRA_IMAGEPROC_DEMOSAICSUPPORT_H
#define OVRA_IMAGEPROC_DEMOSAICSUPPORT_H

#include "IImageBitmap.h"
#include "INodeTree.h"
#include "PixelFormats.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace ovra {

class CDemosaicParams;

namespace demosaic {

// Colour of site (x, y): only the parities count.
inline int ColourAt(BayerOrder order, uint32_t x, uint32_t y)
{
    // [order][y & 1][x & 1], orders in BayerOrder's numbering GR, RG, GB, BG.
    static constexpr int8_t kLayout[4][2][2] = {
        {{kGreen, kRed}, {kBlue, kGreen}},
        {{kRed, kGreen}, {kGreen, kBlue}},
        {{kGreen, kBlue}, {kRed, kGreen}},
        {{kBlue, kGreen}, {kGreen, kRed}},
    };
    return kLayout[static_cast<int>(order)][y & 1][x & 1];
}

// A sample of 8 or 16 bits. 16-bit lines may start at odd addresses (odd
// line padding), so words are read bytewise-safe; the compiler makes this
// one load.
template <typename T>
inline int32_t Sample(const uint8_t* line, uint32_t x)
{
    T value;
    std::memcpy(&value, line + static_cast<size_t>(x) * sizeof(T), sizeof(T));
    return static_cast<int32_t>(value);
}

// One output pixel: 8-bit as B, G, R, alpha (BGRA8Packed); 16-bit as the
// words R, G, B (RGB16Packed). Values must already be in range.
template <typename T>
inline void StorePixel(uint8_t* line, uint32_t x, int32_t red, int32_t green, int32_t blue, uint8_t alpha = 255);

template <>
inline void StorePixel<uint8_t>(uint8_t* line, uint32_t x, int32_t red, int32_t green, int32_t blue, uint8_t alpha)
{
    uint8_t* pixel = line + static_cast<size_t>(x) * 4;
    pixel[0] = static_cast<uint8_t>(blue);
    pixel[1] = static_cast<uint8_t>(green);
    pixel[2] = static_cast<uint8_t>(red);
    pixel[3] = alpha;
}

template <>
inline void StorePixel<uint16_t>(uint8_t* line, uint32_t x, int32_t red, int32_t green, int32_t blue, uint8_t)
{
    const uint16_t words[3] = {static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue)};
    std::memcpy(line + static_cast<size_t>(x) * 6, words, sizeof(words));
}

template <typename T>
inline void StoreRGB(uint8_t* line, uint32_t x, const int32_t rgb[3], uint8_t alpha = 255)
{
    StorePixel<T>(line, x, rgb[kRed], rgb[kGreen], rgb[kBlue], alpha);
}

inline int32_t Clamp(int32_t value, int32_t maximum)
{
    return value < 0 ? 0 : (value > maximum ? maximum : value);
}

// Start of every line, through the bitmap's own addressing (padding honoured).
std::vector<const uint8_t*> InputLines(const IImageBitmap& bitmap);
std::vector<uint8_t*> OutputLines(IImageBitmap& bitmap);

// Visits the spans [x0, x1) of line y that belong to the frame of width n
// of a w x h image, each pixel once; n == 0 visits the whole image. Lines
// within n of the top or bottom, and every line when the left and right
// bands meet (w <= 2n), are visited whole.
template <typename F>
void ForEachFrameSpan(uint32_t w, uint32_t h, uint32_t n, F&& visit)
{
    const bool wholeLines = n == 0 || static_cast<uint64_t>(w) <= 2ULL * n;
    for (uint32_t y = 0; y < h; ++y) {
        if (wholeLines || y < n || static_cast<uint64_t>(y) + n >= h) {
            visit(y, 0u, w);
        } else {
            visit(y, 0u, n);
            visit(y, w - n, w);
        }
    }
}

// The Bayer input and the prepared output one demosaic run works on.
struct SBayerJob
{
    const IImageBitmap* input = nullptr;
    IImageBitmap* output = nullptr;
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 8;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t borderType = 0;
};

// What a demosaic needs from the common Execute sequence.
struct SBayerShape
{
    // Width and height must exceed this value.
    uint32_t minSizeExclusive = 2;
    // Pixels left out on every side when the border type asks for a crop.
    uint32_t cropMargin = 1;
    // Border type value that crops (the KQF family compares its low byte).
    bool crops = false;
    // 16-bit Bayer input is demosaiced (else passed through like any other format).
    bool accepts16 = true;
    // Output formats for 8- and 16-bit samples.
    uint32_t outputType8 = PixelFormat::BGRA8Packed;
    uint32_t outputType16 = PixelFormat::RGB16Packed;
};

// The checked sequence after the sets are resolved: null or empty bitmaps and
// too small images give false, other formats go to the pass-through copier,
// a crop without interior gives false, the input must fit its buffer, an
// input that is also the output is read from a private copy, and the output
// must really take its new geometry. Nothing is written before all of this
// holds. Then `run` does the work; its result is returned.
bool ExecuteBayer(const IImageBitmap* input, IImageBitmap* output, int32_t borderType, const SBayerShape& shape,
                  const std::function<bool(const SBayerJob&)>& run);

// The demosaic set given, the library default for none, null for a set of
// another class (or a default that cannot be built).
const CDemosaicParams* ResolveDemosaicParams(const IParams* params);

// A new CDemosaicParams for a caller; false when its description cannot be
// loaded.
bool CreateDemosaicParams(IParams** params);

} // namespace demosaic
} // namespace ovra

#endif
