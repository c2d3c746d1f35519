#include "CFileSaveParams.h"

namespace ovra {

namespace {
enum : uint32_t { kFilePath = 1 };
}

CFileSaveParams::CFileSaveParams()
{
    Registers().AddString(kFilePath, m_filePath, kMaxPathLength);
    LoadNodeMap("CFileSaveParams");
}

CFileSaveParams::~CFileSaveParams() = default;

} // namespace ovra
