// Splits the lines of an image into bands that run on the library's band
// pool (CBandPool), for per-pixel work whose lines do not depend on each
// other: every line is handled exactly once, by the same code, so the
// result does not depend on how many bands there are or which thread runs
// which. The caller's thread takes bands too; ForEachRowBand returns when
// every band has finished.
#pragma once

#include <cstdint>
#include <functional>

namespace ovra {

// Lines per band below which handing a band to another thread costs more
// than it saves, for per-pixel work of a few operations per byte.
constexpr uint32_t kMinLinesPerBand = 64;

// Calls work(first, end) for consecutive bands [first, end) that together
// cover lines [0, lines). Bands hold at least minLines lines (one band
// when there are fewer), and there are at most maxBands of them (0: the
// default count, a few per processor the process may run on, so that on a
// busy machine the threads that do get a processor take the bands of those
// that wait for one, instead of the call waiting for the slowest).
void ForEachRowBand(uint32_t lines, uint32_t minLines, uint32_t maxBands,
                    const std::function<void(uint32_t first, uint32_t end)>& work);

// Calls mapLine(y) for every line y < h, the lines in bands of the default
// count (for work where each line reads and writes its own bytes only).
template <typename TMapLine>
void ForEachLineBand(uint32_t h, TMapLine&& mapLine)
{
    ForEachRowBand(h, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y)
            mapLine(y);
    });
}

// For tests: while it lives, the default band count (maxBands 0) is
// `bands` and the smallest band one line, so every banded path can be
// compared band count by band count with one band. Not for overlapping use.
class CRowBandsOverride
{
public:
    explicit CRowBandsOverride(uint32_t bands);
    ~CRowBandsOverride();
    CRowBandsOverride(const CRowBandsOverride&) = delete;
    CRowBandsOverride& operator=(const CRowBandsOverride&) = delete;
};

// For benchmarks that compare with single-threaded code: while it lives,
// every ForEachRowBand call runs its bands one after the other on the
// calling thread, the bands it would make on a machine of one processor,
// and the band pool is not used. Process-wide; not for overlapping use.
class CRowBandsSingleThread
{
public:
    CRowBandsSingleThread();
    ~CRowBandsSingleThread();
    CRowBandsSingleThread(const CRowBandsSingleThread&) = delete;
    CRowBandsSingleThread& operator=(const CRowBandsSingleThread&) = delete;
};

} // namespace ovra
