#include "CSimpleAverageParams.h"

namespace ovra {

namespace {
enum : uint32_t { kPixelDecimation = 1 };
}

CSimpleAverageParams::CSimpleAverageParams()
{
    m_registers.AddInt32(kPixelDecimation, m_pixelDecimation);
    LoadNodeMap("CSimpleAverageParams");
    // The set starts with 8 whatever loading the description did.
    m_pixelDecimation = kDefaultPixelDecimation;
}

CSimpleAverageParams::~CSimpleAverageParams() = default;

void CSimpleAverageParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CSimpleAverageParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
