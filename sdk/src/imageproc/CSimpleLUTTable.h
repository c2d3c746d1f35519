// Maps every sample of an image through the red, green or blue table of a
// CSimpleLUTTableParams, chosen by the sample's channel (for Bayer images by
// the pixel's place in its 2x2 cell). 8-bit outputs take the low byte of an
// entry; the packed, planar, signed and YUV formats are mapped as
// ToneSamples.h says. Formats without channels it knows are passed through
// unchanged.
#ifndef OVRA_IMAGEPROC_CSIMPLELUTTABLE_H
#define OVRA_IMAGEPROC_CSIMPLELUTTABLE_H

#include "CAlgorithm.h"
#include "CSimpleLUTTableParams.h"

namespace ovra {

class CSimpleLUTTable : public TAlgorithmWithSets<CSimpleLUTTableParams>
{
public:
    explicit CSimpleLUTTable(IImageProcAPI* owner = nullptr);

    // Writes the set's grayscale flag (whether the input is monochrome), so
    // a later save of the tables has the form of the last image processed.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
