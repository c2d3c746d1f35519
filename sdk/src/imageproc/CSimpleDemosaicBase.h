// Base of the Simple demosaics (bilinear, HQ linear, pixel group, colorized,
// OpenCV): one parameter set, CDemosaicParams, and no result set. A call
// without a parameter set uses the library's default set (border type 0).
#ifndef OVRA_IMAGEPROC_CSIMPLEDEMOSAICBASE_H
#define OVRA_IMAGEPROC_CSIMPLEDEMOSAICBASE_H

#include "CAlgorithm.h"

namespace ovra {

class CSimpleDemosaicBase : public CAlgorithm
{
public:
    // Name and description are the same text; class 4 (demosaic), no owner.
    explicit CSimpleDemosaicBase(const std::string& name);

    // A new CDemosaicParams; false when its description cannot be loaded.
    bool CreateParams(IParams** params) override;
    // Deletes any non-null set; always true.
    bool DestroyParams(IParams* params) override;
};

} // namespace ovra

#endif
