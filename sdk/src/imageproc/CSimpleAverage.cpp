#include "CSimpleAverage.h"

#include "ImageSafety.h"
#include "PixelFormats.h"

#include <cstring>

namespace ovra {

namespace {

struct SSum
{
    uint64_t sum = 0;
    uint64_t count = 0;
    void Add(uint32_t v)
    {
        sum += v;
        ++count;
    }
    SSum& operator+=(const SSum& other)
    {
        sum += other.sum;
        count += other.count;
        return *this;
    }
    double Mean() const { return count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0; }
};

inline uint32_t SampleAt(const uint8_t* line, uint64_t index, uint32_t bytesPerSample)
{
    if (bytesPerSample == 1)
        return line[index];
    uint16_t v;
    std::memcpy(&v, line + 2 * index, sizeof v);
    return v;
}

// Lines and pixels 0, step, 2 step ...; sample k of each pixel into sums[k].
// 64-bit positions: a step near 2^31 must end the loops, not wrap them.
void SumInterleaved(const IImageBitmap& in, uint32_t w, uint32_t h, uint64_t step, uint32_t samples,
                    uint32_t samplesPerPixel, uint32_t bytesPerSample, SSum* sums)
{
    for (uint64_t y = 0; y < h; y += step) {
        const uint8_t* line = in.GetRawData(static_cast<uint32_t>(y));
        for (uint64_t x = 0; x < w; x += step)
            for (uint32_t k = 0; k < samples; ++k)
                sums[k].Add(SampleAt(line, x * samplesPerPixel + k, bytesPerSample));
    }
}

// Cells by parity: 0 even line even column, 1 even odd, 2 odd even, 3 odd
// odd. Step 1 takes every pixel; a larger step takes 2x2 blocks at
// multiples of 2 step, clipped to the image.
void SumBayer(const IImageBitmap& in, uint32_t w, uint32_t h, uint64_t step, uint32_t bytesPerSample, SSum cells[4])
{
    const uint64_t blockStep = step == 1 ? 2 : 2 * step;
    for (uint64_t by = 0; by < h; by += blockStep)
        for (uint64_t y = by; y < by + 2 && y < h; ++y) {
            const uint8_t* line = in.GetRawData(static_cast<uint32_t>(y));
            for (uint64_t bx = 0; bx < w; bx += blockStep)
                for (uint64_t x = bx; x < bx + 2 && x < w; ++x)
                    cells[(y & 1) * 2 + (x & 1)].Add(SampleAt(line, x, bytesPerSample));
        }
}

} // namespace

CSimpleAverage::CSimpleAverage(IImageProcAPI* owner)
    : TAlgorithmWithSets<CSimpleAverageParams, CSimpleAverageResults>("SimpleAverage", "SimpleAverage", 5, owner)
{}

bool CSimpleAverage::Execute(const IImageBitmap* input, IImageBitmap*, const IParams* params, IResults* results)
{
    auto* set = dynamic_cast<CSimpleAverageResults*>(results);
    if (!set || !input)
        return false;
    const auto* decimation = dynamic_cast<const CSimpleAverageParams*>(params);
    const int32_t requested = decimation ? decimation->GetPixelDecimation()
                                         : CSimpleAverageParams::kDefaultPixelDecimation;
    // The register is signed: 0 and negative steps would stall or run the
    // loops backwards, so anything below 1 samples every pixel.
    const uint64_t step = requested < 1 ? 1 : static_cast<uint64_t>(requested);
    set->SetRedAverage(0.0);
    set->SetGreenAverage(0.0);
    set->SetBlueAverage(0.0);
    // An input whose buffer does not hold its geometry is not read: the
    // means stay 0, which is what an image without samples gives.
    if (!InputFits(input))
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    const uint32_t w = geometry.sizeX;
    const uint32_t h = geometry.sizeY;

    using namespace PixelFormat;
    BayerOrder order = BayerOrder::GR;
    uint32_t bits = 0;
    if (BayerOrderOf(geometry.pixelType, order, bits)) {
        SSum cells[4];
        SumBayer(*input, w, h, step, bits / 8, cells);
        // The cell of each colour follows from the colour of cell 0.
        SSum red, green, blue;
        for (uint32_t c = 0; c < 4; ++c) {
            switch (BayerColourAt(order, c & 1, c >> 1)) {
            case BayerColour::Red: red += cells[c]; break;
            case BayerColour::Green: green += cells[c]; break;
            case BayerColour::Blue: blue += cells[c]; break;
            }
        }
        set->SetRedAverage(red.Mean());
        set->SetGreenAverage(green.Mean());
        set->SetBlueAverage(blue.Mean());
        return true;
    }
    SSum sums[3];
    switch (geometry.pixelType) {
    case Mono8:
    case Mono16: {
        SumInterleaved(*input, w, h, step, 1, 1, geometry.pixelType == Mono8 ? 1 : 2, sums);
        const double mean = sums[0].Mean();
        set->SetRedAverage(mean);
        set->SetGreenAverage(mean);
        set->SetBlueAverage(mean);
        return true;
    }
    case RGB8Packed:
    case BGR8Packed: SumInterleaved(*input, w, h, step, 3, 3, 1, sums); break;
    case RGBA8Packed:
    case BGRA8Packed: SumInterleaved(*input, w, h, step, 3, 4, 1, sums); break;
    case RGB16Packed: SumInterleaved(*input, w, h, step, 3, 3, 2, sums); break;
    default: return true;
    }
    const bool bgr = geometry.pixelType == BGR8Packed || geometry.pixelType == BGRA8Packed;
    set->SetRedAverage(sums[bgr ? 2 : 0].Mean());
    set->SetGreenAverage(sums[1].Mean());
    set->SetBlueAverage(sums[bgr ? 0 : 2].Mean());
    return true;
}

} // namespace ovra
