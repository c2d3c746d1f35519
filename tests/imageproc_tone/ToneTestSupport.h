// Helpers shared by the tone tests: bitmaps with random or given samples,
// padding checks, temporary files.
#ifndef OVRA_TESTS_TONE_SUPPORT_H
#define OVRA_TESTS_TONE_SUPPORT_H

#include "CImageBitmap.h"
#include "ImageProcTestSupport.h"
#include "ImageSafety.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ovra {
namespace test {

constexpr uint8_t kPaddingMark = 0xEE;

// A bitmap of the geometry whose buffer is exactly its raw size, filled
// with random bytes (padding included).
inline void MakeRandom(CImageBitmap& bitmap, uint32_t pixelType, uint32_t w, uint32_t h, uint32_t padX = 0,
                       uint32_t padY = 0, uint32_t seed = 7)
{
    ASSERT_TRUE(bitmap.Resize(pixelType, w, h, padX, padY));
    std::mt19937 random(seed);
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

// An output already sized like the geometry, every byte set to the mark,
// so that bytes an algorithm must not write can be checked afterwards.
inline void MakeMarked(CImageBitmap& bitmap, uint32_t pixelType, uint32_t w, uint32_t h, uint32_t padX = 0,
                       uint32_t padY = 0)
{
    ASSERT_TRUE(bitmap.Resize(pixelType, w, h, padX, padY));
    std::memset(bitmap.GetRawData(0), kPaddingMark, bitmap.GetRawDataSize());
}

// Every byte outside the pixel bytes of each line (line and trailing
// padding) still holds the mark.
inline bool PaddingUntouched(const CImageBitmap& bitmap)
{
    const uint64_t pixelBytes = LinePixelBytes(GeometryOf(bitmap).pixelType, bitmap.GetSizeX());
    const uint8_t* base = bitmap.GetRawData(0);
    std::vector<bool> pixel(bitmap.GetRawDataSize(), false);
    for (uint32_t y = 0; y < bitmap.GetSizeY(); ++y) {
        const size_t start = static_cast<size_t>(bitmap.GetRawData(y) - base);
        for (uint64_t i = 0; i < pixelBytes; ++i)
            pixel[start + i] = true;
    }
    for (size_t i = 0; i < pixel.size(); ++i)
        if (!pixel[i] && base[i] != kPaddingMark)
            return false;
    return true;
}

inline uint16_t Sample16(const IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t samplesPerPixel = 1,
                         uint32_t channel = 0)
{
    uint16_t v;
    std::memcpy(&v, bitmap.GetRawData(y) + 2 * (x * samplesPerPixel + channel), 2);
    return v;
}

inline void SetSample16(IImageBitmap& bitmap, uint32_t x, uint32_t y, uint16_t v, uint32_t samplesPerPixel = 1,
                        uint32_t channel = 0)
{
    std::memcpy(bitmap.GetRawData(y) + 2 * (x * samplesPerPixel + channel), &v, 2);
}

inline bool SameBytes(const IImageBitmap& a, const IImageBitmap& b)
{
    return a.GetRawDataSize() == b.GetRawDataSize() &&
           std::memcmp(a.GetRawData(0), b.GetRawData(0), a.GetRawDataSize()) == 0;
}

// Same geometry and the same pixel bytes in every line (padding ignored).
inline bool SamePixels(const IImageBitmap& a, const IImageBitmap& b)
{
    const SBitmapGeometry ga = GeometryOf(a);
    const SBitmapGeometry gb = GeometryOf(b);
    if (ga.pixelType != gb.pixelType || ga.sizeX != gb.sizeX || ga.sizeY != gb.sizeY)
        return false;
    const uint64_t bytes = LinePixelBytes(ga.pixelType, ga.sizeX);
    for (uint32_t y = 0; y < ga.sizeY; ++y)
        if (std::memcmp(a.GetRawData(y), b.GetRawData(y), bytes) != 0)
            return false;
    return true;
}

// A file in the temporary folder, removed with the object.
class CTempFile
{
public:
    explicit CTempFile(const std::string& tag)
    {
        m_path = (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "tone_" + tag + "_" +
                 std::to_string(::getpid()) + ".xml";
        std::remove(m_path.c_str());
    }
    ~CTempFile() { std::remove(m_path.c_str()); }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    const std::string& Path() const { return m_path; }
    void Write(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }
    std::string Text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string m_path;
};

} // namespace test
} // namespace ovra

#endif
