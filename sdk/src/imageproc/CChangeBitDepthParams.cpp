#include "CChangeBitDepthParams.h"

namespace ovra {

namespace {
enum : uint32_t { kBitDepth = 1 };
}

CChangeBitDepthParams::CChangeBitDepthParams()
{
    Registers().AddInt32(kBitDepth, m_bitDepth);
    LoadNodeMap("CChangeBitDepthParams");
}

CChangeBitDepthParams::~CChangeBitDepthParams() = default;

} // namespace ovra
