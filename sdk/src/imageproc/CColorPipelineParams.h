// Parameter set of the colour pipeline: switches and names of its stages,
// its own copies of the stage values, and one owned parameter set per
// stage. The own copies are write-only through the register map: a read of
// such a register shows the stage set's value, which the pipeline brings in
// line with the own copy (the Apply... operations) when it runs that stage.
#ifndef OVRA_IMAGEPROC_CCOLORPIPELINEPARAMS_H
#define OVRA_IMAGEPROC_CCOLORPIPELINEPARAMS_H

#include "CParams.h"

#include <memory>
#include <string>

namespace ovra {

class CColorPipelineParams : public virtual CParams
{
public:
    CColorPipelineParams();
    ~CColorPipelineParams() override;

    IParams* GetSharpenParams() const { return m_sharpenSet.get(); }
    IParams* GetDemosaicParams() const { return m_demosaicSet.get(); }
    IParams* GetAverageParams() const { return m_averageSet.get(); }
    IParams* GetMatrixParams() const { return m_matrixSet.get(); }
    IParams* GetColorGimpParams() const { return m_colorGimpSet.get(); }
    IParams* GetAutoExposureParams() const { return m_autoExposureSet.get(); }
    IParams* GetGammaParams() const { return m_gammaSet.get(); }
    IParams* GetWhiteBalanceParams() const { return m_whiteBalanceSet.get(); }

    bool ApplyMatrixElement(const std::string& feature, int row, int column);
    bool ApplyHue(const std::string& feature, int range);
    bool ApplySaturation(const std::string& feature, int range);
    bool ApplyLightness(const std::string& feature, int range);
    void ApplyOverlay();
    void ApplyOldExposure();
    void ApplyMinExposure();
    void ApplyMaxExposure();
    void ApplyExposureThreshold();
    void ApplyDefaultGain();
    void ApplyMaxGainOffset();
    void ApplyOldGain();
    void ApplyTargetPixelAverage();
    void SetAutoExposureRedAverage(double value);
    void SetAutoExposureGreenAverage(double value);
    void SetAutoExposureBlueAverage(double value);
    void SetAutoExposureGrayAverage(double value);
    void SetGammaRedGain(double value);
    void SetGammaGreenGain(double value);
    void SetGammaBlueGain(double value);
    void ApplyRedGamma();
    void ApplyGreenGamma();
    void ApplyBlueGamma();
    void SetWhiteBalanceRedAverage(double value);
    void SetWhiteBalanceGreenAverage(double value);
    void SetWhiteBalanceBlueAverage(double value);

    // What the pipeline reads directly.
    bool IsWhiteBalanceOn() const { return m_whiteBalanceOn != 0; }
    bool IsSharpenOn() const { return m_sharpenOn != 0; }
    bool IsDemosaicOn() const { return m_demosaicOn != 0; }
    bool IsCorrectionOn() const { return m_correctionOn != 0; }
    bool IsAutoExposureOn() const { return m_autoExposureOn != 0; }
    const std::string& GetDemosaicName() const { return m_demosaicName; }
    const std::string& GetCorrectionName() const { return m_correctionName; }
    double GetGain(int channel) const { return m_gain[channel]; }
    double GetGamma(int channel) const { return m_gamma[channel]; }

private:
    // The gamma stage's value only when it differs from what the stage set
    // holds: every write there drops its lookup tables, and rebuilding them
    // on every frame for unchanged values costs milliseconds.
    void SetGammaValue(const char* feature, int channel, bool gain, double value);
    void AddOwnFloat(uint32_t address, double& field, INodeTree* subSet, const std::string& feature);
    void AddSubInteger(uint32_t address, INodeTree* subSet, const char* feature);

    std::string m_demosaicName = "Bilinear";
    std::string m_correctionName = "Matrix3x3RGB";
    double m_gain[3] = {1.0, 1.0, 1.0};
    double m_gamma[3] = {1.0, 1.0, 1.0};
    double m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_hue[7] = {};
    double m_saturation[7] = {};
    double m_lightness[7] = {};
    double m_overlap = 0.0;
    double m_oldExposure = 20000.0;
    double m_minExposure = 100.0;
    double m_maxExposure = 300000.0;
    double m_exposureThreshold = 10.0;
    double m_maxGainOffset = 10.0;
    double m_defaultGain = 0.0;
    double m_oldGain = 0.0;
    double m_targetPixelAverage = 128.0;
    uint8_t m_sharpenOn = 0;
    uint8_t m_autoExposureOn = 0;
    uint8_t m_correctionOn = 0;
    uint8_t m_demosaicOn = 1;
    uint8_t m_whiteBalanceOn = 1;

    std::unique_ptr<CParams> m_sharpenSet;
    std::unique_ptr<CParams> m_demosaicSet;
    std::unique_ptr<CParams> m_averageSet;
    std::unique_ptr<CParams> m_matrixSet;
    std::unique_ptr<CParams> m_colorGimpSet;
    std::unique_ptr<CParams> m_autoExposureSet;
    std::unique_ptr<CParams> m_gammaSet;
    std::unique_ptr<CParams> m_whiteBalanceSet;
};

} // namespace ovra

#endif
