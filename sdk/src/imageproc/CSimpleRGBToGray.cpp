#include "CSimpleRGBToGray.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"
#include "SimdSupport.h"

#include <cstring>

namespace ovra {

namespace {

inline uint32_t Gray(uint32_t r, uint32_t g, uint32_t b)
{
    return (54 * r + 183 * g + 19 * b) >> 8;
}

// Four gray values in 32-bit lanes from four 4-byte pixels: the even bytes
// (first and third channel) and the odd bytes (second and fourth) are
// weighted in 16-bit pairs and summed, exactly as Gray().
inline __m128i GrayQuad(__m128i pixels, __m128i evenWeights, __m128i oddWeights)
{
    const __m128i even = _mm_and_si128(pixels, _mm_set1_epi16(0xFF));
    const __m128i odd = _mm_srli_epi16(pixels, 8);
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(even, evenWeights), _mm_madd_epi16(odd, oddWeights)), 8);
}

// Whole groups of 16 pixels of a line; returns the pixels done.
uint32_t GrayQuadsSSE2(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t r, uint32_t)
{
    // Weights of bytes 0 and 2 (red first or blue first), of byte 1 and of the fourth byte.
    const __m128i evenWeights = r == 0 ? _mm_set1_epi32(54 | 19 << 16) : _mm_set1_epi32(19 | 54 << 16);
    const __m128i oddWeights = _mm_set1_epi32(183);
    uint32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8_t* p = src + static_cast<size_t>(x) * 4;
        const __m128i a = GrayQuad(simd::Load(p), evenWeights, oddWeights);
        const __m128i b = GrayQuad(simd::Load(p + 16), evenWeights, oddWeights);
        const __m128i c = GrayQuad(simd::Load(p + 32), evenWeights, oddWeights);
        const __m128i d = GrayQuad(simd::Load(p + 48), evenWeights, oddWeights);
        simd::Store(dst + x, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    return x;
}

// Three-byte pixels are spread to four bytes (the fourth 0) and weighted as
// the four-byte ones.
OVRA_TARGET_SSSE3 uint32_t GrayTriplesSSSE3(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t r, uint32_t)
{
    const __m128i evenWeights = r == 0 ? _mm_set1_epi32(54 | 19 << 16) : _mm_set1_epi32(19 | 54 << 16);
    const __m128i oddWeights = _mm_set1_epi32(183);
    uint32_t x = 0;
    __m128i quads[4];
    for (; x + 16 <= w; x += 16) {
        simd::SpreadTriples(src + static_cast<size_t>(x) * 3, quads);
        const __m128i a = GrayQuad(quads[0], evenWeights, oddWeights);
        const __m128i b = GrayQuad(quads[1], evenWeights, oddWeights);
        const __m128i c = GrayQuad(quads[2], evenWeights, oddWeights);
        const __m128i d = GrayQuad(quads[3], evenWeights, oddWeights);
        simd::Store(dst + x, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    return x;
}

// The vector part of a line, where the switch and the processor allow it.
uint32_t GrayVector(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t bytesPerPixel, uint32_t r, uint32_t b)
{
    if (bytesPerPixel != 4 && !simd::CpuHasSSSE3())
        return 0;
    simd::NoteLanes(simd::ELanes::SSE2);
    return bytesPerPixel == 4 ? GrayQuadsSSE2(src, dst, w, r, b) : GrayTriplesSSSE3(src, dst, w, r, b);
}

void Convert8(const IImageBitmap& in, IImageBitmap& out, uint32_t w, uint32_t h, uint32_t bytesPerPixel, bool bgr,
              bool sse)
{
    const uint32_t r = bgr ? 2 : 0;
    const uint32_t b = bgr ? 0 : 2;
    // Each line reads its own input line and writes its own output line.
    ForEachLineBand(h, [&](uint32_t y) {
        const uint8_t* line = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        uint32_t x = sse ? GrayVector(line, dst, w, bytesPerPixel, r, b) : 0;
        for (const uint8_t* src = line + static_cast<size_t>(x) * bytesPerPixel; x < w; ++x, src += bytesPerPixel)
            dst[x] = static_cast<uint8_t>(Gray(src[r], src[1], src[b]));
    });
}

void Convert16(const IImageBitmap& in, IImageBitmap& out, uint32_t w, uint32_t h)
{
    ForEachLineBand(h, [&](uint32_t y) {
        const uint8_t* src = in.GetRawData(y);
        uint8_t* dst = out.GetRawData(y);
        for (uint32_t x = 0; x < w; ++x, src += 6) {
            uint16_t rgb[3];
            std::memcpy(rgb, src, sizeof rgb);
            const uint16_t gray = static_cast<uint16_t>(Gray(rgb[0], rgb[1], rgb[2]));
            std::memcpy(dst + 2 * x, &gray, sizeof gray);
        }
    });
}

} // namespace

CSimpleRGBToGray::CSimpleRGBToGray() : CAlgorithm("SimpleRGBToGray", "SimpleRGBToGray", 5, nullptr)
{}

bool CSimpleRGBToGray::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams*, IResults*)
{
    if (!input || !output || input->GetRawDataSize() == 0)
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    if (geometry.sizeY <= 2 || geometry.sizeX <= 2)
        return false;
    using namespace PixelFormat;
    uint32_t outputType = 0;
    switch (geometry.pixelType) {
    case RGB8Packed:
    case BGR8Packed:
    case RGBA8Packed:
    case BGRA8Packed: outputType = Mono8; break;
    case RGB16Packed: outputType = Mono16; break;
    default: return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    }
    if (!InputFits(input))
        return false;
    // The output is smaller than the input: when both are one bitmap, the
    // resize would free the pixels still to be read.
    const CStableInput stable(input, output);
    if (!stable.Get())
        return false;
    SBitmapGeometry target;
    target.pixelType = outputType;
    target.sizeX = geometry.sizeX;
    target.sizeY = geometry.sizeY;
    if (!PrepareOutput(output, target))
        return false;
    if (outputType == Mono16) {
        Convert16(*stable.Get(), *output, geometry.sizeX, geometry.sizeY);
    } else {
        const bool bgr = geometry.pixelType == BGR8Packed || geometry.pixelType == BGRA8Packed;
        Convert8(*stable.Get(), *output, geometry.sizeX, geometry.sizeY, BitsPerPixel(geometry.pixelType) / 8, bgr,
                 Lanes() != simd::ELanes::Scalar);
    }
    return true;
}

} // namespace ovra
