// Counts how often each sample value occurs per colour channel: mono images
// into all three arrays, Bayer images by the pixel's colour in the mosaic,
// packed colour by byte or word position (alpha not counted), the packed,
// planar, signed and YUV formats as ToneSamples.h says. The bins follow the
// format's depth (2^8, 2^10, 2^12 or 2^16); formats it does not count leave
// the bins zero.
#ifndef OVRA_IMAGEPROC_CSIMPLEHISTOGRAM_H
#define OVRA_IMAGEPROC_CSIMPLEHISTOGRAM_H

#include "CAlgorithm.h"
#include "CSimpleHistogramResults.h"

namespace ovra {

class CSimpleHistogram : public TAlgorithmWithSets<void, CSimpleHistogramResults>
{
public:
    explicit CSimpleHistogram(IImageProcAPI* owner = nullptr);

    // From this many 8-bit samples a line parity of a mosaic (all lines of
    // a Mono8 image; pixels of an 8-bit colour image) on, neighbouring
    // samples are counted as pairs: the count is the same, its cost differs.
    static constexpr uint64_t kPairCountedSamples = 1u << 18;

    // The output and the parameters are ignored.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
