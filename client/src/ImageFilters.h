// The viewer's client image filters: each stands for one or a few of the
// library's named image-processing algorithms, keeps their parameter and
// result sets for its lifetime and runs them on the bitmap it is given. A
// filter that is off, given an empty image or an unsuitable format passes
// its input through; none of them touches a pixel itself.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

#include "OpticoreInterfaces.h"

namespace ovra {

using Bitmap = TInterfaceBase<IImageBitmapInterface, void*>;
using Algorithm = TInterfaceBase<IAlgorithmInterface, void*>;
using ParamSet = TInterfaceBase<IParamsInterface, void*>;
using ResultSet = TInterfaceBase<IResultsInterface, void*>;

// Low 16 bits 1..7: the monochrome pixel formats.
inline bool IsMonoPixelType(uint32_t pixelType)
{
    return ovra_PixelFormat_IsMonochrome(pixelType) != 0;
}

class IImageFilter
{
public:
    virtual void DoFilter(const Bitmap& input) = 0;
    virtual const Bitmap* GetResultImage() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual const QString& GetName() const = 0;
    virtual const QString& GetDescription() const = 0;

protected:
    ~IImageFilter() = default;
};

class CImageFilterBase : public IImageFilter
{
public:
    CImageFilterBase();
    CImageFilterBase(const CImageFilterBase&) = delete;
    CImageFilterBase& operator=(const CImageFilterBase&) = delete;

    void DoFilter(const Bitmap& input) override { m_result = &input; }
    const Bitmap* GetResultImage() const override { return m_result ? m_result : &m_ownBitmap; }
    bool IsEnabled() const override { return m_enabled; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    const QString& GetName() const override { return m_name; }
    const QString& GetDescription() const override { return m_description; }

protected:
    ~CImageFilterBase();

    // The run shared by the single-algorithm filters: off or empty passes
    // through; otherwise the result is the output, even when the run failed.
    void RunCommon(const Bitmap& input, const Algorithm& algorithm, const ParamSet& params, const Bitmap& output);
    Bitmap CreateBitmap() const;
    bool LoadParamsXML(const ParamSet& params, const QString& path) const;
    void SaveParamsXML(const ParamSet& params, const QString& path) const;

    QString m_name;
    QString m_description;
    Bitmap m_ownBitmap;
    const Bitmap* m_result = nullptr;
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    bool m_enabled = false;
};

// A filter of one algorithm with one parameter set and, when it does not
// write into the base's bitmap, a second bitmap of its own.
class CSingleAlgorithmFilter : public CImageFilterBase
{
public:
    void DoFilter(const Bitmap& input) override;
    bool LoadXML(const QString& path) const { return LoadParamsXML(m_params, path); }
    void SaveXML(const QString& path) const { SaveParamsXML(m_params, path); }

protected:
    CSingleAlgorithmFilter(const char* name, const char* description, const char* algorithm, bool secondBitmap);
    ~CSingleAlgorithmFilter();

    Algorithm m_algorithm;
    ParamSet m_params;
    Bitmap m_bitmap;
};

class CFlipRotateFilter : public CSingleAlgorithmFilter
{
public:
    CFlipRotateFilter();
    void SetFlip(const QString& flip);
    void SetRotate(int64_t degrees);
};

class CWhiteBalanceFilter : public CImageFilterBase
{
public:
    CWhiteBalanceFilter();
    ~CWhiteBalanceFilter();
    void DoFilter(const Bitmap& input) override;

    void SetGainRGB(double red, double green, double blue);
    void GetGainRGB(double& red, double& green, double& blue) const;
    void GetAverageRGB(double& red, double& green, double& blue) const;
    void GetAverageGray(double& gray) const { gray = m_grayAverage; }
    void SetAutoWhiteBalanceEnabled(bool enabled) { m_autoWhiteBalance = enabled; }
    bool IsAutoWhiteBalanceEnabled() const { return m_autoWhiteBalance; }

private:
    double m_redGain = 1.0, m_greenGain = 1.0, m_blueGain = 1.0;
    double m_redAverage = 0.0, m_greenAverage = 0.0, m_blueAverage = 0.0, m_grayAverage = 0.0;
    bool m_autoWhiteBalance = false;
    Algorithm m_average;
    ResultSet m_averageResults;
    Algorithm m_gain;
    ParamSet m_gainParams;
    Algorithm m_whiteBalance;
    ResultSet m_whiteBalanceResults;
    ParamSet m_whiteBalanceParams;
};

class CGammaFilter : public CSingleAlgorithmFilter
{
public:
    CGammaFilter();
    void SetGammaParametersRGB(double red, double green, double blue);
    void SetGainParametersRGB(double red, double green, double blue);
    void SetOffsetParametersRGB(double red, double green, double blue);
    void SetParametersGray(double gamma, double gain, double offset);
    void SetInverseGamma(bool inverse);
    void GetGammaParametersRGB(double& redGamma, double& greenGamma, double& blueGamma, double& redGain,
                               double& greenGain, double& blueGain, double& redOffset, double& greenOffset,
                               double& blueOffset, bool& inverse) const;
    void GetGammaParametersGray(double& gamma, double& gain, double& offset, bool& inverse) const;
};

class CDemosaicFilter : public CImageFilterBase
{
public:
    enum DemosaicType { Bilinear = 0, PixelGroup = 1, HQLinear = 2, Colorized = 3 };

    CDemosaicFilter();
    ~CDemosaicFilter();
    void DoFilter(const Bitmap& input) override;

    void SetDemosaicType(DemosaicType type) { m_type = type; }
    DemosaicType GetDemosaicType() const { return m_type; }
    void EnableColorToMono(bool enable) { m_colorToMono = enable; }
    // 0 bilinear, 1 black, 2 crop, 3 colorized border; passed on unchanged.
    void SetBorderType(uint32_t border) { m_borderType = border; }

private:
    static constexpr int kDemosaics = 4;
    DemosaicType m_type = HQLinear;
    Algorithm m_algorithms[kDemosaics + 1];
    ParamSet m_params[kDemosaics + 1];
    Bitmap m_intermediate;
    bool m_colorToMono = false;
    uint32_t m_borderType = 0;
};

class CMatrixFilter : public CSingleAlgorithmFilter
{
public:
    CMatrixFilter();
    void SetMatrixParameters(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                             double m21, double m22);
    void GetMatrixParameters(double& m00, double& m01, double& m02, double& m10, double& m11, double& m12, double& m20,
                             double& m21, double& m22) const;
};

class CGimpFilter : public CSingleAlgorithmFilter
{
public:
    CGimpFilter();
    // range: "All", "Red", "Yellow", "Green", "Cyan", "Blue" or "Magenta".
    void SetGimpParams(double hue, double saturation, double lightness, double overlay, const QString& range);
    void GetGimpParams(std::vector<double>& values, const QString& range) const;
};

class CSharpenFilter : public CSingleAlgorithmFilter
{
public:
    CSharpenFilter();
    void SetSharpenFactor(double factor);
};

// The LUT filter. The LUT worker reads its tables from another thread while
// the chain runs it: hold Lock() around each selector-index-value sequence;
// the run takes the same lock.
class CLUTTable : public CSingleAlgorithmFilter
{
public:
    CLUTTable();
    void DoFilter(const Bitmap& input) override;

    void SetLUTChannel(const QString& channel);
    void SetLUTIndex(uint32_t index);
    void SetLUTValue(uint32_t value);
    uint32_t GetLUTValue() const;
    std::recursive_mutex& Lock() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
};

} // namespace ovra
