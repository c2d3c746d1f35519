// Border types of the Simple algorithms (the demosaics and the sharpen): how
// an algorithm treats the frame that its kernel cannot reach.
#ifndef OVRA_IMAGEPROC_BORDERTYPES_H
#define OVRA_IMAGEPROC_BORDERTYPES_H

#include <cstdint>

namespace ovra {

enum : int32_t {
    kBorderInterpolated = 0,
    kBorderBlack = 1,
    kBorderCrop = 2,
    kBorderColorized = 3,
};

} // namespace ovra

#endif
