// Copies one bitmap into another: an exact copy without a parameter set (or
// with Width and Height both 0), else a crop, with the Bayer order adjusted
// so that the output still names the colour of its own first pixel.
//
// The plain copy is the pass-through of the whole image-processing code: an
// algorithm that declines an input hands it to a copier and returns its result.
#ifndef OVRA_IMAGEPROC_CCOPYIMAGEBITMAP_H
#define OVRA_IMAGEPROC_CCOPYIMAGEBITMAP_H

#include "CAlgorithm.h"
#include "CCopyImageBitmapParams.h"

namespace ovra {

class CCopyImageBitmap : public TAlgorithmWithSets<CCopyImageBitmapParams>
{
public:
    CCopyImageBitmap();

    // Keeps no state: one instance may serve several threads, each with its
    // own output. Input and output may be the same bitmap.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

private:
    static bool PlainCopy(const IImageBitmap& input, IImageBitmap& output);
    static bool Crop(const IImageBitmap& input, IImageBitmap& output, const CCopyImageBitmapParams& crop);
};

// The library's own copier for pass-throughs (never the registry's
// instance), built on first use.
CCopyImageBitmap& PassThroughCopier();

} // namespace ovra

#endif
