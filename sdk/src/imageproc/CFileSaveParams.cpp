#include "CFileSaveParams.h"

namespace ovra {

namespace {
enum : uint32_t { kFilePath = 1 };
}

CFileSaveParams::CFileSaveParams()
{
    m_registers.AddString(kFilePath, m_filePath, kMaxPathLength);
    LoadNodeMap("CFileSaveParams");
}

CFileSaveParams::~CFileSaveParams() = default;

void CFileSaveParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CFileSaveParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
