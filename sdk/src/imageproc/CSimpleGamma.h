// The gamma algorithm: builds the gamma set's tables for the input's depth
// and applies them through a lookup-table algorithm of its own; parameters
// that change nothing pass the image through unchanged.
#ifndef OVRA_IMAGEPROC_CSIMPLEGAMMA_H
#define OVRA_IMAGEPROC_CSIMPLEGAMMA_H

#include "CAlgorithm.h"
#include "CSimpleGammaParams.h"
#include "CSimpleLUTTable.h"

namespace ovra {

class CSimpleGamma : public TAlgorithmWithSets<CSimpleGammaParams>
{
public:
    explicit CSimpleGamma(IImageProcAPI* owner = nullptr);

    // Rebuilds the set's table cache when needed: one set must not be
    // executed from two threads at once.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

private:
    CSimpleLUTTable m_lut;
};

} // namespace ovra

#endif
