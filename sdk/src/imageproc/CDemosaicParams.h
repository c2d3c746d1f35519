// Parameter set of every demosaic: the border type (0 interpolated, 1 black,
// 2 cropped, 3 colorized; each demosaic says which it honours).
#ifndef OVRA_IMAGEPROC_CDEMOSAICPARAMS_H
#define OVRA_IMAGEPROC_CDEMOSAICPARAMS_H

#include "CParams.h"

#include <cstdint>

namespace ovra {

class CDemosaicParams : public virtual CParams
{
public:
    CDemosaicParams();
    ~CDemosaicParams() override;

    int32_t GetBorderType() const { return m_borderType; }

private:
    int32_t m_borderType = 0;
};

// The set a Simple demosaic uses when it is given none (border type 0),
// built on first use. Null when its description cannot be loaded; a later
// call tries again.
const CDemosaicParams* DefaultDemosaicParams();

} // namespace ovra

#endif
