// The panel's chain of client filters, run over every displayed image in a
// fixed order: flip/rotate, white balance (measures, passes through), gamma,
// then for colour formats demosaic, matrix and colour gimp, then sharpen and
// LUT. No stage copies: each reads the previous stage's bitmap in place, and
// with every filter off the result is the chain's view of the input (the
// same library bitmap), valid while that bitmap lives.
#pragma once

#include <functional>

#include "ImageFilters.h"

namespace ovra {

class CFilterChain
{
public:
    // Called with the auto white balance gains before gamma runs on the
    // same image, so the panel can show them without feeding them back.
    using GainsHandler = std::function<void(double red, double green, double blue)>;

    void DoFilterImage(const Bitmap& input);
    // The last result, or the LUT filter's (empty before a first run) bitmap.
    const Bitmap* GetFilteredImage() const;
    const Bitmap& LastInput() const { return m_lastInput; }
    void SetPixelType(uint32_t pixelType) { m_pixelType = pixelType; }
    uint32_t PixelType() const { return m_pixelType; }
    void SetGainsHandler(GainsHandler handler) { m_gainsHandler = std::move(handler); }

    CFlipRotateFilter m_flipRotateFilter;
    CWhiteBalanceFilter m_whiteBalanceFilter;
    CGammaFilter m_gammaFilter;
    CDemosaicFilter m_demosaicFilter;
    CMatrixFilter m_matrixFilter;
    CGimpFilter m_gimpFilter;
    CSharpenFilter m_sharpenFilter;
    CLUTTable m_lutFilter;

private:
    static const Bitmap* Run(IImageFilter& filter, const Bitmap& input);

    Bitmap m_lastInput;
    const Bitmap* m_lastOutput = nullptr;
    uint32_t m_pixelType = 0;
    GainsHandler m_gainsHandler;
};

} // namespace ovra
