#include "CSimpleSharpenParams.h"

namespace ovra {

namespace {
enum : uint32_t { kSharpenFactor = 1, kBorderType = 2 };
}

CSimpleSharpenParams::CSimpleSharpenParams()
{
    m_registers.AddFloat(kSharpenFactor, m_sharpenFactor);
    m_registers.AddInt32(kBorderType, m_borderType);
    LoadNodeMap("CSimpleSharpenParams");
    // The set starts with its defaults whatever loading the description did.
    m_sharpenFactor = kDefaultSharpenFactor;
    m_borderType = kDefaultBorderType;
}

CSimpleSharpenParams::~CSimpleSharpenParams() = default;

void CSimpleSharpenParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CSimpleSharpenParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
