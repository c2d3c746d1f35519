// Converts images between 8, 10, 12 and 16 bits per sample: unpacks and
// packs the GigE Vision 10p/12p layouts (two pixels in three bytes), shifts
// samples between depths and turns RGB16 into BGRA8. Formats a conversion
// does not list, and depths other than 8/10/12/16, are copied unchanged.
//
// Packed lines need not start on a byte: with an odd width a line can begin
// at the middle byte of a group (the byte GetRawData gives for it). Each
// line's phase is computed from its bit offset exactly as GetRawData
// rounds, so padded and unpadded images, odd widths included, read and
// write only their own bits; an unpaired pixel writes only its own byte and
// its own share of the middle byte.
#ifndef OVRA_IMAGEPROC_CCHANGEBITDEPTH_H
#define OVRA_IMAGEPROC_CCHANGEBITDEPTH_H

#include "CAlgorithm.h"
#include "CChangeBitDepthParams.h"

namespace ovra {

class CChangeBitDepth : public TAlgorithmWithSets<CChangeBitDepthParams>
{
public:
    CChangeBitDepth();

    // Keeps no state; input and output may be the same bitmap.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
