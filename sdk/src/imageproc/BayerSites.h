// Bayer colour-site placement: every pixel keeps its one raw sample, in the
// channel of its own Bayer colour, with 0 in the two other channels. This is
// the whole of the colorized and the raw-colour demosaics, the own-colour
// frame of the KQF demosaics and the colorized border of the Simple
// demosaics (there only for a frame of a given width).
#ifndef OVRA_IMAGEPROC_BAYERSITES_H
#define OVRA_IMAGEPROC_BAYERSITES_H

#include "IImageBitmap.h"
#include "PixelFormats.h"

#include <cstdint>
#include <vector>

namespace ovra {

// The input is an 8- or 16-bit Bayer bitmap; the output has the input's size
// and is BGRA8Packed (8-bit; the fourth byte takes `alpha`) or RGB16Packed
// (16-bit). Writes the frame of width frameWidth, or every pixel when
// frameWidth is 0, and leaves all other output pixels as they are. False,
// with nothing written, when the bitmaps do not match that description.
bool PlaceBayerSites(const IImageBitmap& input, IImageBitmap& output, uint32_t frameWidth, uint8_t alpha = 255);

namespace demosaic {
// The same on line tables the caller already holds (T: uint8_t or uint16_t).
template <typename T>
void PlaceSites(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                uint32_t width, uint32_t height, uint32_t frameWidth, uint8_t alpha);
} // namespace demosaic

} // namespace ovra

#endif
