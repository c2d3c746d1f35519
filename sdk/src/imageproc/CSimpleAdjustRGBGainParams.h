// Parameter set of the RGB gain: one gain per colour channel, 1.0 each.
#ifndef OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAINPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAINPARAMS_H

#include "CParams.h"
#include "RgbValues.h"

namespace ovra {

class CSimpleAdjustRGBGainParams : public virtual CParams, public CRgbGains
{
public:
    CSimpleAdjustRGBGainParams();
    ~CSimpleAdjustRGBGainParams() override;
};

} // namespace ovra

#endif
