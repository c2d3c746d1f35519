/*
 * Turns three channel averages into gains by dividing the largest average by each one. Execute
 * finds the largest and calls Gain once per channel: averages of 120, 80 and 100 give gains of 1,
 * 1.5 and 1.2.
 */
#include "CSimpleWhiteBalance.h"

namespace ovra {

CSimpleWhiteBalance::CSimpleWhiteBalance()
    : TAlgorithmWithSets<CSimpleWhiteBalanceParams, CSimpleWhiteBalanceResults>("SimpleWhiteBalance",
                                                                                "SimpleWhiteBalance", 1, nullptr)
{}

double CSimpleWhiteBalance::Gain(double largest, double average)
{
    constexpr double kMaxGain = 4.0;
    constexpr double kMinGain = 0.25;
    const double quotient = largest / average;
    // Written so that NaN fails the first test and lands on the maximum.
    if (!(quotient < kMaxGain))
        return kMaxGain;
    // Positive averages never get here from Execute, since the largest divided by any of them is
    // at least 1; a negative quotient does.
    if (quotient <= kMinGain)
        return kMinGain;
    return quotient;
}

bool CSimpleWhiteBalance::Execute(const IImageBitmap*, IImageBitmap*, const IParams* params, IResults* results)
{
    auto* gains = dynamic_cast<CSimpleWhiteBalanceResults*>(results);
    const auto* averages = dynamic_cast<const CSimpleWhiteBalanceParams*>(params);
    // A missing or wrongly typed set fails here, before any gain is written.
    if (!gains || !averages)
        return false;
    const double red = averages->GetRedAverage();
    const double green = averages->GetGreenAverage();
    const double blue = averages->GetBlueAverage();
    double largest = red > green ? red : green;
    largest = largest > blue ? largest : blue;
    gains->SetRedGain(Gain(largest, red));
    gains->SetGreenGain(Gain(largest, green));
    gains->SetBlueGain(Gain(largest, blue));
    return true;
}

} // namespace ovra
