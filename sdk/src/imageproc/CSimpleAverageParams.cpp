#include "CSimpleAverageParams.h"

namespace ovra {

namespace {
enum : uint32_t { kPixelDecimation = 1 };
}

CSimpleAverageParams::CSimpleAverageParams()
{
    Registers().AddInt32(kPixelDecimation, m_pixelDecimation);
    LoadNodeMap("CSimpleAverageParams");
    // The set starts with 8 whatever loading the description did.
    m_pixelDecimation = kDefaultPixelDecimation;
}

CSimpleAverageParams::~CSimpleAverageParams() = default;

} // namespace ovra
