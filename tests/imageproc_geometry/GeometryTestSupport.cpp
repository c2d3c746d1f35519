/*
 * Fills library bitmaps for the geometry tests and reads single pixels back as bytes. Both fillers
 * resize the bitmap and then write its whole buffer as one flat run from row 0, so padding gets
 * values too.
 */
#include "GeometryTestSupport.h"

#include <gtest/gtest.h>

namespace ovra {
namespace test {

void MakeFilled(CImageBitmap& bitmap, uint32_t type, uint32_t w, uint32_t h, uint32_t padX, uint32_t padY, uint8_t fill)
{
    // A failed Resize ends only this helper; the calling test goes on.
    ASSERT_TRUE(bitmap.Resize(type, w, h, padX, padY));
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = fill;
}

void MakeRandom(CImageBitmap& bitmap, uint32_t type, uint32_t w, uint32_t h, uint32_t padX, uint32_t padY,
                std::mt19937& random)
{
    ASSERT_TRUE(bitmap.Resize(type, w, h, padX, padY));
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

// The length is the type's bits divided by 8, so this suits pixels of whole bytes.
std::vector<uint8_t> PixelBytes(const IImageBitmap& bitmap, uint32_t x, uint32_t y)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    const uint8_t* p = PixelAt(bitmap, x, y);
    return std::vector<uint8_t>(p, p + BitsPerPixel(type) / 8);
}

} // namespace test
} // namespace ovra
