// Helpers of the sharpen, border and flip/rotate tests: library bitmaps with
// exact-size buffers (so AddressSanitizer sees every byte past the image),
// random filling and per-pixel access.
#ifndef OVRA_TESTS_GEOMETRY_SUPPORT_H
#define OVRA_TESTS_GEOMETRY_SUPPORT_H

#include "CImageBitmap.h"

#include <cstdint>
#include <random>
#include <vector>

namespace ovra {
namespace test {

// A bitmap of this geometry with every byte (padding included) random.
void MakeRandom(CImageBitmap& bitmap, uint32_t type, uint32_t w, uint32_t h, uint32_t padX, uint32_t padY,
                std::mt19937& random);
// A bitmap of this geometry with every byte set to `fill`.
void MakeFilled(CImageBitmap& bitmap, uint32_t type, uint32_t w, uint32_t h, uint32_t padX, uint32_t padY,
                uint8_t fill);

inline uint32_t BytesPerPixel(const IImageBitmap& bitmap)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    return BitsPerPixel(type) / 8;
}

// Pointer to pixel (x, y).
inline uint8_t* PixelAt(IImageBitmap& bitmap, uint32_t x, uint32_t y)
{
    return bitmap.GetRawData(y) + static_cast<size_t>(x) * BytesPerPixel(bitmap);
}
inline const uint8_t* PixelAt(const IImageBitmap& bitmap, uint32_t x, uint32_t y)
{
    return bitmap.GetRawData(y) + static_cast<size_t>(x) * BytesPerPixel(bitmap);
}

// The pixel bytes of one pixel.
std::vector<uint8_t> PixelBytes(const IImageBitmap& bitmap, uint32_t x, uint32_t y);

} // namespace test
} // namespace ovra

#endif
