// Splits the lines of an image into bands that run on threads of their
// own, for per-pixel work whose lines do not depend on each other: every
// line is handled exactly once, by the same code, so the result does not
// depend on how many bands there are. The caller's thread runs the first
// band; every other band's thread is joined before ForEachRowBand returns.
#ifndef OVRA_IMAGEPROC_ROWBANDS_H
#define OVRA_IMAGEPROC_ROWBANDS_H

#include <cstdint>
#include <functional>

namespace ovra {

// Calls work(first, end) for consecutive bands [first, end) that together
// cover lines [0, lines). Bands hold at least minLines lines (one band
// when there are fewer), and there are at most maxBands of them (0: one
// per hardware thread). A thread that cannot be started leaves its band to
// the caller's thread.
void ForEachRowBand(uint32_t lines, uint32_t minLines, uint32_t maxBands,
                    const std::function<void(uint32_t first, uint32_t end)>& work);

} // namespace ovra

#endif
