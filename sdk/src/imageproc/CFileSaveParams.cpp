#include "CFileSaveParams.h"

namespace ovra {

CFileSaveParams::CFileSaveParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kFilePath = 1 };
    Registers().AddString(kFilePath, m_filePath, kMaxPathLength);
    LoadNodeMap("CFileSaveParams");
}

CFileSaveParams::~CFileSaveParams() = default;

} // namespace ovra
