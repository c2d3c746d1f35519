// Result set of the white balance: the red, green and blue gains.
#ifndef OVRA_IMAGEPROC_CSIMPLEWHITEBALANCERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEWHITEBALANCERESULTS_H

#include "CResults.h"
#include "RgbValues.h"

namespace ovra {

class CSimpleWhiteBalanceResults : public CResults, public CRgbGains
{
public:
    CSimpleWhiteBalanceResults();
    ~CSimpleWhiteBalanceResults() override;
};

} // namespace ovra

#endif
