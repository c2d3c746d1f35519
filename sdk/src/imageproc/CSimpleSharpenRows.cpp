/*
 * Sharpens one interior line with scalar code: the 8-bit and 16-bit entry points choose a sample
 * type and pixel size for one shared loop, which adds the scaled Laplacian to each sample and
 * stores the clamped sum. The two factor functions turn a real strength into the 1/256 units that
 * the loop takes as n. No state is kept between calls.
 */
#include "CSimpleSharpenRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ovra {
namespace sharpen {

namespace {

template <typename T>
inline int64_t Load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
inline void Store(uint8_t* p, int64_t value)
{
    const int64_t top = std::numeric_limits<T>::max();
    const T clamped = static_cast<T>(value < 0 ? 0 : (value > top ? top : value));
    std::memcpy(p, &clamped, sizeof(T));
}

// Reads the pixels at first - 1 and last + 1 of the middle line, so both ends must be interior
// columns.
template <typename T>
void Row(const SRowSet& rows, uint32_t channels, uint32_t pixelBytes, uint32_t first, uint32_t last, int64_t n)
{
    const size_t step = pixelBytes;
    for (size_t x = first; x <= last; ++x) {
        const size_t at = x * step;
        uint8_t* to = rows.out + (x - rows.shift) * step;
        for (size_t ch = 0; ch < channels; ++ch) {
            const size_t o = at + ch * sizeof(T);
            const int64_t c = Load<T>(rows.mid + o);
            const int64_t laplace = 4 * c - Load<T>(rows.up + o) - Load<T>(rows.down + o) -
                                    Load<T>(rows.mid + o - step) - Load<T>(rows.mid + o + step);
            // With c = 100, four neighbours of 90 and n = 51, L is 40 and 40 * 51 / 256 gives 7,
            // so 107 is stored.
            Store<T>(to + ch * sizeof(T), c + laplace * n / 256);
        }
    }
}

} // namespace

void ScalarRow8(const SRowSet& rows, uint32_t channels, bool opaqueFourth, uint32_t first, uint32_t last, int64_t n)
{
    if (first > last)
        return;
    if (!opaqueFourth) {
        Row<uint8_t>(rows, channels, channels, first, last, n);
        return;
    }
    Row<uint8_t>(rows, 3, 4, first, last, n);
    // The loop above wrote only bytes 0 to 2 of each pixel.
    for (size_t x = first; x <= last; ++x)
        rows.out[(x - rows.shift) * 4 + 3] = 255;
}

void ScalarRow16(const SRowSet& rows, uint32_t channels, uint32_t first, uint32_t last, int64_t n)
{
    if (first > last)
        return;
    Row<uint16_t>(rows, channels, channels * 2, first, last, n);
}

int64_t ScalarFactor(double factor)
{
    const double scaled = std::trunc(factor * 256.0);
    // NaN would pass through the limits below unchanged, and casting it to an integer is
    // undefined.
    if (std::isnan(scaled))
        return 0;
    const double low = std::numeric_limits<int32_t>::min();
    const double high = std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(std::min(std::max(scaled, low), high));
}

int32_t GroupFactor(double factor)
{
    if (std::isnan(factor))
        return 0;
    if (factor < 0)
        return 0;
    if (factor > 1)
        return 256;
    return static_cast<int32_t>(std::trunc(factor * 256.0));
}

} // namespace sharpen
} // namespace ovra
