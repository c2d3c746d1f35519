#include "imageproc/CSimpleHistogram.h"

#include "imageproc/ImageSafety.h"
#include "imageproc/PixelFormats.h"

#include <cstring>
#include <vector>

namespace ovra {

namespace {

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Mono8 counts into four partial histograms: neighbouring equal samples
// would otherwise wait on each other's increment.
void CountMono8(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* counts)
{
    std::vector<uint32_t> partial(4 * 256, 0);
    uint32_t* p0 = partial.data();
    uint32_t* p1 = p0 + 256;
    uint32_t* p2 = p1 + 256;
    uint32_t* p3 = p2 + 256;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        uint32_t x = 0;
        for (; x + 4 <= w; x += 4) {
            ++p0[src[x]];
            ++p1[src[x + 1]];
            ++p2[src[x + 2]];
            ++p3[src[x + 3]];
        }
        for (; x < w; ++x)
            ++p0[src[x]];
    }
    for (int i = 0; i < 256; ++i)
        counts[i] = p0[i] + p1[i] + p2[i] + p3[i];
}

void CountMono16(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t* counts)
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x)
            ++counts[Load16(src + 2 * x)];
    }
}

// place = (line & 1) * 2 + (pixel & 1) names the array of each sample.
void CountBayer(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t bits, uint32_t* const place[4])
{
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* even = place[(y & 1) * 2];
        uint32_t* odd = place[(y & 1) * 2 + 1];
        const uint8_t* src = in.GetRawData(y);
        if (bits == 8) {
            for (uint32_t x = 0; x < w; ++x)
                ++((x & 1) ? odd : even)[src[x]];
        } else {
            for (uint32_t x = 0; x < w; ++x)
                ++((x & 1) ? odd : even)[Load16(src + 2 * x)];
        }
    }
}

// Interleaved colour: sample k of each pixel into target[k].
void CountColour(const IImageBitmap& in, uint32_t w, uint32_t h, uint32_t bytesPerSample, uint32_t bytesPerPixel,
                 uint32_t* const target[3])
{
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = in.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += bytesPerPixel)
            for (uint32_t k = 0; k < 3; ++k)
                ++target[k][bytesPerSample == 1 ? src[k] : Load16(src + 2 * k)];
    }
}

} // namespace

CSimpleHistogram::CSimpleHistogram(IImageProcAPI* owner)
    : TAlgorithmWithSets<void, CSimpleHistogramResults>("SimpleHistogram", "SimpleHistogram", 5, owner)
{
}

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
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (BayerOrderOf(geometry.pixelType, order, bits)) {
        uint32_t* place[4];
        for (uint32_t p = 0; p < 4; ++p) {
            const BayerColour colour = BayerColourAt(order, p & 1, p >> 1);
            place[p] = colour == BayerColour::Red ? red : colour == BayerColour::Green ? green : blue;
        }
        CountBayer(*input, w, h, bits, place);
        return true;
    }
    const size_t bytes = static_cast<size_t>(bins) * sizeof(uint32_t);
    uint32_t* const rgb[3] = {red, green, blue};
    uint32_t* const bgr[3] = {blue, green, red};
    switch (geometry.pixelType) {
    case Mono8:
    case Mono16:
        if (geometry.pixelType == Mono8)
            CountMono8(*input, w, h, red);
        else
            CountMono16(*input, w, h, red);
        std::memcpy(green, red, bytes);
        std::memcpy(blue, red, bytes);
        break;
    case RGB8Packed: CountColour(*input, w, h, 1, 3, rgb); break;
    case BGR8Packed: CountColour(*input, w, h, 1, 3, bgr); break;
    case RGBA8Packed: CountColour(*input, w, h, 1, 4, rgb); break;
    case BGRA8Packed: CountColour(*input, w, h, 1, 4, bgr); break;
    case RGB16Packed: CountColour(*input, w, h, 2, 6, rgb); break;
    default:
        // Not counted: the bins stay zero.
        break;
    }
    return true;
}

} // namespace ovra
