// Result set of the channel average: red, green and blue means. The gray
// register reads the red mean, which is the gray mean of a mono image (the
// average writes it into all three fields).
#ifndef OVRA_IMAGEPROC_CSIMPLEAVERAGERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEAVERAGERESULTS_H

#include "CResults.h"

namespace ovra {

class CSimpleAverageResults : public CResults
{
public:
    CSimpleAverageResults();
    ~CSimpleAverageResults() override;

    double GetRedAverage() const { return m_red; }
    double GetGreenAverage() const { return m_green; }
    double GetBlueAverage() const { return m_blue; }
    void SetRedAverage(double value) { m_red = value; }
    void SetGreenAverage(double value) { m_green = value; }
    void SetBlueAverage(double value) { m_blue = value; }

private:
    double m_red = 0.0;
    double m_green = 0.0;
    double m_blue = 0.0;
};

} // namespace ovra

#endif
