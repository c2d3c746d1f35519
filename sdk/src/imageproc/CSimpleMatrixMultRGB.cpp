#include "CSimpleMatrixMultRGB.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "MatrixTriplesLanes.h"
#include "SimdSupport.h"
#include "RowBands.h"

#include <cstring>

namespace ovra {

namespace {

struct SLayout
{
    uint32_t bytesPerPixel;
    uint32_t bytesPerSample;
    uint32_t redIndex; // sample index of red; blue is 2 - redIndex
    bool opaqueFourth; // fourth byte written as 255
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

class CVectorMatrix;
uint32_t MultiplyVector(const CVectorMatrix& matrix, const SLayout& layout, const uint8_t* src, uint8_t* dst,
                        uint32_t w, simd::ELanes lanes);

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

void MultiplyImage(const IImageBitmap& input, IImageBitmap& output, const SLayout& layout, const int32_t (&k)[9],
                   const CVectorMatrix* vector, simd::ELanes lanes)
{
    const uint32_t w = input.GetSizeX();
    const uint32_t h = input.GetSizeY();
    const int64_t maximum = layout.bytesPerSample == 1 ? 255 : 65535;
    const uint32_t s = layout.bytesPerSample;
    const uint32_t ri = layout.redIndex * s;
    const uint32_t bi = (2 - layout.redIndex) * s;
    // Lines are independent (in place too): bands of them on threads.
    ForEachLineBand(h, [&](uint32_t y) {
        const uint8_t* src = input.GetRawData(y);
        uint8_t* dst = output.GetRawData(y);
        const uint32_t done = vector ? MultiplyVector(*vector, layout, src, dst, w, lanes) : 0;
        for (uint32_t x = done; x < w; ++x) {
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
    });
}

// The vector path: 16 pixels a step for 8-bit samples, with every
// coefficient within 16 bits. Each pixel is held as four bytes (three-byte
// pixels are spread, the fourth byte 0); its bytes 0 and 2 and its bytes 1
// and 3 are weighted in 16-bit pairs into 32-bit sums, which are the scalar
// sums exactly (|k| <= 2^15, samples <= 255). The arithmetic shift by 10
// differs from the truncating division only for negative sums, which both
// clamp to 0.
class CVectorMatrix
{
public:
    // False when a coefficient needs more than 16 bits.
    bool Prepare(const int32_t (&k)[9], const SLayout& layout)
    {
        for (int32_t value : k)
            if (value < INT16_MIN || value > INT16_MAX)
                return false;
        // Matrix row and column of a byte position: red at redIndex, green at
        // 1, blue at 2 - redIndex.
        const uint32_t ri = layout.redIndex;
        auto slot = [&](uint32_t position) { return position == 1 ? 1u : position == ri ? 0u : 2u; };
        for (uint32_t position = 0; position < 3; ++position) {
            const int32_t* row = k + 3 * slot(position);
            m_pairs.even[position] = Pair(row[slot(0)], row[slot(2)]);
            m_pairs.odd[position] = Pair(row[1], 0);
            m_even[position] = _mm_set1_epi32(m_pairs.even[position]);
            m_odd[position] = _mm_set1_epi32(m_pairs.odd[position]);
        }
        return true;
    }

    // Planes of the output bytes 0, 1 and 2 of 16 pixels held in quads[4].
    void Planes(const __m128i (&quads)[4], __m128i (&planes)[3]) const
    {
        __m128i even[4], odd[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            even[i] = _mm_and_si128(quads[i], _mm_set1_epi16(0xFF));
            odd[i] = _mm_srli_epi16(quads[i], 8);
        }
#pragma GCC unroll 3
        for (int p = 0; p < 3; ++p) {
            __m128i sums[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                sums[i] = _mm_srai_epi32(
                    _mm_add_epi32(_mm_madd_epi16(even[i], m_even[p]), _mm_madd_epi16(odd[i], m_odd[p])), 10);
            planes[p] = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
        }
    }

    // The coefficient pairs of the three output bytes, as the wide paths
    // take them.
    const simd::STriplePairs& Pairs() const
    {
        return m_pairs;
    }

private:
    static int32_t Pair(int32_t low, int32_t high)
    {
        return static_cast<int32_t>(static_cast<uint16_t>(low) | static_cast<uint32_t>(high) << 16);
    }

    simd::STriplePairs m_pairs;
    __m128i m_even[3];
    __m128i m_odd[3];
};

// Four-byte pixels from x on; the fourth byte is written as 255. Returns
// the pixels done.
uint32_t MultiplyQuadsSSE2(const CVectorMatrix& matrix, const uint8_t* src, uint8_t* dst, uint32_t x, uint32_t w)
{
    __m128i quads[4], planes[3];
    for (; x + 16 <= w; x += 16) {
        const size_t at = static_cast<size_t>(x) * 4;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            quads[i] = simd::Load(src + at + 16 * i);
        matrix.Planes(quads, planes);
        simd::StoreBGRA(dst + at, planes[0], planes[1], planes[2], 255);
    }
    return x;
}

OVRA_TARGET_SSSE3 uint32_t MultiplyTriplesSSSE3(const CVectorMatrix& matrix, const uint8_t* src, uint8_t* dst,
                                                uint32_t x, uint32_t w)
{
    __m128i quads[4], planes[3];
    for (; x + 16 <= w; x += 16) {
        const size_t at = static_cast<size_t>(x) * 3;
        simd::SpreadTriples(src + at, quads);
        matrix.Planes(quads, planes);
        simd::StoreTriples(dst + at, planes);
    }
    return x;
}

// The vector part of a line, where the layout and `lanes` allow it: the
// widest kernel first, the next from where it stopped; returns the pixels
// done.
uint32_t MultiplyVector(const CVectorMatrix& matrix, const SLayout& layout, const uint8_t* src, uint8_t* dst,
                        uint32_t w, simd::ELanes lanes)
{
    if (layout.bytesPerPixel == 4) {
        // The quads have no form of their own for AVX-VNNI.
        uint32_t done = 0;
        if (lanes >= simd::ELanes::AVX2) {
            simd::NoteLanes(simd::ELanes::AVX2);
            done = simd::MultiplyQuadsAVX2(matrix.Pairs(), src, dst, w);
        }
        simd::NoteLanes(simd::ELanes::SSE2);
        return MultiplyQuadsSSE2(matrix, src, dst, done, w);
    }
    if (layout.bytesPerPixel != 3 || !simd::CpuHasSSSE3())
        return 0;
    uint32_t done = 0;
    if (lanes >= simd::ELanes::AVXVNNI) {
        simd::NoteLanes(simd::ELanes::AVXVNNI);
        done = simd::MultiplyTriplesAVXVNNI(matrix.Pairs(), src, dst, w);
    } else if (lanes == simd::ELanes::AVX2) {
        simd::NoteLanes(simd::ELanes::AVX2);
        done = simd::MultiplyTriplesAVX2(matrix.Pairs(), src, dst, w);
    }
    simd::NoteLanes(simd::ELanes::SSE2);
    return MultiplyTriplesSSSE3(matrix, src, dst, done, w);
}

} // namespace

CSimpleMatrixMultRGB::CSimpleMatrixMultRGB()
    : TAlgorithmWithSets("SimpleMatrixMultRGB", "SimpleMatrixMultRGB", 5, nullptr)
{}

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

bool CSimpleMatrixMultRGB::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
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
    // Every layout writes all bytes of each pixel (a fourth byte as 255).
    if (input != output && !PrepareOutput(output, geometry, EOutputBytes::EveryPixel))
        return false;
    int32_t k[9];
    for (uint32_t i = 0; i < 9; ++i)
        k[i] = FixedCoefficient(set->GetElement(i / 3, i % 3));
    CVectorMatrix vector;
    const simd::ELanes lanes = Lanes();
    const bool useVector = lanes != simd::ELanes::Scalar && layout.bytesPerSample == 1 && vector.Prepare(k, layout);
    MultiplyImage(*input, *output, layout, k, useVector ? &vector : nullptr, lanes);
    return true;
}

} // namespace ovra
