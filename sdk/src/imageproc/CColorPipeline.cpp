/*
 * Runs one frame through a fixed chain of private algorithm instances, feeding each from the
 * pipeline's parameter set and collecting its numbers in the results set. Execute checks its
 * arguments, takes the averages, derives white balance gains from them, applies gamma, then copies
 * or demosaics, corrects colours and sharpens. The pointer current follows the newest picture
 * through the stages, and the helpers choose targets so that the final picture lands in the output
 * while earlier ones use the two bitmaps of the results set. The order is binding: white balance
 * needs the fetched averages, and gamma needs the fetched gains.
 */
#include "CColorPipeline.h"

#include "AlgorithmRegistry.h"
#include "CKQFColorGimpParams.h"
#include "IImageProcAPI.h"

namespace ovra {

namespace {

// Registry rows of the steps, in step order.
const uint32_t kStepRows[CColorPipeline::kStepCount] = {
    5,  // averages
    6,  // white balance
    14, // gamma
    0,  // "Bilinear"
    1,  // "HQLinear"
    23, // "OpenCV"
    2,  // "PixelGroup"
    20, // "Colorized"
    13, // "Matrix3x3RGB"
    15, // "ColorGimp"
    7,  // sharpen
    17, // auto exposure
    8,  // monochrome copy
};

// The order must follow kBilinear to kColorized in EStep, because RunDemosaic adds the index found
// here to kBilinear. "OpenCV" is index 2, and kBilinear (3) + 2 gives kOpenCV (5).
const char* const kDemosaicNames[5] = {"Bilinear", "HQLinear", "OpenCV", "PixelGroup", "Colorized"};

// The pipeline's own test: the GigE Vision mono formats Mono8 to Mono16
// (format ids 1 to 7).
bool IsPipelineMonochrome(uint32_t pixelType)
{
    // The format id sits in the low 16 bits. Mono8, 0x01080001, gives 1 and passes; BayerRG8,
    // 0x01080009, gives 9 and is treated as colour.
    const uint32_t code = pixelType & 0xFFFF;
    return code >= 1 && code <= 7;
}

} // namespace

CColorPipeline::CColorPipeline(IImageProcAPI* owner) : TAlgorithmWithSets("colorpipeline", "ColorPipeline", 5, owner)
{
    const SAlgorithmRow* rows = AlgorithmRegistryRows();
    for (int step = 0; step < kStepCount; ++step) {
        const SAlgorithmRow& row = rows[kStepRows[step]];
        // The owner goes only to rows marked as owned; the others are created with null.
        m_steps[step] = row.create(row.owned ? owner : nullptr);
    }
}

CColorPipeline::~CColorPipeline()
{
    for (int step = kStepCount - 1; step >= 0; --step)
        m_steps[step].reset();
}

bool CColorPipeline::CreateResults(IResults** results)
{
    if (!results)
        return false;
    *results = nullptr;
    // The caller's pointer is already null here, so a refused call does not leave it pointing at
    // an earlier object.
    if (!Owner())
        return false;
    *results = new CColorPipelineResults();
    return true;
}

bool CColorPipeline::DestroyResults(IResults* results)
{
    // The set frees its own bitmaps.
    delete results;
    return true;
}

bool CColorPipeline::Run(EStep step, const IImageBitmap* in, IImageBitmap* out, const IParams* params,
                         IResults* results)
{
    // Owner() is used unchecked below because Execute, through which all calls of Run pass, has
    // already refused a null owner.
    IAlgorithm* algorithm = m_steps[step].get();
    return algorithm && Owner()->ExecuteAlgorithm(algorithm, in, out, params, results);
}

void CColorPipeline::RunStatistics(const IImageBitmap* in, bool mono, CColorPipelineParams& params,
                                   CColorPipelineResults& results)
{
    // Auto exposure needs the averages for mono and colour alike, white balance only for colour. A
    // mono frame with white balance on and auto exposure off skips this pass.
    const bool averages = params.IsAutoExposureOn() || (params.IsWhiteBalanceOn() && !mono);
    if (averages) {
        Run(kAverage, in, nullptr, params.GetAverageParams(), results.GetAverageResults());
        if (mono)
            results.FetchGrayAverage();
        else
            results.FetchColourAverages();
    }
    if (params.IsAutoExposureOn()) {
        if (mono) {
            params.SetAutoExposureGrayAverage(results.GetGrayAverage());
        } else {
            params.SetAutoExposureRedAverage(results.GetRedAverage());
            params.SetAutoExposureGreenAverage(results.GetGreenAverage());
            params.SetAutoExposureBlueAverage(results.GetBlueAverage());
        }
        // The stage set must be filled before kAutoExposure runs, as that step gets no image and
        // works from its parameters.
        params.ApplyTargetPixelAverage();
        params.ApplyOldExposure();
        params.ApplyMinExposure();
        params.ApplyMaxExposure();
        params.ApplyExposureThreshold();
        params.ApplyDefaultGain();
        params.ApplyMaxGainOffset();
        params.ApplyOldGain();
        Run(kAutoExposure, nullptr, nullptr, params.GetAutoExposureParams(), results.GetAutoExposureResults());
        results.FetchExposureProposal();
    }
}

const IImageBitmap* CColorPipeline::RunGamma(const IImageBitmap* in, IImageBitmap* out, bool mono, bool balanced,
                                             CColorPipelineParams& params, CColorPipelineResults& results)
{
    // White balance gains replace the gains written to the set, they are not multiplied with them.
    // The gamma exponents come from the set in both cases.
    const double gains[3] = {balanced ? results.GetRedGain() : params.GetGain(0),
                             balanced ? results.GetGreenGain() : params.GetGain(1),
                             balanced ? results.GetBlueGain() : params.GetGain(2)};
    params.SetGammaRedGain(gains[0]);
    params.SetGammaGreenGain(gains[1]);
    params.SetGammaBlueGain(gains[2]);
    params.ApplyRedGamma();
    params.ApplyGreenGamma();
    params.ApplyBlueGamma();
    // Only gains and exponents of exactly 1.0 let the stage be skipped. Handing back in tells
    // Execute that nothing was written, which its copy for untouched colour frames depends on.
    bool identity = true;
    for (int c = 0; c < 3; ++c)
        identity = identity && gains[c] == 1.0 && params.GetGamma(c) == 1.0;
    if (identity)
        return in;
    // The intermediate bitmap is needed when a later stage reads this picture and writes another:
    // demosaic on a colour frame, or sharpening. A mono frame ignores the demosaic switch here.
    IImageBitmap* target = (params.IsDemosaicOn() && !mono) || params.IsSharpenOn() ? results.GetFirstBitmap() : out;
    Run(kGamma, in, target, params.GetGammaParams(), nullptr);
    return target;
}

IImageBitmap* CColorPipeline::RunDemosaic(const IImageBitmap*& current, IImageBitmap* out, CColorPipelineParams& params,
                                          CColorPipelineResults& results)
{
    const bool on = params.IsDemosaicOn();
    // Demosaic never writes the first bitmap, since that one may hold its own input from gamma.
    IImageBitmap* target = on && params.IsSharpenOn() ? results.GetSecondBitmap() : out;
    // Leaving early keeps current as it was, so the caller still follows the input or the gamma
    // picture.
    if (!on)
        return target;
    const std::string& name = params.GetDemosaicName();
    int chosen = -1;
    for (int i = 0; i < 5 && chosen < 0; ++i)
        if (name == kDemosaicNames[i])
            chosen = i;
    if (chosen >= 0)
        Run(static_cast<EStep>(kBilinear + chosen), current, target, params.GetDemosaicParams(), nullptr);
    else
        // No demosaic by that name: the target must still show this frame.
        Run(kCopy, current, target, nullptr, nullptr);
    current = target;
    return target;
}

void CColorPipeline::RunCorrection(IImageBitmap* target, CColorPipelineParams& params)
{
    if (!params.IsCorrectionOn() || !target || target->GetRawDataSize() == 0)
        return;
    // A name that matches neither branch leaves the picture uncorrected.
    const std::string& name = params.GetCorrectionName();
    if (name == "Matrix3x3RGB") {
        // The feature name and the index pair must agree: row 1, column 2 pushes m_matrix[5] as
        // "Matrix12".
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                params.ApplyMatrixElement("Matrix" + std::to_string(row) + std::to_string(column), row, column);
        Run(kMatrix, target, target, params.GetMatrixParams(), nullptr);
    } else if (name == "ColorGimp") {
        for (int r = 0; r < CKQFColorGimpParams::kEntries; ++r) {
            const std::string range = CKQFColorGimpParams::kEntryNames[r];
            params.ApplyHue("Hue" + range, r);
            params.ApplySaturation("Saturation" + range, r);
            params.ApplyLightness("Lightness" + range, r);
        }
        params.ApplyOverlay();
        Run(kColorGimp, target, target, params.GetColorGimpParams(), nullptr);
    }
}

bool CColorPipeline::Execute(const IImageBitmap* in, IImageBitmap* out, const IParams* params, IResults* results)
{
    // The sets are changed as the stages are fed: the pipeline owns its sets'
    // stage values the way every algorithm owns its set's caches.
    auto* set = dynamic_cast<CColorPipelineParams*>(const_cast<IParams*>(params));
    auto* res = dynamic_cast<CColorPipelineResults*>(results);
    // Sets of another class have become null in the casts and are refused here, before a stage
    // runs or the output is touched.
    if (!Owner() || !in || !out || !set || !res || in->GetRawDataSize() == 0)
        return false;
    uint32_t pixelType = 0;
    in->GetPixelType(pixelType);
    const bool mono = IsPipelineMonochrome(pixelType);

    RunStatistics(in, mono, *set, *res);
    // This matches the white balance condition in RunStatistics, so the averages step has been run
    // by the time its values are read below.
    const bool balanced = set->IsWhiteBalanceOn() && !mono;
    if (balanced) {
        set->SetWhiteBalanceRedAverage(res->GetRedAverage());
        set->SetWhiteBalanceGreenAverage(res->GetGreenAverage());
        set->SetWhiteBalanceBlueAverage(res->GetBlueAverage());
        Run(kWhiteBalance, nullptr, nullptr, set->GetWhiteBalanceParams(), res->GetWhiteBalanceResults());
        res->FetchWhiteBalanceGains();
    }
    const IImageBitmap* current = RunGamma(in, out, mono, balanced, *set, *res);

    if (mono) {
        IImageBitmap* target = set->IsSharpenOn() ? res->GetSecondBitmap() : out;
        Run(kCopy, current, target, nullptr, nullptr);
        current = target;
    } else {
        IImageBitmap* target = RunDemosaic(current, out, *set, *res);
        // Nothing else would write the output: it gets this frame, not the last one.
        if (!set->IsDemosaicOn() && current == in && !set->IsSharpenOn())
            Run(kCopy, in, out, nullptr, nullptr);
        // With demosaic and sharpening both on, this changes the second bitmap in place before
        // sharpening reads it.
        RunCorrection(target, *set);
    }
    if (set->IsSharpenOn())
        Run(kSharpen, current, out, set->GetSharpenParams(), nullptr);
    // True means that the arguments were accepted; the outcome of single steps is not part of it.
    return true;
}

} // namespace ovra
