// One camera's auto exposure: the library's "AutoExposure" algorithm with its
// parameter and result sets, fed per frame with the camera's exposure time,
// its gain (with gain control) and the averages the white-balance filter
// measured on the frame, and the camera writes around a stopped acquisition.
// The panel's AE tab edits the parameters through this class.
#pragma once

#include <QString>

#include "ImageFilters.h"

namespace ovra {

class CAutoExposure
{
public:
    // The panel's and the library set's defaults.
    static constexpr int kDefaultTargetPercent = 50;
    static constexpr double kDefaultMinExposure = 100;
    static constexpr double kDefaultMaxExposure = 300000;
    static constexpr double kDefaultThreshold = 10;
    static constexpr double kDefaultGainOffset = 12;

    struct StepResult
    {
        bool written = false;  // a new exposure time or gain went to the camera
        double exposure = 0;   // the new exposure time
        bool gainWritten = false;
        double gain = 0;
    };

    CAutoExposure();
    ~CAutoExposure();
    CAutoExposure(const CAutoExposure&) = delete;
    CAutoExposure& operator=(const CAutoExposure&) = delete;

    // Grey level of a target percent at a bit depth, its display text, and
    // the whole percent a loaded grey level stands for.
    static double TargetOfPercent(int percent, int bitDepth);
    static QString TargetText(double target);
    static int PercentOfTarget(double target, int bitDepth);

    void SetTarget(double target) const;
    void SetLimits(double minExposure, double maxExposure, double threshold) const;
    void SetMaxGainOffset(double offset) const;
    // Turns gain control on; returns the gain offset clamped to the camera's
    // range above its default gain, which is also sent to the algorithm.
    double SetGainParameters(double defaultGain, double maxGain, double offset);
    bool HasGainControl() const { return m_gainControl; }

    // One step. Nothing reaches the camera when the algorithm proposes the
    // values it has; a gain at or below the default gain is never written.
    StepResult Step(const IDevice& device, const CWhiteBalanceFilter& whiteBalance, uint32_t pixelType) const;

    bool LoadXML(const QString& path) const;
    void SaveXML(const QString& path) const;
    const ParamSet& Params() const { return m_params; }

private:
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    Algorithm m_algorithm;
    ParamSet m_params;
    ResultSet m_results;
    double m_defaultGain = 0;
    bool m_gainControl = false;
};

} // namespace ovra
