// The walk of a transposition over square blocks, written once over the
// block kernel: 8 x 8 bytes or 4 x 4 four-byte pixels in SSE2 registers
// (FlipRotateSSE.cpp). One block column's output lines are filled from
// start to end before the next block column's begin: output lines are often
// a power of two apart, and more of them written at once would evict each
// other from the first-level cache. That is also why four-byte pixels stay on
// 4 x 4 blocks: 8 x 8 blocks in AVX2 registers write eight output lines of
// 32 bytes at once, and took 1.6 to 1.8 times as long on one processor, at
// heights of 1000 to 2048 lines alike. Pixels beyond the last whole block
// are moved one by one.
//
// Include it only from that file: everything here has internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra {
namespace fliprotate {
namespace {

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
} // namespace fliprotate
} // namespace ovra
