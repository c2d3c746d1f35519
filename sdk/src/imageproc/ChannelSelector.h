// The colour selector of the sets that show per-channel tables one entry at
// a time through a selector, an index and a value register (lookup table,
// histogram). Grayscale entries are the same in all three tables and are
// read from the red one.
#ifndef OVRA_IMAGEPROC_CHANNELSELECTOR_H
#define OVRA_IMAGEPROC_CHANNELSELECTOR_H

#include <cstdint>

namespace ovra {

enum EChannelSelector : int32_t { kSelectRed = 0, kSelectGreen = 1, kSelectBlue = 2, kSelectGrayscale = 3 };

// The table a read with this selector answers from; null for a selector
// that names no channel.
template <typename TEntry>
TEntry* TableToRead(int32_t selector, TEntry* red, TEntry* green, TEntry* blue)
{
    switch (selector) {
    case kSelectRed:
    case kSelectGrayscale: return red;
    case kSelectGreen: return green;
    case kSelectBlue: return blue;
    default: return nullptr;
    }
}

} // namespace ovra

#endif
