// Result set of the auto exposure: the new exposure and the new gain.
#ifndef OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURERESULTS_H

#include "CResults.h"

namespace ovra {

class CSimpleAutoExposureResults : public CResults
{
public:
    CSimpleAutoExposureResults();
    ~CSimpleAutoExposureResults() override;

    double GetNewExposure() const { return m_newExposure; }
    double GetNewGain() const { return m_newGain; }
    void SetNewExposure(double value) { m_newExposure = value; }
    void SetNewGain(double value) { m_newGain = value; }

private:
    double m_newExposure = 20000.0;
    double m_newGain = 0.0;
};

} // namespace ovra

#endif
