// Parameter set of the white balance: the red, green and blue averages of
// the image to balance, normally copied from the average's results.
#ifndef OVRA_IMAGEPROC_CSIMPLEWHITEBALANCEPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEWHITEBALANCEPARAMS_H

#include "CParams.h"

namespace ovra {

class CSimpleWhiteBalanceParams : public virtual CParams
{
public:
    CSimpleWhiteBalanceParams();
    ~CSimpleWhiteBalanceParams() override;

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
