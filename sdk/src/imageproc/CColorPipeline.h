// The colour pipeline: averages, auto exposure, white balance, gamma and
// gains, demosaic (colour) or copy (monochrome), colour correction by
// matrix or by hue/saturation/lightness ranges, and sharpening, each a
// private instance of a registered algorithm run through the owner API's
// ExecuteAlgorithm. Values reach the stages only through their sets, by
// feature name. A stage whose algorithm is not available is skipped.
//
// Where the routing would leave a stale or untouched picture, the image
// is copied instead: an unknown demosaic name copies the current image
// into the demosaic target, and a colour image that no step writes (no
// demosaic, no gamma, no sharpening) is copied into the output.
#ifndef OVRA_IMAGEPROC_CCOLORPIPELINE_H
#define OVRA_IMAGEPROC_CCOLORPIPELINE_H

#include "CAlgorithm.h"
#include "CColorPipelineParams.h"
#include "CColorPipelineResults.h"

#include <memory>

namespace ovra {

class CColorPipeline : public TAlgorithmWithSets<CColorPipelineParams>
{
public:
    // The owner makes the intermediate bitmaps and runs every step: without
    // one, Execute and CreateResults fail.
    explicit CColorPipeline(IImageProcAPI* owner);
    ~CColorPipeline() override;

    bool CreateResults(IResults** results) override;
    bool DestroyResults(IResults* results) override;

    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

    enum EStep {
        kAverage,
        kWhiteBalance,
        kGamma,
        kBilinear,
        kHQLinear,
        kOpenCV,
        kPixelGroup,
        kColorized,
        kMatrix,
        kColorGimp,
        kSharpen,
        kAutoExposure,
        kCopy,
        kStepCount
    };
    // Null when the algorithm is not available in this build.
    IAlgorithm* Step(EStep step) const { return m_steps[step].get(); }

private:
    bool Run(EStep step, const IImageBitmap* in, IImageBitmap* out, const IParams* params, IResults* results);
    void RunStatistics(const IImageBitmap* in, bool mono, CColorPipelineParams& params, CColorPipelineResults& results);
    const IImageBitmap* RunGamma(const IImageBitmap* in, IImageBitmap* out, bool mono, bool balanced,
                                 CColorPipelineParams& params, CColorPipelineResults& results);
    IImageBitmap* RunDemosaic(const IImageBitmap*& current, IImageBitmap* out, CColorPipelineParams& params,
                              CColorPipelineResults& results);
    void RunCorrection(IImageBitmap* target, CColorPipelineParams& params);

    std::unique_ptr<IAlgorithm> m_steps[kStepCount];
};

} // namespace ovra

#endif
