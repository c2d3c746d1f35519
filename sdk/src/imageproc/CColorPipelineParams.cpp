/*
 * Holds the pipeline's settings and routes register access between its own fields and eight stage
 * sets. The constructor registers the switches and names, builds the stage sets and then ties
 * further registers to them. Float values with a field here are staged: a write lands in the
 * field, and a later call pushes it under its feature name into the stage set, where register
 * reads look. The sharpen factor, the two border types and the pixel decimation have no field and
 * go straight to their stage set. Measured averages pass through the Set methods without being
 * stored here.
 */
#include "CColorPipelineParams.h"

#include "CDemosaicParams.h"
#include "CKQFColorGimpParams.h"
#include "CSimpleAutoExposureParams.h"
#include "CSimpleAverageParams.h"
#include "CSimpleGammaParams.h"
#include "CSimpleMatrixMultRGBParams.h"
#include "CSimpleSharpenParams.h"
#include "CSimpleWhiteBalanceParams.h"

namespace ovra {

namespace {

constexpr uint32_t kMaxNameLength = 31;
// Row by row, the same order as m_matrix, so one index serves name, field and register: "Matrix12"
// is index 5 and register 49 + 5 = 54.
const char* const kMatrixNames[9] = {"Matrix00", "Matrix01", "Matrix02", "Matrix10", "Matrix11",
                                     "Matrix12", "Matrix20", "Matrix21", "Matrix22"};
// Red, green, blue: the order of m_gamma and m_gain and of the channel numbers given to
// SetGammaValue.
const char* const kGammaNames[3] = {"RedGamma", "GreenGamma", "BlueGamma"};
const char* const kGainNames[3] = {"RedGain", "GreenGain", "BlueGain"};

// A read of a stage set's float feature; the buffer stays as it was when the
// stage set lacks it.
CRegisterMap::ReadAction ReadStageFloat(INodeTree* stage, const std::string& feature)
{
    // The name is captured by value because callers pass temporaries such as "Hue" + range. The
    // stage pointer is only borrowed, so the set has to outlive any use of this action.
    return [stage, feature](uint8_t* b, size_t n) {
        double value = 0.0;
        if (stage->GetFloatNodeValue(feature, value))
            CRegisterMap::PutFloat(b, n, value);
    };
}

} // namespace

CColorPipelineParams::CColorPipelineParams()
{
    Registers().AddFlag(1, m_whiteBalanceOn);
    Registers().AddFlag(35, m_sharpenOn);
    Registers().AddFlag(130, m_demosaicOn);
    Registers().AddFlag(145, m_correctionOn);
    Registers().AddFlag(185, m_autoExposureOn);
    Registers().AddString(131, m_demosaicName, kMaxNameLength);
    Registers().AddString(146, m_correctionName, kMaxNameLength);
    LoadNodeMap("CColorPipelineParams");

    // A throw from any description leaves the sets built so far to their
    // owners, the members, which free them.
    m_sharpenSet = std::make_unique<CSimpleSharpenParams>();
    m_demosaicSet = std::make_unique<CDemosaicParams>();
    m_averageSet = std::make_unique<CSimpleAverageParams>();
    m_matrixSet = std::make_unique<CSimpleMatrixMultRGBParams>();
    m_colorGimpSet = std::make_unique<CKQFColorGimpParams>();
    m_autoExposureSet = std::make_unique<CSimpleAutoExposureParams>();
    m_gammaSet = std::make_unique<CSimpleGammaParams>();
    m_whiteBalanceSet = std::make_unique<CSimpleWhiteBalanceParams>();

    // These four have no field in this class, so their starting values are written into the stage
    // sets themselves.
    m_sharpenSet->SetFloatNodeValue("SharpenFactor", 0.2);
    m_sharpenSet->SetIntegerNodeValue("BorderType", 4);
    m_demosaicSet->SetIntegerNodeValue("BorderType", 0);
    m_averageSet->SetIntegerNodeValue("PixelDecimation", 8);

    // From here on the callbacks capture raw stage pointers. The sets must therefore exist
    // already, and replacing one later would leave its registers pointing at a freed object.
    AddSubInteger(2, m_averageSet.get(), "PixelDecimation");
    AddSubInteger(34, m_sharpenSet.get(), "BorderType");
    AddSubInteger(129, m_demosaicSet.get(), "BorderType");
    INodeTree* sharpen = m_sharpenSet.get();
    // Both directions use the stage set, so a written factor needs no Apply call. Input that
    // TakeFloat refuses changes nothing.
    Registers().AddCustom(33, ReadStageFloat(sharpen, "SharpenFactor"), [sharpen](const uint8_t* b, size_t n) {
        double value = 0.0;
        if (CRegisterMap::TakeFloat(b, n, value))
            sharpen->SetFloatNodeValue("SharpenFactor", value);
    });
    // Registers 17 to 19 take the gammas and 161 to 163 the gains; both groups belong to the one
    // gamma stage set.
    for (int c = 0; c < 3; ++c) {
        AddOwnFloat(17 + c, m_gamma[c], m_gammaSet.get(), kGammaNames[c]);
        AddOwnFloat(161 + c, m_gain[c], m_gammaSet.get(), kGainNames[c]);
    }
    for (int i = 0; i < 9; ++i)
        AddOwnFloat(49 + i, m_matrix[i], m_matrixSet.get(), kMatrixNames[i]);
    // The hue, saturation and lightness fields have seven entries each, so kEntries must not
    // exceed seven.
    for (int r = 0; r < CKQFColorGimpParams::kEntries; ++r) {
        const std::string range = CKQFColorGimpParams::kEntryNames[r];
        AddOwnFloat(65 + r, m_hue[r], m_colorGimpSet.get(), "Hue" + range);
        AddOwnFloat(81 + r, m_saturation[r], m_colorGimpSet.get(), "Saturation" + range);
        // The lightness registers lie in two blocks: ranges 0 to 3 use 97 to 100, ranges 4 to 6
        // use 117 to 119. Range 5 gives 117 + (5 - 4) = 118.
        AddOwnFloat(r < 4 ? 97 + r : 117 + (r - 4), m_lightness[r], m_colorGimpSet.get(), "Lightness" + range);
    }
    // Field and feature differ in name here; ApplyOverlay uses the same pair.
    AddOwnFloat(113, m_overlap, m_colorGimpSet.get(), "Overlay");
    // These fields change only through register writes. The pipeline does not carry its proposed
    // exposure and gain over to the next frame, so new values for OldExposure and OldGain have to
    // come in through 177 and 183.
    AddOwnFloat(177, m_oldExposure, m_autoExposureSet.get(), "OldExposure");
    AddOwnFloat(178, m_minExposure, m_autoExposureSet.get(), "MinExposure");
    AddOwnFloat(179, m_maxExposure, m_autoExposureSet.get(), "MaxExposure");
    AddOwnFloat(180, m_exposureThreshold, m_autoExposureSet.get(), "ExposureThreshold");
    AddOwnFloat(181, m_defaultGain, m_autoExposureSet.get(), "DefaultGain");
    AddOwnFloat(182, m_maxGainOffset, m_autoExposureSet.get(), "MaxGainOffset");
    AddOwnFloat(183, m_oldGain, m_autoExposureSet.get(), "OldGain");
    AddOwnFloat(184, m_targetPixelAverage, m_autoExposureSet.get(), "TargetPixelAverage");
}

CColorPipelineParams::~CColorPipelineParams()
{
    // The explicit resets fix the order, sharpen first and white balance last. Left to the
    // members, it would be the reverse of their declaration.
    m_sharpenSet.reset();
    m_averageSet.reset();
    m_demosaicSet.reset();
    m_matrixSet.reset();
    m_colorGimpSet.reset();
    m_autoExposureSet.reset();
    m_gammaSet.reset();
    m_whiteBalanceSet.reset();
}

// Written into the own field; read from the stage set's feature.
void CColorPipelineParams::AddOwnFloat(uint32_t address, double& field, INodeTree* subSet, const std::string& feature)
{
    // After 2.2 is written to register 17, m_gamma[0] holds 2.2, but a read still shows the old
    // RedGamma until ApplyRedGamma has run. The field is captured by reference and must be a
    // member of this object.
    Registers().AddCustom(address, ReadStageFloat(subSet, feature),
                          [&field](const uint8_t* b, size_t n) { CRegisterMap::TakeFloat(b, n, field); });
}

// The 32-bit value goes to the stage set unsigned, as written; the
// description's minimum of 0 keeps negative values from arriving.
void CColorPipelineParams::AddSubInteger(uint32_t address, INodeTree* subSet, const char* feature)
{
    Registers().AddCustom(
        address,
        [subSet, feature](uint8_t* b, size_t n) {
            // The casts keep the low 32 bits: a stage value of 3000000000 is stored as
            // -1294967296, the same bit pattern.
            int64_t value = 0;
            if (subSet->GetIntegerNodeValue(feature, value))
                CRegisterMap::PutInt32(b, n, static_cast<int32_t>(static_cast<uint32_t>(value)));
        },
        [subSet, feature](const uint8_t* b, size_t n) {
            // Going through uint32_t avoids sign extension: the bits of -1294967296 reach the
            // stage set as 3000000000.
            int32_t value = 0;
            if (CRegisterMap::TakeInt32(b, n, value))
                subSet->SetIntegerNodeValue(feature, static_cast<int64_t>(static_cast<uint32_t>(value)));
        });
}

bool CColorPipelineParams::ApplyMatrixElement(const std::string& feature, int row, int column)
{
    if (row < 0 || row > 2 || column < 0 || column > 2)
        return false;
    // Name and index come in separately and are not checked against each other, so the caller has
    // to keep them matched.
    return m_matrixSet->SetFloatNodeValue(feature, m_matrix[3 * row + column]);
}

bool CColorPipelineParams::ApplyHue(const std::string& feature, int range)
{
    // The range test comes first in the chain, so a bad index returns false before m_hue is read.
    // False also reports that the stage set refused the value.
    return range >= 0 && range < 7 && m_colorGimpSet->SetFloatNodeValue(feature, m_hue[range]);
}

bool CColorPipelineParams::ApplySaturation(const std::string& feature, int range)
{
    return range >= 0 && range < 7 && m_colorGimpSet->SetFloatNodeValue(feature, m_saturation[range]);
}

bool CColorPipelineParams::ApplyLightness(const std::string& feature, int range)
{
    return range >= 0 && range < 7 && m_colorGimpSet->SetFloatNodeValue(feature, m_lightness[range]);
}

void CColorPipelineParams::ApplyOverlay()
{
    m_colorGimpSet->SetFloatNodeValue("Overlay", m_overlap);
}
// This and the other exposure settings are pushed on every frame that has auto exposure on,
// without a comparison like the one in SetGammaValue.
void CColorPipelineParams::ApplyOldExposure()
{
    m_autoExposureSet->SetFloatNodeValue("OldExposure", m_oldExposure);
}
void CColorPipelineParams::ApplyMinExposure()
{
    m_autoExposureSet->SetFloatNodeValue("MinExposure", m_minExposure);
}
void CColorPipelineParams::ApplyMaxExposure()
{
    m_autoExposureSet->SetFloatNodeValue("MaxExposure", m_maxExposure);
}
void CColorPipelineParams::ApplyExposureThreshold()
{
    m_autoExposureSet->SetFloatNodeValue("ExposureThreshold", m_exposureThreshold);
}
void CColorPipelineParams::ApplyDefaultGain()
{
    m_autoExposureSet->SetFloatNodeValue("DefaultGain", m_defaultGain);
}
void CColorPipelineParams::ApplyMaxGainOffset()
{
    m_autoExposureSet->SetFloatNodeValue("MaxGainOffset", m_maxGainOffset);
}
void CColorPipelineParams::ApplyOldGain()
{
    m_autoExposureSet->SetFloatNodeValue("OldGain", m_oldGain);
}
void CColorPipelineParams::ApplyTargetPixelAverage()
{
    m_autoExposureSet->SetFloatNodeValue("TargetPixelAverage", m_targetPixelAverage);
}
// The averages are measured per frame and have no field here. The pipeline sets the three colour
// values for a colour frame and only the gray one for a mono frame.
void CColorPipelineParams::SetAutoExposureRedAverage(double v)
{
    m_autoExposureSet->SetFloatNodeValue("RedAverage", v);
}
void CColorPipelineParams::SetAutoExposureGreenAverage(double v)
{
    m_autoExposureSet->SetFloatNodeValue("GreenAverage", v);
}
void CColorPipelineParams::SetAutoExposureBlueAverage(double v)
{
    m_autoExposureSet->SetFloatNodeValue("BlueAverage", v);
}
void CColorPipelineParams::SetAutoExposureGrayAverage(double v)
{
    m_autoExposureSet->SetFloatNodeValue("GrayAverage", v);
}
// The value comes from the caller, either a white balance gain or the one from GetGain. m_gain
// itself is not changed, so switching white balance off brings the written gains back.
void CColorPipelineParams::SetGammaRedGain(double v)
{
    SetGammaValue("RedGain", 0, true, v);
}
void CColorPipelineParams::SetGammaGreenGain(double v)
{
    SetGammaValue("GreenGain", 1, true, v);
}
void CColorPipelineParams::SetGammaBlueGain(double v)
{
    SetGammaValue("BlueGain", 2, true, v);
}
// The exponent comes from the own field; false makes SetGammaValue compare it with the held gamma
// instead of the held gain.
void CColorPipelineParams::ApplyRedGamma()
{
    SetGammaValue("RedGamma", 0, false, m_gamma[0]);
}
void CColorPipelineParams::ApplyGreenGamma()
{
    SetGammaValue("GreenGamma", 1, false, m_gamma[1]);
}
void CColorPipelineParams::ApplyBlueGamma()
{
    SetGammaValue("BlueGamma", 2, false, m_gamma[2]);
}
void CColorPipelineParams::SetWhiteBalanceRedAverage(double v)
{
    m_whiteBalanceSet->SetFloatNodeValue("RedAverage", v);
}
void CColorPipelineParams::SetWhiteBalanceGreenAverage(double v)
{
    m_whiteBalanceSet->SetFloatNodeValue("GreenAverage", v);
}
void CColorPipelineParams::SetWhiteBalanceBlueAverage(double v)
{
    m_whiteBalanceSet->SetFloatNodeValue("BlueAverage", v);
}

void CColorPipelineParams::SetGammaValue(const char* feature, int channel, bool gain, double value)
{
    // If the set is not of this class there is nothing to compare with, and the value is simply
    // written.
    const auto* gamma = dynamic_cast<const CSimpleGammaParams*>(m_gammaSet.get());
    if (gamma) {
        // The register stores a float: compare with what a write would store.
        const double stored = static_cast<double>(static_cast<float>(value));
        // This relies on the enumerators of EChannel having the values 0, 1 and 2 for red, green
        // and blue.
        const auto c = static_cast<CSimpleGammaParams::EChannel>(channel);
        const double held = gain ? gamma->GetGain(c) : gamma->GetGamma(c);
        // For 2.2 the stored float is about 2.20000005. Compared with the plain double it would
        // differ on each frame and force a write each time.
        if (held == stored)
            return;
    }
    m_gammaSet->SetFloatNodeValue(feature, value);
}

} // namespace ovra
