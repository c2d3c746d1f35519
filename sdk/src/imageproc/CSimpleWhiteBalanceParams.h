// Parameter set of the white balance: the red, green and blue averages of
// the image to balance, normally copied from the average's results.
#ifndef OVRA_IMAGEPROC_CSIMPLEWHITEBALANCEPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEWHITEBALANCEPARAMS_H

#include "CParams.h"
#include "RgbValues.h"

namespace ovra {

class CSimpleWhiteBalanceParams : public virtual CParams, public CRgbAverages
{
public:
    CSimpleWhiteBalanceParams();
    ~CSimpleWhiteBalanceParams() override;
};

} // namespace ovra

#endif
