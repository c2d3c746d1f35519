// The KQF demosaics of 8-bit Bayer images into BGRA8Packed:
//  - CKQFDemosaicBilinear ("kqfdemosaicbilinear"): 3 x 3 bilinear with
//    truncating shifts, a one-pixel frame; with the SSE switch on its
//    interior runs 16 sites a step and gives the identical image;
//  - CKQFDemosaicHQLinear ("kqfdemosaichqlinear"): Malvar-He-Cutler weights
//    over 5 x 5 divided by 16 with an arithmetic shift (negative sums round
//    down), a two-pixel frame;
//  - CKQFDemosaicRawColor ("kqfdemosaicrawcolor"): every sample in its own
//    colour channel, nothing interpolated.
// The first two need a CDemosaicParams; only the low byte of its border type
// counts: 1 black frame, 2 interior only, anything else the frame in raw
// colour. Every other format (16-bit Bayer included) is passed through.
//
// Line padding of the input is honoured (each line is addressed on its
// own), and the fourth byte of every output pixel is written: 0 in the two
// interpolating demosaics, which is what a freshly sized output holds, and
// 255 in the raw-colour one, so that it shows opaque.
#ifndef OVRA_IMAGEPROC_CKQFDEMOSAIC_H
#define OVRA_IMAGEPROC_CKQFDEMOSAIC_H

#include "CAlgorithm.h"

namespace ovra {

// Shared parameter handling of the three: a CDemosaicParams each.
class CKQFDemosaicBase : public CAlgorithm
{
public:
    CKQFDemosaicBase(const std::string& name, const std::string& description);

    bool CreateParams(IParams** params) override;
    bool DestroyParams(IParams* params) override;
};

class CKQFDemosaicBilinear : public CKQFDemosaicBase
{
public:
    CKQFDemosaicBilinear();

    // False without a CDemosaicParams, for null or empty bitmaps, a width or
    // height of 0, a crop that leaves nothing, an input larger than its
    // buffer or an output that cannot take the result.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

class CKQFDemosaicHQLinear : public CKQFDemosaicBase
{
public:
    CKQFDemosaicHQLinear();

    // Failures as for CKQFDemosaicBilinear.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

class CKQFDemosaicRawColor : public CKQFDemosaicBase
{
public:
    CKQFDemosaicRawColor();

    // Any parameter set, or none, is accepted and ignored. No size limit
    // beyond a width and height of at least 1.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
