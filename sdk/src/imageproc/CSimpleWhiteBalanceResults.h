// Result set of the white balance: the red, green and blue gains.
#ifndef OVRA_IMAGEPROC_CSIMPLEWHITEBALANCERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEWHITEBALANCERESULTS_H

#include "CResults.h"

namespace ovra {

class CSimpleWhiteBalanceResults : public CResults
{
public:
    CSimpleWhiteBalanceResults();
    ~CSimpleWhiteBalanceResults() override;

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
