// One camera's auto exposure: the library's "AutoExposure" algorithm with its
// parameter and result sets, fed per frame with the camera's exposure time,
// its gain (with gain control) and the averages the white-balance filter
// measured on the frame, and the camera writes around a stopped acquisition.
// The panel's AE tab edits the parameters through this class.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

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
        bool written = false; // a new exposure time or gain went to the camera
        double exposure = 0;  // the new exposure time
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

    // One step, in three stages: the camera's exposure time and gain are read
    // on its worker, the algorithm proposes new ones on the GUI thread from
    // the averages the white-balance filter holds then, and the new values
    // are written on the worker. The caller never waits: `finished` runs on
    // the GUI thread with the result once the step is over, unless
    // `receiver` (the owner of this object) ended by then. Nothing reaches
    // the camera when the algorithm proposes the values it has; a gain at or
    // below the default gain is never written. At most one step is
    // outstanding: a step asked for meanwhile is not started (false).
    bool StartStep(const IDevice& device, QObject* receiver, const CWhiteBalanceFilter& whiteBalance,
                   uint32_t pixelType, std::function<void(const StepResult&)> finished);
    bool StepOutstanding() const { return m_stepOutstanding; }
    // The same step made at once on the calling thread, which waits for the
    // camera: never the GUI thread's (a camera's worker, a test).
    StepResult Step(const IDevice& device, const CWhiteBalanceFilter& whiteBalance, uint32_t pixelType) const;

    bool LoadXML(const QString& path) const;
    void SaveXML(const QString& path) const;
    const ParamSet& Params() const { return m_params; }

private:
    struct SCameraValues
    {
        double exposure = 0;
        double gain = 0;
    };
    // On the camera's worker.
    static SCameraValues ReadCamera(const IDevice& device, bool gainControl);
    static bool WriteCamera(const IDevice& device, const StepResult& step, const SCameraValues& old);
    // On the GUI thread: the algorithm's proposal; `written` tells whether
    // anything is to be written.
    StepResult Propose(const SCameraValues& old, const CWhiteBalanceFilter& whiteBalance, uint32_t pixelType) const;

    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    Algorithm m_algorithm;
    ParamSet m_params;
    ResultSet m_results;
    double m_defaultGain = 0;
    bool m_gainControl = false;
    bool m_stepOutstanding = false;
};

} // namespace ovra
