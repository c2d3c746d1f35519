/*
 * Works out a new exposure time, and with gain control a new gain, from the averages measured on a
 * frame, and brings them to the camera. A step reads the old values, lets the algorithm propose
 * new ones and writes only when something is to change. StartStep spreads these stages over the
 * camera's worker and the GUI thread, while Step runs them in one go. The setters and the proposal
 * share one parameter set, so target and limits set once apply to the steps that follow.
 */
#include "CAutoExposure.h"

#include "CCameraWorker.h"

#include <memory>

#include <cmath>

namespace ovra {

CAutoExposure::CAutoExposure() : m_api(GetImageProcAPI())
{
    // Both sets are created through this algorithm and given back through it in the destructor, so
    // a copied object would release them twice.
    m_algorithm = m_api.GetAlgorithmByName("AutoExposure");
    m_algorithm.CreateParams(&m_params);
    m_algorithm.CreateResults(&m_results);
}

CAutoExposure::~CAutoExposure()
{
    m_algorithm.DestroyParams(m_params);
    m_algorithm.DestroyResults(m_results);
}

double CAutoExposure::TargetOfPercent(int percent, int bitDepth)
{
    // Multiplied before dividing, so 50 % of 255 is exactly 127.5 (shown 128).
    return percent * (std::ldexp(1.0, bitDepth) - 1.0) / 100.0;
}

QString CAutoExposure::TargetText(double target)
{
    // Adding 0.5 before the cast rounds to the nearest level: 127.5 becomes 128.
    return QString::number(static_cast<int>(target + 0.5) & 0xFFFF);
}

int CAutoExposure::PercentOfTarget(double target, int bitDepth)
{
    // At 8 bits one percent is 2.55 levels, so a target of 128 gives about 50.2; with 0.5 added
    // and the fraction cut off, that is 50.
    return static_cast<int>(target / ((std::ldexp(1.0, bitDepth) - 1.0) / 100.0) + 0.5);
}

void CAutoExposure::SetTarget(double target) const
{
    m_params.SetFloatNodeValue("TargetPixelAverage", target);
}

void CAutoExposure::SetLimits(double minExposure, double maxExposure, double threshold) const
{
    m_params.SetFloatNodeValue("MinExposure", minExposure);
    m_params.SetFloatNodeValue("MaxExposure", maxExposure);
    m_params.SetFloatNodeValue("ExposureThreshold", threshold);
}

void CAutoExposure::SetMaxGainOffset(double offset) const
{
    m_params.SetFloatNodeValue("MaxGainOffset", offset);
}

double CAutoExposure::SetGainParameters(double defaultGain, double maxGain, double offset)
{
    const double span = maxGain - defaultGain;
    if (span < kDefaultGainOffset)
        offset = span;
    // Kept here as well because Propose compares a proposed gain with it before it allows a gain
    // write.
    m_defaultGain = defaultGain;
    m_params.SetFloatNodeValue("DefaultGain", defaultGain);
    SetMaxGainOffset(offset);
    m_gainControl = true;
    return offset;
}

bool CAutoExposure::StartStep(const IDevice& device, QObject* receiver, const CWhiteBalanceFilter& whiteBalance,
                              uint32_t pixelType, std::function<void(const StepResult&)> finished)
{
    if (m_stepOutstanding)
        return false;
    // Set before the first post and cleared just before `finished` runs, on both paths, so
    // `finished` may itself start the next step.
    m_stepOutstanding = true;
    auto old = std::make_shared<SCameraValues>();
    // Copied to a local so that the call on the worker does not touch this object, which may end
    // while the call is still queued.
    const bool gainControl = m_gainControl;
    // The answers run only while `receiver`, and with it this object, lives.
    PostToCamera(
        device, receiver, [device, old, gainControl] { *old = ReadCamera(device, gainControl); },
        [this, device, receiver, &whiteBalance, pixelType, old, finished = std::move(finished)] {
            const StepResult step = Propose(*old, whiteBalance, pixelType);
            if (!step.written) {
                m_stepOutstanding = false;
                finished(step);
                return;
            }
            // Shared by the write and its answer: `written` arrives as the proposal's flag and is
            // replaced by whether the camera took the values.
            auto result = std::make_shared<StepResult>(step);
            PostToCamera(
                device, receiver, [device, result, old] { result->written = WriteCamera(device, *result, *old); },
                [this, result, finished] {
                    m_stepOutstanding = false;
                    finished(*result);
                });
        });
    return true;
}

CAutoExposure::StepResult CAutoExposure::Step(const IDevice& device, const CWhiteBalanceFilter& whiteBalance,
                                              uint32_t pixelType) const
{
    const SCameraValues old = ReadCamera(device, m_gainControl);
    const StepResult step = Propose(old, whiteBalance, pixelType);
    if (step.written)
        WriteCamera(device, step, old);
    return step;
}

CAutoExposure::SCameraValues CAutoExposure::ReadCamera(const IDevice& device, bool gainControl)
{
    SCameraValues values;
    if (gainControl)
        device.GetFloatNodeValue("Gain", values.gain);
    device.GetFloatNodeValue("ExposureTime", values.exposure);
    return values;
}

CAutoExposure::StepResult CAutoExposure::Propose(const SCameraValues& old, const CWhiteBalanceFilter& whiteBalance,
                                                 uint32_t pixelType) const
{
    if (m_gainControl)
        m_params.SetFloatNodeValue("OldGain", old.gain);
    m_params.SetFloatNodeValue("OldExposure", old.exposure);
    if (IsMonoPixelType(pixelType)) {
        double gray = 0;
        whiteBalance.GetAverageGray(gray);
        m_params.SetFloatNodeValue("GrayAverage", gray);
    } else {
        double red = 0, green = 0, blue = 0;
        whiteBalance.GetAverageRGB(red, green, blue);
        m_params.SetFloatNodeValue("RedAverage", red);
        m_params.SetFloatNodeValue("GreenAverage", green);
        m_params.SetFloatNodeValue("BlueAverage", blue);
    }
    m_api.ExecuteAlgorithm(m_algorithm, Bitmap(), Bitmap(), m_params, m_results);

    StepResult result;
    m_results.GetFloatNodeValue("NewExposure", result.exposure);
    if (m_gainControl) {
        m_results.GetFloatNodeValue("NewGain", result.gain);
        // With a default gain of 2 and an old gain of 5, a proposed 6 is written but a proposed 2
        // is not. If the exposure is unchanged too, the step then writes nothing.
        result.gainWritten = result.gain != old.gain && result.gain > m_defaultGain;
    }
    result.written = result.exposure != old.exposure || result.gainWritten;
    return result;
}

// The new values go in with the acquisition stopped. True when the camera
// took them; a camera that fell silent meanwhile took nothing.
bool CAutoExposure::WriteCamera(const IDevice& device, const StepResult& step, const SCameraValues& old)
{
    // Starts as true, so a read that leaves it untouched still leads to the stop and the restart.
    bool running = true;
    device.GetBooleanNodeValue("AcquisitionStatus", running);
    if (running) {
        device.CommandNodeExecute("AcquisitionStop");
        device.SetIntegerNodeValue("TLParamsLocked", 0);
    }
    device.ClearImageBuffer();
    bool taken = true;
    if (step.exposure != old.exposure)
        taken = device.SetFloatNodeValue("ExposureTime", step.exposure) && taken;
    // The call stands left of && so that the gain is still sent after a refused exposure; one
    // refusal makes the result false.
    if (step.gainWritten)
        taken = device.SetFloatNodeValue("Gain", step.gain) && taken;
    // Undoes the stop above in reverse order, and only for a camera that was acquiring, so a
    // stopped one stays stopped.
    if (running) {
        device.SetIntegerNodeValue("TLParamsLocked", 1);
        device.CommandNodeExecute("AcquisitionStart");
    }
    return taken;
}

bool CAutoExposure::LoadXML(const QString& path) const
{
    // The path goes in through one node and the outcome comes back through another, so the write
    // must precede the read.
    m_params.SetStringNodeValue("LoadXML", path.toStdString());
    bool loaded = false;
    m_params.GetBooleanNodeValue("IsXMLLoaded", loaded);
    return loaded;
}

void CAutoExposure::SaveXML(const QString& path) const
{
    m_params.SetStringNodeValue("SaveXML", path.toStdString());
}

} // namespace ovra
