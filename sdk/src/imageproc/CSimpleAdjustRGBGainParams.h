// Parameter set of the RGB gain: one gain per colour channel, 1.0 each.
#ifndef OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAINPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEADJUSTRGBGAINPARAMS_H

#include "CParams.h"

namespace ovra {

class CSimpleAdjustRGBGainParams : public virtual CParams
{
public:
    CSimpleAdjustRGBGainParams();
    ~CSimpleAdjustRGBGainParams() override;

    double GetRedGain() const { return m_red; }
    double GetGreenGain() const { return m_green; }
    double GetBlueGain() const { return m_blue; }
    void SetRedGain(double value) { m_red = value; }
    void SetGreenGain(double value) { m_green = value; }
    void SetBlueGain(double value) { m_blue = value; }

private:
    double m_red = 1.0;
    double m_green = 1.0;
    double m_blue = 1.0;
};

} // namespace ovra

#endif
