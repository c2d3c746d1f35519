#include "CChangeBitDepthParams.h"

namespace ovra {

namespace {
enum : uint32_t { kBitDepth = 1 };
}

CChangeBitDepthParams::CChangeBitDepthParams()
{
    m_registers.AddInt32(kBitDepth, m_bitDepth);
    LoadNodeMap("CChangeBitDepthParams");
}

CChangeBitDepthParams::~CChangeBitDepthParams() = default;

void CChangeBitDepthParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CChangeBitDepthParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
