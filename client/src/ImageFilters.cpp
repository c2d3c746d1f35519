/*
 * Wraps the library's image algorithms as filters that the chain can run one after another. A
 * filter that changes the image first lets the base class take the input, then has the library
 * write into a bitmap the filter owns and points m_result at it, so a result lasts only until that
 * filter's next run or its destruction. Most settings are kept in the library's parameter sets
 * under node names, and a setter therefore shows its effect at the next run. White balance only
 * measures, and the LUT filter guards its runs and settings with a mutex.
 */
#include "ImageFilters.h"

#include <QObject>

namespace ovra {

namespace {

// Fill the argument slots of ExecuteAlgorithm that a call has no use for: averaging writes no
// image, and the gain calculation neither reads nor writes one.
const ParamSet kNoParams;
const ResultSet kNoResults;
const Bitmap kNoBitmap;

// Joins a node name from its kind and its colour range: Hue with the suffix Red gives HueRed.
std::string Node(const char* prefix, const QString& suffix)
{
    return std::string(prefix) + suffix.toStdString();
}

} // namespace

// ---------------------------------------------------------------- base

CImageFilterBase::CImageFilterBase()
    : m_name(QObject::tr("Original")), m_description(QObject::tr("Original images.")), m_api(GetImageProcAPI())
{
    // Derived constructors run after this one, so they can already use m_api and CreateBitmap.
    m_ownBitmap = CreateBitmap();
}

CImageFilterBase::~CImageFilterBase()
{
    // Derived destructors have finished by now; they release their own bitmaps and parameter sets
    // while m_api is still there.
    m_api.DestroyBitmap(m_ownBitmap);
}

Bitmap CImageFilterBase::CreateBitmap() const
{
    // The caller owns the new bitmap and has to hand it to DestroyBitmap, as the destructors here
    // do.
    Bitmap bitmap;
    m_api.CreateBitmap(&bitmap);
    return bitmap;
}

void CImageFilterBase::RunCommon(const Bitmap& input, const Algorithm& algorithm, const ParamSet& params,
                                 const Bitmap& output)
{
    // The qualified name is essential: a virtual call would reach
    // CSingleAlgorithmFilter::DoFilter, which calls RunCommon again without end. When the filter
    // is off or the image is empty, the result stays as this call leaves it.
    CImageFilterBase::DoFilter(input);
    if (!IsEnabled() || input.GetRawDataSize() == 0)
        return;
    m_api.ExecuteAlgorithm(algorithm, input, output, params, kNoResults);
    // Only the address is kept, so output must be a bitmap that outlives this call, such as a
    // member of the filter.
    m_result = &output;
}

bool CImageFilterBase::LoadParamsXML(const ParamSet& params, const QString& path) const
{
    // Writing the path is what asks for the load, so the flag must be read after it.
    params.SetStringNodeValue("LoadXML", path.toStdString());
    bool loaded = false;
    params.GetBooleanNodeValue("IsXMLLoaded", loaded);
    return loaded;
}

void CImageFilterBase::SaveParamsXML(const ParamSet& params, const QString& path) const
{
    // Unlike loading, saving reads no outcome back, so the caller learns nothing about success
    // here.
    params.SetStringNodeValue("SaveXML", path.toStdString());
}

// ---------------------------------------------------------------- single algorithm

CSingleAlgorithmFilter::CSingleAlgorithmFilter(const char* name, const char* description, const char* algorithm,
                                               bool secondBitmap)
{
    // Translated once, at construction: a later change of language leaves the stored name and
    // description as they are.
    m_name = QObject::tr(name);
    m_description = QObject::tr(description);
    // The algorithm has to be fetched first, because it creates the parameter set and later
    // destroys it.
    m_algorithm = m_api.GetAlgorithmByName(algorithm);
    m_algorithm.CreateParams(&m_params);
    // The choice is not stored as a flag; DoFilter and the destructor recognise it by whether
    // m_bitmap has a handle.
    if (secondBitmap)
        m_bitmap = CreateBitmap();
}

CSingleAlgorithmFilter::~CSingleAlgorithmFilter()
{
    // The set goes back to the algorithm that made it.
    m_algorithm.DestroyParams(m_params);
    if (m_bitmap.GetHandle())
        m_api.DestroyBitmap(m_bitmap);
}

void CSingleAlgorithmFilter::DoFilter(const Bitmap& input)
{
    // The conditional yields the member itself and not a copy, which matters because RunCommon
    // keeps the address of its output.
    RunCommon(input, m_algorithm, m_params, m_bitmap.GetHandle() ? m_bitmap : m_ownBitmap);
}

// ---------------------------------------------------------------- flip / rotate

CFlipRotateFilter::CFlipRotateFilter()
    : CSingleAlgorithmFilter(QT_TR_NOOP("FlipRotate"), QT_TR_NOOP("Do flip/rotate on image."), "ImageFlipRotate", false)
{}

void CFlipRotateFilter::SetFlip(const QString& flip)
{
    m_params.SetStringNodeValue("FlipType", flip.toStdString());
}

void CFlipRotateFilter::SetRotate(int64_t degrees)
{
    m_params.SetIntegerNodeValue("RotateValue", degrees);
}

// ---------------------------------------------------------------- white balance

CWhiteBalanceFilter::CWhiteBalanceFilter()
{
    m_name = QObject::tr("WhiteBalance");
    m_description = QObject::tr("Adjust white balance of image.");
    // Average runs without parameters and needs only a result set. WhiteBalance needs both: the
    // averages go in through its parameters and the gains come out through its results.
    m_average = m_api.GetAlgorithmByName("Average");
    m_average.CreateResults(&m_averageResults);
    m_gain = m_api.GetAlgorithmByName("AdjustRGBGain");
    m_gain.CreateParams(&m_gainParams);
    m_whiteBalance = m_api.GetAlgorithmByName("WhiteBalance");
    m_whiteBalance.CreateResults(&m_whiteBalanceResults);
    m_whiteBalance.CreateParams(&m_whiteBalanceParams);
}

CWhiteBalanceFilter::~CWhiteBalanceFilter()
{
    m_average.DestroyResults(m_averageResults);
    m_gain.DestroyParams(m_gainParams);
    m_whiteBalance.DestroyResults(m_whiteBalanceResults);
    m_whiteBalance.DestroyParams(m_whiteBalanceParams);
}

// Measures on every image, on or off (statistics and auto exposure read the
// averages); the image itself always passes through.
void CWhiteBalanceFilter::DoFilter(const Bitmap& input)
{
    // Nothing further down assigns m_result, so the measurements cannot replace the image.
    CImageFilterBase::DoFilter(input);
    uint32_t pixelType = 0;
    input.GetPixelType(pixelType);
    // Cleared on each run, so that a mono image reports zero for the colours and not the averages
    // of an earlier colour image.
    m_redAverage = m_greenAverage = m_blueAverage = 0.0;
    m_api.ExecuteAlgorithm(m_average, input, kNoBitmap, kNoParams, m_averageResults);
    const bool mono = IsMonoPixelType(pixelType);
    if (mono) {
        m_averageResults.GetFloatNodeValue("GrayAverage", m_grayAverage);
    } else {
        m_averageResults.GetFloatNodeValue("RedAverage", m_redAverage);
        m_averageResults.GetFloatNodeValue("GreenAverage", m_greenAverage);
        m_averageResults.GetFloatNodeValue("BlueAverage", m_blueAverage);
    }
    // The averages are already stored here, so leaving early skips just the gain calculation and
    // the gains keep their last values.
    if (!IsEnabled() || mono || !m_autoWhiteBalance)
        return;
    m_whiteBalanceParams.SetFloatNodeValue("RedAverage", m_redAverage);
    m_whiteBalanceParams.SetFloatNodeValue("GreenAverage", m_greenAverage);
    m_whiteBalanceParams.SetFloatNodeValue("BlueAverage", m_blueAverage);
    m_api.ExecuteAlgorithm(m_whiteBalance, kNoBitmap, kNoBitmap, m_whiteBalanceParams, m_whiteBalanceResults);
    // These are the members SetGainRGB writes, so automatic gains replace manual ones and remain
    // after the automatic mode is switched off. CFilterChain fetches them right after this run and
    // gives them to the gamma filter for the same image.
    m_whiteBalanceResults.GetFloatNodeValue("RedGain", m_redGain);
    m_whiteBalanceResults.GetFloatNodeValue("GreenGain", m_greenGain);
    m_whiteBalanceResults.GetFloatNodeValue("BlueGain", m_blueGain);
}

void CWhiteBalanceFilter::SetGainRGB(double red, double green, double blue)
{
    // Changes no pixels and no library node. The chain passes these values on to gamma only while
    // auto white balance is enabled.
    m_redGain = red;
    m_greenGain = green;
    m_blueGain = blue;
}

void CWhiteBalanceFilter::GetGainRGB(double& red, double& green, double& blue) const
{
    // These may be older than the last image: a mono image, for example, leaves the gains
    // untouched.
    red = m_redGain;
    green = m_greenGain;
    blue = m_blueGain;
}

void CWhiteBalanceFilter::GetAverageRGB(double& red, double& green, double& blue) const
{
    // Belongs to the last image measured, and is zero in all three when that was mono.
    red = m_redAverage;
    green = m_greenAverage;
    blue = m_blueAverage;
}

// ---------------------------------------------------------------- gamma

CGammaFilter::CGammaFilter()
    : CSingleAlgorithmFilter(QT_TR_NOOP("Gamma"), QT_TR_NOOP("Adjust gamma on image."), "Gamma", true)
{}

namespace {
// Writes three float nodes in the order given.
void SetThree(const ParamSet& params, const char* const (&names)[3], double a, double b, double c)
{
    // The parameter is a reference to an array of exactly three names, so a list of another length
    // does not compile.
    params.SetFloatNodeValue(names[0], a);
    params.SetFloatNodeValue(names[1], b);
    params.SetFloatNodeValue(names[2], c);
}
// The order of each list must match the argument order of its setter, since SetThree pairs them by
// position.
const char* const kGammaNodes[3] = {"RedGamma", "GreenGamma", "BlueGamma"};
const char* const kGainNodes[3] = {"RedGain", "GreenGain", "BlueGain"};
const char* const kOffsetNodes[3] = {"RedOffset", "GreenOffset", "BlueOffset"};
// Unlike the lists above, this one holds three different settings of one channel: gamma, gain,
// offset.
const char* const kGrayNodes[3] = {"GrayGamma", "GrayGain", "GrayOffset"};
} // namespace

void CGammaFilter::SetGammaParametersRGB(double red, double green, double blue)
{
    SetThree(m_params, kGammaNodes, red, green, blue);
}

void CGammaFilter::SetGainParametersRGB(double red, double green, double blue)
{
    // CFilterChain also calls this for each image while auto white balance is on, so gains set by
    // hand last only until the next image.
    SetThree(m_params, kGainNodes, red, green, blue);
}

void CGammaFilter::SetOffsetParametersRGB(double red, double green, double blue)
{
    SetThree(m_params, kOffsetNodes, red, green, blue);
}

void CGammaFilter::SetParametersGray(double gamma, double gain, double offset)
{
    SetThree(m_params, kGrayNodes, gamma, gain, offset);
}

void CGammaFilter::SetInverseGamma(bool inverse)
{
    // One switch for both modes: the colour getter and the gray getter read this same node.
    m_params.SetBooleanNodeValue("EnableInverse", inverse);
}

void CGammaFilter::GetGammaParametersRGB(double& redGamma, double& greenGamma, double& blueGamma, double& redGain,
                                         double& greenGain, double& blueGain, double& redOffset, double& greenOffset,
                                         double& blueOffset, bool& inverse) const
{
    // Read from the parameter set and not from a copy, so the gains include what auto white
    // balance wrote last.
    m_params.GetFloatNodeValue("RedGamma", redGamma);
    m_params.GetFloatNodeValue("GreenGamma", greenGamma);
    m_params.GetFloatNodeValue("BlueGamma", blueGamma);
    m_params.GetFloatNodeValue("RedGain", redGain);
    m_params.GetFloatNodeValue("GreenGain", greenGain);
    m_params.GetFloatNodeValue("BlueGain", blueGain);
    m_params.GetFloatNodeValue("RedOffset", redOffset);
    m_params.GetFloatNodeValue("GreenOffset", greenOffset);
    m_params.GetFloatNodeValue("BlueOffset", blueOffset);
    m_params.GetBooleanNodeValue("EnableInverse", inverse);
}

void CGammaFilter::GetGammaParametersGray(double& gamma, double& gain, double& offset, bool& inverse) const
{
    m_params.GetFloatNodeValue("GrayGamma", gamma);
    m_params.GetFloatNodeValue("GrayGain", gain);
    m_params.GetFloatNodeValue("GrayOffset", offset);
    m_params.GetBooleanNodeValue("EnableInverse", inverse);
}

// ---------------------------------------------------------------- demosaic

CDemosaicFilter::CDemosaicFilter()
{
    m_name = QObject::tr("Demosaic");
    m_description = QObject::tr("Filter used to demosaic bayer pattern images.");
    // DoFilter uses the number of m_type as the index, so this order must agree with the values of
    // that type: 1 runs DemosaicPixelGroup.
    static const char* const kNames[kDemosaics] = {"DemosaicBilinear", "DemosaicPixelGroup", "DemosaicHQLinear",
                                                   "DemosaicColorized"};
    for (int i = 0; i < kDemosaics; ++i) {
        m_algorithms[i] = m_api.GetAlgorithmByName(kNames[i]);
        m_algorithms[i].CreateParams(&m_params[i]);
    }
    // The slot after the demosaic methods holds the gray conversion. It gets no parameter set, as
    // it runs with kNoParams.
    m_algorithms[kDemosaics] = m_api.GetAlgorithmByName("RGBToGray");
    m_intermediate = CreateBitmap();
    m_colorToMono = false;
}

CDemosaicFilter::~CDemosaicFilter()
{
    // Stops before the last algorithm slot, for which no parameters were created.
    for (int i = 0; i < kDemosaics; ++i)
        m_algorithms[i].DestroyParams(m_params[i]);
    m_api.DestroyBitmap(m_intermediate);
}

// No empty-image test here: the library refuses an empty input itself.
void CDemosaicFilter::DoFilter(const Bitmap& input)
{
    CImageFilterBase::DoFilter(input);
    uint32_t pixelType = 0;
    input.GetPixelType(pixelType);
    // An empty image passes as it is: the demosaic would fail on it and
    // leave the previous image as the result.
    if (!IsEnabled() || IsMonoPixelType(pixelType) || input.GetRawDataSize() == 0)
        return;
    const int type = static_cast<int>(m_type);
    // A number outside the methods lets the image pass. The number kDemosaics is refused as well,
    // although that slot is filled, because the gray conversion is no demosaic.
    if (type < 0 || type >= kDemosaics)
        return;
    // Each method has its own parameter set, so the border type is written on every run; a switch
    // of method then needs no further step.
    m_params[type].SetIntegerNodeValue("BorderType", static_cast<int64_t>(m_borderType));
    if (m_colorToMono) {
        // The colour image goes to m_intermediate, so that the gray conversion does not read and
        // write the same bitmap. Both branches end in m_ownBitmap, which is why one assignment of
        // m_result serves them.
        m_api.ExecuteAlgorithm(m_algorithms[type], input, m_intermediate, m_params[type], kNoResults);
        m_api.ExecuteAlgorithm(m_algorithms[kDemosaics], m_intermediate, m_ownBitmap, kNoParams, kNoResults);
    } else {
        m_api.ExecuteAlgorithm(m_algorithms[type], input, m_ownBitmap, m_params[type], kNoResults);
    }
    m_result = &m_ownBitmap;
}

// ---------------------------------------------------------------- matrix

CMatrixFilter::CMatrixFilter()
    : CSingleAlgorithmFilter(QT_TR_NOOP("MatrixMultRGB"), QT_TR_NOOP("Do matrix filtering on demosaiced image."),
                             "MatrixMultRGB", true)
{}

namespace {
// Row by row, so row r and column c lie at index 3 * r + c: Matrix12 is at 3 * 1 + 2 = 5. The
// setter and the getter both rely on this order.
const char* const kMatrixNodes[9] = {"Matrix00", "Matrix01", "Matrix02", "Matrix10", "Matrix11",
                                     "Matrix12", "Matrix20", "Matrix21", "Matrix22"};
}

void CMatrixFilter::SetMatrixParameters(double m00, double m01, double m02, double m10, double m11, double m12,
                                        double m20, double m21, double m22)
{
    // Same order as kMatrixNodes: m12 is at index 5 and goes to Matrix12.
    const double values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    for (int i = 0; i < 9; ++i)
        m_params.SetFloatNodeValue(kMatrixNodes[i], values[i]);
}

void CMatrixFilter::GetMatrixParameters(double& m00, double& m01, double& m02, double& m10, double& m11, double& m12,
                                        double& m20, double& m21, double& m22) const
{
    // Holds the addresses of the caller's variables, so the loop fills them directly; the const
    // fixes the pointers, not the numbers.
    double* const values[9] = {&m00, &m01, &m02, &m10, &m11, &m12, &m20, &m21, &m22};
    for (int i = 0; i < 9; ++i)
        m_params.GetFloatNodeValue(kMatrixNodes[i], *values[i]);
}

// ---------------------------------------------------------------- colour gimp

CGimpFilter::CGimpFilter()
    : CSingleAlgorithmFilter(QT_TR_NOOP("ColorGimp"), QT_TR_NOOP("Adjust demosaiced image with ColorGimp algorithm"),
                             "ColorGimp", true)
{}

void CGimpFilter::SetGimpParams(double hue, double saturation, double lightness, double overlay, const QString& range)
{
    m_params.SetFloatNodeValue(Node("Hue", range), hue);
    m_params.SetFloatNodeValue(Node("Saturation", range), saturation);
    m_params.SetFloatNodeValue(Node("Lightness", range), lightness);
    // Overlay has no range in its name: setting it along with one range changes it for all of
    // them.
    m_params.SetFloatNodeValue("Overlay", overlay);
}

void CGimpFilter::GetGimpParams(std::vector<double>& values, const QString& range) const
{
    // Afterwards the vector holds exactly four numbers, whatever it held before: hue, saturation,
    // lightness, overlay. Callers depend on the position.
    values.clear();
    for (const std::string& name :
         {Node("Hue", range), Node("Saturation", range), Node("Lightness", range), std::string("Overlay")}) {
        // Declared inside the loop, so a node that delivers nothing yields 0 and not the number of
        // the node before it.
        double value = 0.0;
        m_params.GetFloatNodeValue(name, value);
        values.push_back(value);
    }
}

// ---------------------------------------------------------------- sharpen

CSharpenFilter::CSharpenFilter()
    : CSingleAlgorithmFilter(QT_TR_NOOP("Sharpen"), QT_TR_NOOP("Do sharpening on image."), "Sharpen", false)
{}

void CSharpenFilter::SetSharpenFactor(double factor)
{
    m_params.SetFloatNodeValue("SharpenFactor", factor);
}

// ---------------------------------------------------------------- LUT

CLUTTable::CLUTTable()
    : CSingleAlgorithmFilter(QT_TR_NOOP("LUTTable"),
                             QT_TR_NOOP("Get output value for each of a range of index values."), "LUTTable", true)
{}

void CLUTTable::DoFilter(const Bitmap& input)
{
    // Held for the whole run, so a setter called from another thread waits until the image is done
    // and the table does not change halfway through. The mutex is recursive, so a thread that
    // already holds it can enter again.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CSingleAlgorithmFilter::DoFilter(input);
}

void CLUTTable::SetLUTChannel(const QString& channel)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Channel, index and value are set by separate calls, each with its own lock. A caller that
    // writes an entry must keep other threads from moving the channel or the index in between.
    m_params.SetStringNodeValue("LUTSelector", channel.toStdString());
}

void CLUTTable::SetLUTIndex(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Widened to 64 bits, so even 4294967295 stays positive.
    m_params.SetIntegerNodeValue("LUTIndex", static_cast<int64_t>(index));
}

void CLUTTable::SetLUTValue(uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_params.SetIntegerNodeValue("LUTValue", static_cast<int64_t>(value));
}

uint32_t CLUTTable::GetLUTValue() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Starts at 0 so that the return value is defined even if the read fills nothing in.
    int64_t value = 0;
    m_params.GetIntegerNodeValue("LUTValue", value);
    // Keeps the low 32 bits, which returns everything SetLUTValue can store unchanged; a node
    // value of -1 would come back as 4294967295.
    return static_cast<uint32_t>(value & 0xFFFFFFFF);
}

} // namespace ovra
