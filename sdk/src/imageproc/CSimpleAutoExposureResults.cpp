#include "CSimpleAutoExposureResults.h"

namespace ovra {

namespace {
enum : uint32_t { kNewExposure = 1, kNewGain = 2 };
}

CSimpleAutoExposureResults::CSimpleAutoExposureResults()
{
    m_registers.AddFloat(kNewExposure, m_newExposure);
    m_registers.AddFloat(kNewGain, m_newGain);
    LoadNodeMap("CSimpleAutoExposureResults");
}

CSimpleAutoExposureResults::~CSimpleAutoExposureResults() = default;

void CSimpleAutoExposureResults::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

} // namespace ovra
