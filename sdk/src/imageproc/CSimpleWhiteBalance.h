// Gains that lift each channel's average to the largest of the three:
// gain = max / average, limited to 0.25 ... 4 (a zero average, and 0/0,
// give 4). Reads no pixels: the averages come in through the parameter set.
#ifndef OVRA_IMAGEPROC_CSIMPLEWHITEBALANCE_H
#define OVRA_IMAGEPROC_CSIMPLEWHITEBALANCE_H

#include "CAlgorithm.h"
#include "CSimpleWhiteBalanceParams.h"
#include "CSimpleWhiteBalanceResults.h"

namespace ovra {

class CSimpleWhiteBalance : public TAlgorithmWithSets<CSimpleWhiteBalanceParams, CSimpleWhiteBalanceResults>
{
public:
    CSimpleWhiteBalance();

    // The bitmaps are ignored and may be null.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    // The gain of one channel: largest / average, clamped; NaN gives 4.
    static double Gain(double largest, double average);
};

} // namespace ovra

#endif
