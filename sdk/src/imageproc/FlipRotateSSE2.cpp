// The flip/rotate algorithm's 128-bit kernels. Reversal works on 16-byte
// blocks: the block at output column x is the mirrored block that ends at
// input column w - x.
// Transposition works on square blocks (8 x 8 bytes, 4 x 4 four-byte pixels)
// turned in registers. One block column's output lines are filled from start
// to end before the next block column's begin: output lines are often a
// power of two apart, and more of them written at once would evict each
// other from the first-level cache. That is also why four-byte pixels stay
// on 4 x 4 blocks: 8 x 8 blocks in AVX2 registers write eight output lines
// of 32 bytes at once, and took 1.6 to 1.8 times as long on one processor,
// at heights of 1000 to 2048 lines alike. Pixels beyond the last whole block
// are moved one by one.
#include "FlipRotateLanes.h"

#include "SimdSupport.h"

#include <cstring>

namespace ovra {
namespace fliprotate {

namespace {

using simd::Load;
using simd::Store;

// The 16 bytes of v in reverse order of `Bytes`-byte pixels.
template <uint32_t Bytes>
inline __m128i Reverse(__m128i v)
{
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    if (Bytes <= 2) {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    }
    if (Bytes == 1)
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
}

// Both ends of the line move at once, each block to the other end, so that
// reads and writes run forward and backward alike; the next input at both
// ends is asked for early, as the hardware prefetcher lags on the backward
// stream (a prefetch never faults, so one beyond the line is harmless).
// What is left in the middle moves pixel by pixel.
template <uint32_t Bytes>
void ReverseLine(const uint8_t* from, uint8_t* to, uint32_t width)
{
    constexpr uint32_t kBlock = 16 / Bytes;
    const size_t lineBytes = static_cast<size_t>(width) * Bytes;
    uint32_t x = 0;
    for (; 2 * (x + 2 * kBlock) <= width; x += 2 * kBlock) {
        const size_t front = static_cast<size_t>(x) * Bytes;
        const size_t back = lineBytes - front - 32;
        _mm_prefetch(reinterpret_cast<const char*>(from + front + 512), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(from + back - 512), _MM_HINT_T0);
        const __m128i head0 = Load(from + front);
        const __m128i head1 = Load(from + front + 16);
        const __m128i tail0 = Load(from + back);
        const __m128i tail1 = Load(from + back + 16);
        Store(to + front, Reverse<Bytes>(tail1));
        Store(to + front + 16, Reverse<Bytes>(tail0));
        Store(to + back, Reverse<Bytes>(head1));
        Store(to + back + 16, Reverse<Bytes>(head0));
    }
    for (; x < width - x; ++x) {
        std::memcpy(to + static_cast<size_t>(x) * Bytes, from + static_cast<size_t>(width - 1 - x) * Bytes, Bytes);
        std::memcpy(to + static_cast<size_t>(width - 1 - x) * Bytes, from + static_cast<size_t>(x) * Bytes, Bytes);
    }
}

// Block of 8 lines x 8 bytes at byte `column` of the lines `in` into 8
// output lines of 8 bytes at byte `offset`.
inline void Transpose8x8(const uint8_t* const* in, size_t column, uint8_t* const* out, size_t offset)
{
    auto row = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i] + column)); };
    const __m128i a0 = _mm_unpacklo_epi8(row(0), row(1));
    const __m128i a1 = _mm_unpacklo_epi8(row(2), row(3));
    const __m128i a2 = _mm_unpacklo_epi8(row(4), row(5));
    const __m128i a3 = _mm_unpacklo_epi8(row(6), row(7));
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
    const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
    const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * i] + offset), c[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * i + 1] + offset), _mm_unpackhi_epi64(c[i], c[i]));
    }
}

// Block of 4 lines x 4 four-byte pixels.
inline void Transpose4x4(const uint8_t* const* in, size_t column, uint8_t* const* out, size_t offset)
{
    const __m128i r0 = Load(in[0] + column);
    const __m128i r1 = Load(in[1] + column);
    const __m128i r2 = Load(in[2] + column);
    const __m128i r3 = Load(in[3] + column);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    Store(out[0] + offset, _mm_unpacklo_epi64(t0, t1));
    Store(out[1] + offset, _mm_unpackhi_epi64(t0, t1));
    Store(out[2] + offset, _mm_unpacklo_epi64(t2, t3));
    Store(out[3] + offset, _mm_unpackhi_epi64(t2, t3));
}

// Output line a takes input column a (w - 1 - a with `reverse`) for the
// input columns [firstColumn, endColumn). block(in, columnByte, out,
// offsetByte) moves the Block x Block pixels at byte columnByte of the Block
// input lines `in` to byte offsetByte of the Block output lines `out`.
template <uint32_t Bytes, uint32_t Block, typename TBlock>
void TransposeBlocks(const std::vector<const uint8_t*>& from, const std::vector<uint8_t*>& to, bool reverse, uint32_t w,
                     uint32_t h, uint32_t firstColumn, uint32_t endColumn, TBlock block)
{
    auto target = [&](uint32_t column) { return to[reverse ? w - 1 - column : column]; };
    const uint32_t fullColumns = endColumn - (endColumn - firstColumn) % Block;
    const uint32_t fullLines = h - h % Block;
    uint8_t* out[Block];
    for (uint32_t c = firstColumn; c < fullColumns; c += Block) {
        for (uint32_t i = 0; i < Block; ++i)
            out[i] = target(c + i);
        for (uint32_t x = 0; x < fullLines; x += Block)
            block(&from[x], static_cast<size_t>(c) * Bytes, out, static_cast<size_t>(x) * Bytes);
    }
    // The columns right of the last whole block, then the lines below it.
    auto move = [&](uint32_t column, uint32_t line) {
        std::memcpy(target(column) + static_cast<size_t>(line) * Bytes,
                    from[line] + static_cast<size_t>(column) * Bytes, Bytes);
    };
    for (uint32_t c = fullColumns; c < endColumn; ++c)
        for (uint32_t x = 0; x < h; ++x)
            move(c, x);
    for (uint32_t c = firstColumn; c < fullColumns; ++c)
        for (uint32_t x = fullLines; x < h; ++x)
            move(c, x);
}

} // namespace

bool ReverseLineSSE2(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t bytes)
{
    switch (bytes) {
    case 1: ReverseLine<1>(from, to, width); return true;
    case 2: ReverseLine<2>(from, to, width); return true;
    case 4: ReverseLine<4>(from, to, width); return true;
    default: return false;
    }
}

bool TransposeSSE2(const std::vector<const uint8_t*>& from, const std::vector<uint8_t*>& to, bool reverse, uint32_t w,
                   uint32_t h, uint32_t bytes, uint32_t firstColumn, uint32_t endColumn)
{
    switch (bytes) {
    case 1:
        TransposeBlocks<1, 8>(from, to, reverse, w, h, firstColumn, endColumn,
                              [](auto... block) { Transpose8x8(block...); });
        return true;
    case 4:
        TransposeBlocks<4, 4>(from, to, reverse, w, h, firstColumn, endColumn,
                              [](auto... block) { Transpose4x4(block...); });
        return true;
    default: return false;
    }
}

} // namespace fliprotate
} // namespace ovra
