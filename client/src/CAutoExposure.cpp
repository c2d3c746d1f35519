#include "CAutoExposure.h"

#include <cmath>

namespace ovra {

CAutoExposure::CAutoExposure() : m_api(GetImageProcAPI())
{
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
    return QString::number(static_cast<int>(target + 0.5) & 0xFFFF);
}

int CAutoExposure::PercentOfTarget(double target, int bitDepth)
{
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
    m_defaultGain = defaultGain;
    m_params.SetFloatNodeValue("DefaultGain", defaultGain);
    SetMaxGainOffset(offset);
    m_gainControl = true;
    return offset;
}

CAutoExposure::StepResult CAutoExposure::Step(const IDevice& device, const CWhiteBalanceFilter& whiteBalance,
                                              uint32_t pixelType) const
{
    double gain = 0;
    if (m_gainControl) {
        device.GetFloatNodeValue("Gain", gain);
        m_params.SetFloatNodeValue("OldGain", gain);
    }
    double oldExposure = 0;
    device.GetFloatNodeValue("ExposureTime", oldExposure);
    m_params.SetFloatNodeValue("OldExposure", oldExposure);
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
        result.gainWritten = result.gain != gain && result.gain > m_defaultGain;
    }
    if (result.exposure == oldExposure && !result.gainWritten)
        return result;

    bool running = true;
    device.GetBooleanNodeValue("AcquisitionStatus", running);
    if (running) {
        device.CommandNodeExecute("AcquisitionStop");
        device.SetIntegerNodeValue("TLParamsLocked", 0);
    }
    device.ClearImageBuffer();
    if (result.exposure != oldExposure)
        device.SetFloatNodeValue("ExposureTime", result.exposure);
    if (result.gainWritten)
        device.SetFloatNodeValue("Gain", result.gain);
    if (running) {
        device.SetIntegerNodeValue("TLParamsLocked", 1);
        device.CommandNodeExecute("AcquisitionStart");
    }
    result.written = true;
    return result;
}

bool CAutoExposure::LoadXML(const QString& path) const
{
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
