#include "CSimpleAverageParams.h"

namespace ovra {

CSimpleAverageParams::CSimpleAverageParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kPixelDecimation = 1 };
    Registers().AddInt32(kPixelDecimation, m_pixelDecimation);
    LoadNodeMap("CSimpleAverageParams");
    // The set starts with 8 whatever loading the description did.
    m_pixelDecimation = kDefaultPixelDecimation;
}

CSimpleAverageParams::~CSimpleAverageParams() = default;

} // namespace ovra
