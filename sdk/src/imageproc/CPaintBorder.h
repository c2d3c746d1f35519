// Paints a frame of a fixed colour around an image. The Bayer demosaics use
// the frame routines for their black-border mode (width 3 for pixel groups,
// 2 for the HQ-linear and 1 for the bilinear demosaics); Execute copies an
// image and paints a one-pixel black frame around the copy.
//
// The painter is not registered: the library keeps one instance
// (BorderPainter below). The frame routines use no state of the instance, so
// they are static and may be called on any thread for different bitmaps.
#ifndef OVRA_IMAGEPROC_CPAINTBORDER_H
#define OVRA_IMAGEPROC_CPAINTBORDER_H

#include "CAlgorithm.h"

#include <cstdint>

namespace ovra {

class CPaintBorder : public CAlgorithm
{
public:
    CPaintBorder();
    ~CPaintBorder() override;

    // Frame of `width` pixels on RGB8Packed, BGR8Packed, RGBA8Packed or
    // BGRA8Packed; `colour` is read as 0xAARRGGBB. BGRA stores the word as it
    // is (BB GG RR AA), RGBA stores RR GG BB 255, RGB and BGR drop the alpha.
    // Any other format, width 0 or a bitmap whose buffer does not hold its
    // geometry is left unchanged.
    static void PaintBorder8(IImageBitmap* bitmap, uint32_t width, uint32_t colour);
    // Frame of `width` pixels on any 16-bit format (one word: c0) or 48-bit
    // format (three words c0, c1, c2); any other size is left unchanged.
    static void PaintBorder16(IImageBitmap* bitmap, uint32_t width, uint16_t c0, uint16_t c1, uint16_t c2);

    // Copies input to output and paints a one-pixel black frame on colour
    // and 16/48-bit outputs; mono, Bayer and packed sub-16-bit formats stay a
    // plain copy. The sets are ignored. False only when the copy fails.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

// The library's one border painter, built on first use.
CPaintBorder& BorderPainter();

} // namespace ovra

#endif
