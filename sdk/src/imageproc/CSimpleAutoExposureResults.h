// Result set of the auto exposure: the new exposure and the new gain.
#ifndef OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEAUTOEXPOSURERESULTS_H

#include "CResults.h"
#include "RegisterMap.h"

namespace ovra {

class CSimpleAutoExposureResults : public CResults
{
public:
    CSimpleAutoExposureResults();
    ~CSimpleAutoExposureResults() override;

    void Read(void* buffer, int64_t address, int64_t length) override;
    // Results change only through their algorithm.
    void Write(const void*, int64_t, int64_t) override {}

    double GetNewExposure() const { return m_newExposure; }
    double GetNewGain() const { return m_newGain; }
    void SetNewExposure(double value) { m_newExposure = value; }
    void SetNewGain(double value) { m_newGain = value; }

private:
    double m_newExposure = 20000.0;
    double m_newGain = 0.0;
    CRegisterMap m_registers;
};

} // namespace ovra

#endif
