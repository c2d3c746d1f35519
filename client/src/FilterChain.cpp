#include "FilterChain.h"

namespace ovra {

const Bitmap* CFilterChain::Run(IImageFilter& filter, const Bitmap& input)
{
    filter.DoFilter(input);
    return filter.GetResultImage();
}

void CFilterChain::DoFilterImage(const Bitmap& input)
{
    // The stages run on the chain's own view of the input, so a pass-through
    // result stays valid when the caller handed in a temporary wrapper.
    m_lastInput.SetHandle(input.GetHandle());
    const Bitmap* image = Run(m_flipRotateFilter, m_lastInput);
    Run(m_whiteBalanceFilter, *image); // measures only: the image goes on unchanged
    if (m_whiteBalanceFilter.IsAutoWhiteBalanceEnabled()) {
        double red = 1.0, green = 1.0, blue = 1.0;
        m_whiteBalanceFilter.GetGainRGB(red, green, blue);
        if (m_gainsHandler)
            m_gainsHandler(red, green, blue);
        m_gammaFilter.SetGainParametersRGB(red, green, blue);
    }
    image = Run(m_gammaFilter, *image);
    if (!IsMonoPixelType(m_pixelType)) {
        image = Run(m_demosaicFilter, *image);
        image = Run(m_matrixFilter, *image);
        image = Run(m_gimpFilter, *image);
    }
    image = Run(m_sharpenFilter, *image);
    m_lastOutput = Run(m_lutFilter, *image);
}

const Bitmap* CFilterChain::GetFilteredImage() const
{
    if (m_lastOutput && m_lastOutput->GetHandle())
        return m_lastOutput;
    return m_lutFilter.GetResultImage();
}

} // namespace ovra
