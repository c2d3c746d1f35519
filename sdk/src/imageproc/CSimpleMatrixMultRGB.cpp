#include "CSimpleMatrixMultRGB.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <cstring>

namespace ovra {

namespace {

struct SLayout
{
    uint32_t bytesPerPixel;
    uint32_t bytesPerSample;
    uint32_t redIndex;  // sample index of red; blue is 2 - redIndex
    bool opaqueFourth;  // fourth byte written as 255
};

bool LayoutOf(uint32_t pixelType, SLayout& layout)
{
    using namespace PixelFormat;
    switch (pixelType) {
    case RGB8Packed: layout = {3, 1, 0, false}; return true;
    case BGR8Packed: layout = {3, 1, 2, false}; return true;
    case RGBA8Packed: layout = {4, 1, 0, true}; return true;
    case BGRA8Packed: layout = {4, 1, 2, true}; return true;
    case RGB16Packed: layout = {6, 2, 0, false}; return true;
    default: return false;
    }
}

// The sums are specified in signed 32 bits; they are formed in 64 bits so
// that extreme matrices on 16-bit images saturate instead of overflowing.
inline uint32_t Apply(const int32_t* k, int64_t r, int64_t g, int64_t b, int64_t maximum)
{
    const int64_t sum = (k[0] * r + k[1] * g + k[2] * b) / 1024;
    return static_cast<uint32_t>(sum < 0 ? 0 : sum > maximum ? maximum : sum);
}

inline uint32_t LoadSample(const uint8_t* p, uint32_t bytes)
{
    if (bytes == 1)
        return *p;
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreSample(uint8_t* p, uint32_t bytes, uint32_t value)
{
    if (bytes == 1) {
        *p = static_cast<uint8_t>(value);
        return;
    }
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, sizeof v);
}

void MultiplyImage(const IImageBitmap& input, IImageBitmap& output, const SLayout& layout, const int32_t (&k)[9])
{
    const uint32_t w = input.GetSizeX();
    const uint32_t h = input.GetSizeY();
    const int64_t maximum = layout.bytesPerSample == 1 ? 255 : 65535;
    const uint32_t s = layout.bytesPerSample;
    const uint32_t ri = layout.redIndex * s;
    const uint32_t bi = (2 - layout.redIndex) * s;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = input.GetRawData(y);
        uint8_t* dst = output.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = src + static_cast<size_t>(x) * layout.bytesPerPixel;
            uint8_t* q = dst + static_cast<size_t>(x) * layout.bytesPerPixel;
            // All three samples are read before any is written: in place is safe.
            const int64_t r = LoadSample(p + ri, s);
            const int64_t g = LoadSample(p + s, s);
            const int64_t b = LoadSample(p + bi, s);
            StoreSample(q + ri, s, Apply(k + 0, r, g, b, maximum));
            StoreSample(q + s, s, Apply(k + 3, r, g, b, maximum));
            StoreSample(q + bi, s, Apply(k + 6, r, g, b, maximum));
            if (layout.opaqueFourth)
                q[3] = 255;
        }
    }
}

} // namespace

CSimpleMatrixMultRGB::CSimpleMatrixMultRGB()
    : TAlgorithmWithSets("SimpleMatrixMultRGB", "SimpleMatrixMultRGB", 5, nullptr)
{
}

int32_t CSimpleMatrixMultRGB::FixedCoefficient(double value)
{
    const double scaled = value * 1024.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

bool CSimpleMatrixMultRGB::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params,
                                   IResults*)
{
    const auto* set = dynamic_cast<const CSimpleMatrixMultRGBParams*>(params);
    if (!set || !input || !output)
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    SLayout layout{};
    if (!LayoutOf(geometry.pixelType, layout))
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    if (!InputFits(input))
        return false;
    // In place the bitmap already has the geometry; resizing a received
    // image would be refused, and it is not needed.
    if (input != output && !PrepareOutput(output, geometry))
        return false;
    int32_t k[9];
    for (uint32_t i = 0; i < 9; ++i)
        k[i] = FixedCoefficient(set->GetElement(i / 3, i % 3));
    MultiplyImage(*input, *output, layout, k);
    return true;
}

} // namespace ovra
