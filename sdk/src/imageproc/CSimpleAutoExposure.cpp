/*
 * Computes the next exposure and gain from the previous values and the channel averages, without
 * looking at pixels. Execute first derives an ideal exposure, then limits it, shifts the excess
 * into gain or takes gain back, and finally restores old values where the change is too small.
 * Later setter calls override earlier ones, so the order of these steps decides the result.
 */
#include "CSimpleAutoExposure.h"

#include <cmath>

namespace ovra {

namespace {
constexpr double kMinBaseExposure = 1.0;
constexpr double kMinTarget = 10.0;
constexpr double kMinLuminance = 5.0;
constexpr double kResponse = 0.85;

// The percentage change truncated toward zero, compared in double: an
// integer conversion of an extreme or undefined quotient would be undefined.
bool BelowThreshold(double percent, double threshold)
{
    // With a threshold of 5, a change of -4.9 percent truncates to -4 and is below, while 5.0 is
    // not.
    return std::fabs(std::trunc(percent)) < threshold;
}

double DecibelsOf(double ratio)
{
    return 20.0 * std::log10(ratio);
}
} // namespace

CSimpleAutoExposure::CSimpleAutoExposure()
    : TAlgorithmWithSets<CSimpleAutoExposureParams, CSimpleAutoExposureResults>("SimpleAutoExposure",
                                                                                "SimpleAutoExposure", 2, nullptr)
{}

bool CSimpleAutoExposure::Execute(const IImageBitmap*, IImageBitmap*, const IParams* params, IResults* results)
{
    auto* out = dynamic_cast<CSimpleAutoExposureResults*>(results);
    const auto* in = dynamic_cast<const CSimpleAutoExposureParams*>(params);
    if (!out || !in)
        return false;
    // Floors written as "not at least": a NaN takes the floor as well.
    const double e0 = in->m_oldExposure >= kMinBaseExposure ? in->m_oldExposure : kMinBaseExposure;
    const double target = in->m_targetPixelAverage >= kMinTarget ? in->m_targetPixelAverage : kMinTarget;
    double luminance = 0.299 * in->m_redAverage + 0.587 * in->m_greenAverage + 0.114 * in->m_blueAverage;
    if (!(luminance >= kMinLuminance))
        luminance = kMinLuminance;

    // Equals e0 * (target / luminance)^0.85; the floors keep the quotient's divisor and logarithm
    // valid. For e0 1000, target 100 and luminance 50 it gives about 1803.
    double exposure = e0 * std::exp(kResponse * std::log(target / luminance));
    out->SetNewExposure(exposure);
    const double defaultGain = in->m_defaultGain;
    const double maxExposure = in->m_maxExposure;
    const double g0 = defaultGain > in->m_oldGain ? defaultGain : in->m_oldGain;
    double gain = g0;
    out->SetNewGain(gain);

    bool exposureLimited = false;
    if (maxExposure < exposure) {
        // The lost exposure is made up in decibels: wanting 2000 with a maximum of 1000 adds about
        // 6.02.
        gain = g0 + DecibelsOf(exposure / maxExposure);
        const double gainLimit = defaultGain + in->m_maxGainOffset;
        if (gain > gainLimit)
            gain = gainLimit;
        out->SetNewGain(gain);
        exposure = maxExposure;
        exposureLimited = true;
    }
    if (exposure < in->m_minExposure) {
        exposure = in->m_minExposure;
        exposureLimited = true;
    }
    out->SetNewExposure(exposure);

    bool gainChanged = false;
    // Not reached after the maximum cut the exposure, as it is then no longer below maxExposure.
    if (exposure < maxExposure && gain != defaultGain) {
        gain = g0 - DecibelsOf(maxExposure / exposure);
        if (gain < defaultGain)
            gain = defaultGain;
        out->SetNewGain(gain);
        gainChanged = true;
    }

    // A limited exposure skips this test, so that even a tiny correction back into range is
    // proposed.
    if (!exposureLimited && BelowThreshold((exposure - e0) / e0 * 100.0, in->m_exposureThreshold))
        out->SetNewExposure(e0);

    // A starting gain of 0 (the defaults) has no percentage: an unchanged
    // gain is held, any other is a change.
    const bool gainHeld = g0 == 0.0 ? gain == 0.0 : BelowThreshold((gain - g0) / g0 * 100.0, in->m_exposureThreshold);
    if (!gainChanged && gainHeld)
        out->SetNewGain(g0);
    return true;
}

} // namespace ovra
