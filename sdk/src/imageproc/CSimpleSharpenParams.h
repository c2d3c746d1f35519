// Parameter set of the sharpen algorithm: the strength of the edge term
// (0.2 by default; 0 leaves the image unchanged) and the frame handling
// (1 black, 2 cropped away, anything else copied; 4 by default).
#ifndef OVRA_IMAGEPROC_CSIMPLESHARPENPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLESHARPENPARAMS_H

#include "CParams.h"

#include <cstdint>

namespace ovra {

class CSimpleSharpenParams : public virtual CParams
{
public:
    static constexpr double kDefaultSharpenFactor = 0.2;
    static constexpr int32_t kDefaultBorderType = 4;

    CSimpleSharpenParams();
    ~CSimpleSharpenParams() override;

    double GetSharpenFactor() const { return m_sharpenFactor; }
    void SetSharpenFactor(double factor) { m_sharpenFactor = factor; }
    int32_t GetBorderType() const { return m_borderType; }
    void SetBorderType(int32_t type) { m_borderType = type; }

private:
    double m_sharpenFactor = kDefaultSharpenFactor;
    int32_t m_borderType = kDefaultBorderType;
};

} // namespace ovra

#endif
