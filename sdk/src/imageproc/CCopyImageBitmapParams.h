// Parameter set of the copy: with Width and Height both 0 a plain copy, else
// a crop of the rectangle at (OffsetX, OffsetY).
#ifndef OVRA_IMAGEPROC_CCOPYIMAGEBITMAPPARAMS_H
#define OVRA_IMAGEPROC_CCOPYIMAGEBITMAPPARAMS_H

#include "CParams.h"

#include <cstdint>

namespace ovra {

class CCopyImageBitmapParams : public virtual CParams
{
public:
    // CropMode 2 clips the rectangle to the input; any other mode keeps the
    // requested size and fills what lies outside the input with 0.
    static constexpr int32_t kCropModeClip = 2;

    CCopyImageBitmapParams();
    ~CCopyImageBitmapParams() override;

    int32_t GetOffsetX() const { return m_offsetX; }
    int32_t GetOffsetY() const { return m_offsetY; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetPaddingX() const { return m_paddingX; }
    int32_t GetPaddingY() const { return m_paddingY; }
    int32_t GetCropMode() const { return m_cropMode; }

private:
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_paddingX = 0;
    int32_t m_paddingY = 0;
    int32_t m_cropMode = kCropModeClip;
};

} // namespace ovra

#endif
