// The pixel formats as the image-processing code names them, made from the
// public table (ovra_pixel_formats.h), and the small questions every
// algorithm asks of a code: bits per pixel (in IImageBitmap.h), monochrome or
// not, sample depth, Bayer order.
#ifndef OVRA_IMAGEPROC_PIXELFORMATS_H
#define OVRA_IMAGEPROC_PIXELFORMATS_H

#include <cstdint>

#include "ovra_pixel_formats.h"

namespace ovra {
namespace PixelFormat {

// PixelFormat::Mono8 ... for each row of the table.
#define OVRA_PIXEL_FORMAT_CONSTANT(name, code, ...) constexpr uint32_t name = code;
OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_CONSTANT)
#undef OVRA_PIXEL_FORMAT_CONSTANT

} // namespace PixelFormat

// Monochrome: the table's mono column (Mono8 ... Mono16, not Mono14).
inline bool IsMonochrome(uint32_t pixelType)
{
    return ovra_PixelFormat_IsMonochrome(pixelType) != 0;
}

// Sample depth class of a format: 8, 10, 12 or 16 bits, the table's depth;
// codes the table does not list count as 16.
inline uint32_t SampleDepthBits(uint32_t pixelType)
{
    return ovra_PixelFormat_SampleDepth(pixelType);
}

// Colour of the first sample of the first line names the order:
// GR = G R / B G, RG = R G / G B, GB = G B / R G, BG = B G / G R. The values
// are the public ones (ovra_BAYER_ORDER).
enum class BayerOrder { GR = ovra_BAYER_GR, RG = ovra_BAYER_RG, GB = ovra_BAYER_GB, BG = ovra_BAYER_BG };
enum class BayerColour { Red, Green, Blue };
// Index of a colour in an RGB triple (and of a per-colour table or gain);
// equals the BayerColour value.
enum EChannel : int { kRed = 0, kGreen = 1, kBlue = 2 };

// The order and sample width (8 or 16) of the unpacked 8- and 16-bit Bayer
// codes; false for every other code (10/12-bit and packed Bayer included).
bool BayerOrderOf(uint32_t pixelType, BayerOrder& order, uint32_t& bits);
// The order and sample depth (8, 10, 12 or 16) of every unpacked Bayer code;
// samples deeper than 8 bits sit in 16-bit words. False for other codes.
bool UnpackedBayerOf(uint32_t pixelType, BayerOrder& order, uint32_t& depth);
// Formats of one or three samples per pixel, each in its own 16-bit word:
// Mono10/12/14/16 (one sample) and RGB16/RGB10/RGB12/BGR10/BGR12Packed
// (three, `bgr` when the first word is blue). False for other codes.
bool WordSamplesOf(uint32_t pixelType, uint32_t& samplesPerPixel, bool& bgr);
// The 8- or 16-bit Bayer code of an order; 0 for other widths.
uint32_t BayerCode(BayerOrder order, uint32_t bits);
// The order of the image that starts at (offsetX, offsetY) of an image of
// the given order: only the parities of the offsets count.
BayerOrder BayerOrderAtOffset(BayerOrder order, int64_t offsetX, int64_t offsetY);
// The colour of the sample at column x, line y.
BayerColour BayerColourAt(BayerOrder order, uint32_t x, uint32_t y);

} // namespace ovra

#endif
