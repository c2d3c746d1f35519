#include "CSimpleAverageResults.h"

namespace ovra {

namespace {
enum : uint32_t { kRedAverage = 1, kGreenAverage = 2, kBlueAverage = 3, kGrayAverage = 4 };
}

CSimpleAverageResults::CSimpleAverageResults()
{
    m_registers.AddFloat(kRedAverage, m_red);
    m_registers.AddFloat(kGreenAverage, m_green);
    m_registers.AddFloat(kBlueAverage, m_blue);
    m_registers.AddFloat(kGrayAverage, m_red);
    LoadNodeMap("CSimpleAverageResults");
}

CSimpleAverageResults::~CSimpleAverageResults() = default;

void CSimpleAverageResults::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

} // namespace ovra
