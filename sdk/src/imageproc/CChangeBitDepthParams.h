// Parameter set of the bit-depth change: the target depth (8, 10, 12 or
// 16; anything else copies).
#ifndef OVRA_IMAGEPROC_CCHANGEBITDEPTHPARAMS_H
#define OVRA_IMAGEPROC_CCHANGEBITDEPTHPARAMS_H

#include "CParams.h"

#include <cstdint>

namespace ovra {

class CChangeBitDepthParams : public virtual CParams
{
public:
    CChangeBitDepthParams();
    ~CChangeBitDepthParams() override;

    int32_t GetBitDepth() const { return m_bitDepth; }
    void SetBitDepth(int32_t depth) { m_bitDepth = depth; }

private:
    int32_t m_bitDepth = 0;
};

} // namespace ovra

#endif
