// Parameter set of the channel average: the pixel decimation (every n-th
// pixel is sampled), 8 by default.
#ifndef OVRA_IMAGEPROC_CSIMPLEAVERAGEPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEAVERAGEPARAMS_H

#include "CParams.h"

#include <cstdint>

namespace ovra {

class CSimpleAverageParams : public virtual CParams
{
public:
    static constexpr int32_t kDefaultPixelDecimation = 8;

    CSimpleAverageParams();
    ~CSimpleAverageParams() override;

    int32_t GetPixelDecimation() const { return m_pixelDecimation; }

private:
    int32_t m_pixelDecimation = kDefaultPixelDecimation;
};

} // namespace ovra

#endif
