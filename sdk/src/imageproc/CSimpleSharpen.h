// Sharpening: every interior pixel gets a scaled four-neighbour Laplacian
// added, channel by channel; the one-pixel frame is painted black, cropped
// away or copied. Mono8 and RGBA/BGRA8 have an SSE2 path with its own
// rounding (see CSimpleSharpenRows.h).
#ifndef OVRA_IMAGEPROC_CSIMPLESHARPEN_H
#define OVRA_IMAGEPROC_CSIMPLESHARPEN_H

#include "CAlgorithm.h"
#include "CCopyImageBitmap.h"
#include "CSimpleSharpenParams.h"

namespace ovra {

class IImageProcAPI;

class CSimpleSharpen : public TAlgorithmWithSets<CSimpleSharpenParams>
{
public:
    // Pass-throughs run through the owner's ExecuteAlgorithm.
    explicit CSimpleSharpen(IImageProcAPI* owner);
    ~CSimpleSharpen() override;

    // False for a missing or foreign parameter set, a missing bitmap, an
    // empty input, an input whose buffer does not hold its geometry and an
    // output that cannot take the result. Unsupported formats and images
    // narrower or lower than 3 pixels are copied and give true.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

private:
    void PassThrough(const IImageBitmap* input, IImageBitmap* output);

    CCopyImageBitmap m_copier;
};

} // namespace ovra

#endif
