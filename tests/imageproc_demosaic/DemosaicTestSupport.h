// Shared helpers of the demosaic tests: Bayer bitmaps with chosen padding in
// exact-size buffers (CImageBitmap allocates exactly its raw size, so any
// read or write past a line end of the last line is an ASan report), pixel
// readers for the two output layouts, and per-site colour layouts written
// independently of the library's own tables.
#ifndef OVRA_TESTS_DEMOSAIC_SUPPORT_H
#define OVRA_TESTS_DEMOSAIC_SUPPORT_H

#include "CDemosaicParams.h"
#include "CImageBitmap.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ovra {
namespace test {

struct SFormat
{
    uint32_t code;
    const char* name;
    // Colour letters of (0,0), (1,0), (0,1), (1,1).
    const char* cell;
    uint32_t bits;
};

inline const std::vector<SFormat>& BayerFormats()
{
    static const std::vector<SFormat> formats = {
        {0x01080008, "BayerGR8", "GRBG", 8},   {0x01080009, "BayerRG8", "RGGB", 8},
        {0x0108000A, "BayerGB8", "GBRG", 8},   {0x0108000B, "BayerBG8", "BGGR", 8},
        {0x0110002E, "BayerGR16", "GRBG", 16}, {0x0110002F, "BayerRG16", "RGGB", 16},
        {0x01100030, "BayerGB16", "GBRG", 16}, {0x01100031, "BayerBG16", "BGGR", 16},
    };
    return formats;
}

inline std::vector<SFormat> BayerFormats(uint32_t bits)
{
    std::vector<SFormat> out;
    for (const auto& f : BayerFormats())
        if (f.bits == bits)
            out.push_back(f);
    return out;
}

// 0 red, 1 green, 2 blue at (x, y).
inline int SiteColour(const SFormat& format, uint32_t x, uint32_t y)
{
    const char letter = format.cell[(y & 1) * 2 + (x & 1)];
    return letter == 'R' ? 0 : (letter == 'G' ? 1 : 2);
}

// A Bayer image whose sample (x, y) is value(x, y), with line padding.
inline std::unique_ptr<CImageBitmap> MakeBayer(const SFormat& format, uint32_t w, uint32_t h,
                                               const std::function<uint32_t(uint32_t, uint32_t)>& value,
                                               uint32_t paddingX = 0, uint32_t paddingY = 0)
{
    auto bitmap = std::make_unique<CImageBitmap>();
    EXPECT_TRUE(bitmap->Resize(format.code, w, h, paddingX, paddingY));
    std::memset(bitmap->GetRawData(0), 0xCD, bitmap->GetRawDataSize());
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* line = bitmap->GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) {
            if (format.bits == 8) {
                line[x] = static_cast<uint8_t>(value(x, y));
            } else {
                const uint16_t v = static_cast<uint16_t>(value(x, y));
                std::memcpy(line + 2 * x, &v, 2);
            }
        }
    }
    return bitmap;
}

inline std::unique_ptr<CImageBitmap> MakeRandomBayer(const SFormat& format, uint32_t w, uint32_t h, uint32_t seed,
                                                     uint32_t paddingX = 0)
{
    std::mt19937 rng(seed);
    const uint32_t maxValue = format.bits == 8 ? 255 : 65535;
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h);
    for (auto& s : samples)
        s = rng() % (maxValue + 1);
    return MakeBayer(
        format, w, h, [&](uint32_t x, uint32_t y) { return samples[static_cast<size_t>(y) * w + x]; }, paddingX);
}

// Sample (x, y) of a Bayer bitmap.
inline int32_t SampleOf(const IImageBitmap& bitmap, uint32_t x, uint32_t y)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    const uint8_t* line = bitmap.GetRawData(y);
    if (BitsPerPixel(type) == 8)
        return line[x];
    uint16_t v;
    std::memcpy(&v, line + 2 * x, 2);
    return v;
}

// r, g, b, alpha (alpha -1 for RGB16 / RGB8) of an output pixel.
inline std::array<int32_t, 4> PixelOf(const IImageBitmap& bitmap, uint32_t x, uint32_t y)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    const uint8_t* line = bitmap.GetRawData(y);
    if (type == PixelFormat::BGRA8Packed) {
        const uint8_t* p = line + 4 * x;
        return {p[2], p[1], p[0], p[3]};
    }
    if (type == PixelFormat::RGB8Packed) {
        const uint8_t* p = line + 3 * x;
        return {p[0], p[1], p[2], -1};
    }
    uint16_t w[3];
    std::memcpy(w, line + 6 * x, 6);
    return {w[0], w[1], w[2], -1};
}

inline std::string PixelText(const std::array<int32_t, 4>& p)
{
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]) + ")";
}

// Parameter set with a border type, set through its node map.
inline std::unique_ptr<CDemosaicParams> BorderParams(int64_t borderType)
{
    auto params = std::make_unique<CDemosaicParams>();
    EXPECT_TRUE(params->SetIntegerNodeValue("BorderType", borderType));
    EXPECT_EQ(params->GetBorderType(), static_cast<int32_t>(borderType));
    return params;
}

// Byte-exact comparison of two bitmaps' geometry and pixel bytes (line
// padding excluded); reports the first differing pixel.
inline ::testing::AssertionResult SameImage(const IImageBitmap& a, const IImageBitmap& b)
{
    uint32_t ta = 0;
    uint32_t tb = 0;
    a.GetPixelType(ta);
    b.GetPixelType(tb);
    if (ta != tb || a.GetSizeX() != b.GetSizeX() || a.GetSizeY() != b.GetSizeY())
        return ::testing::AssertionFailure() << "geometry differs";
    const size_t bytes = static_cast<size_t>(a.GetSizeX()) * BitsPerPixel(ta) / 8;
    for (uint32_t y = 0; y < a.GetSizeY(); ++y) {
        if (std::memcmp(a.GetRawData(y), b.GetRawData(y), bytes) != 0) {
            for (uint32_t x = 0; x < a.GetSizeX(); ++x)
                if (PixelOf(a, x, y) != PixelOf(b, x, y))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") " << PixelText(PixelOf(a, x, y)) << " vs "
                           << PixelText(PixelOf(b, x, y));
            return ::testing::AssertionFailure() << "line " << y << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// A per-site constant mosaic: red sites 200, green 100, blue 50 (scaled for
// 16 bits so that the high byte matters too).
inline uint32_t SiteConstant(const SFormat& format, int colour)
{
    static const uint32_t values[3] = {200, 100, 50};
    return format.bits == 8 ? values[colour] : values[colour] * 257 + 3;
}

} // namespace test
} // namespace ovra

#endif
