// Conversion of a library bitmap into the QImage the image boxes show.
#pragma once

#include <QImage>

#include "OpticoreInterfaces.h"

namespace ovra {

// The pixel-format codes by name (pixel::Mono8 ...), made from the library's
// public table (ovra_pixel_formats.h).
namespace pixel {
#define OVRA_PIXEL_FORMAT_CONSTANT(name, code, ...) constexpr uint32_t name = code;
OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_CONSTANT)
#undef OVRA_PIXEL_FORMAT_CONSTANT
} // namespace pixel

// The formats the display shows through "changebitdepth" to 16 bits first:
// those of 10- and 12-bit samples.
bool NeedsBitDepthChange(uint32_t pixelType);

// Fills image from the bitmap by the format's row rule; formats without a
// rule give a null image. The image is reused when its size and format
// already fit. Every row read is bounded by the bitmap's data size.
void CopyToQImage(QImage& image, const IImageBitmapInterface& bitmap);

// The same for an image that views share (they keep the frame they show, no
// copy): filling it in place would copy it first. The spare, which the views
// released when they took the frame before, takes the new frame instead and
// becomes image, so a frame costs one conversion and, once both exist, no
// allocation.
void CopyToSharedQImage(QImage& image, QImage& spare, const IImageBitmapInterface& bitmap);

} // namespace ovra
