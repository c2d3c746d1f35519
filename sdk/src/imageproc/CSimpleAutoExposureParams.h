// Parameter set of the auto exposure: the exposure and gain the last image
// was taken with, its channel averages, the target and the limits, and the
// users' auto-exposure file of the target and limits.
#ifndef OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSUREPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSUREPARAMS_H

#include "CParams.h"

#include <cstdint>
#include <string>

namespace ovra {

class CSimpleAutoExposureParams : public virtual CParams
{
public:
    CSimpleAutoExposureParams();
    ~CSimpleAutoExposureParams() override;

    // The fields, in register order; the algorithm reads them directly.
    double m_oldExposure = 20000.0;
    double m_minExposure = 100.0;
    double m_maxExposure = 300000.0;
    double m_exposureThreshold = 10.0;
    double m_redAverage = 0.0;
    double m_greenAverage = 0.0;
    double m_blueAverage = 0.0;
    double m_defaultGain = 0.0;
    double m_maxGainOffset = 12.0;
    double m_oldGain = 0.0;
    double m_targetPixelAverage = 127.5;

    bool IsXMLLoaded() const { return m_loaded != 0; }
    // The file holds the target and the limits only. No value is clamped.
    bool LoadXMLFile(const std::string& path);
    bool SaveXMLFile(const std::string& path) const;

private:
    uint8_t m_loaded = 0;
};

} // namespace ovra

#endif
