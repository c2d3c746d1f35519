// Parameter set of the channel average: the pixel decimation (every n-th
// pixel is sampled), 8 by default.
#ifndef OVRA_IMAGEPROC_CSIMPLEAVERAGEPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEAVERAGEPARAMS_H

#include "CParams.h"
#include "RegisterMap.h"

#include <cstdint>

namespace ovra {

class CSimpleAverageParams : public virtual CParams
{
public:
    static constexpr int32_t kDefaultPixelDecimation = 8;

    CSimpleAverageParams();
    ~CSimpleAverageParams() override;

    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    int32_t GetPixelDecimation() const { return m_pixelDecimation; }

private:
    int32_t m_pixelDecimation = kDefaultPixelDecimation;
    CRegisterMap m_registers;
};

} // namespace ovra

#endif
