#include "CChangeBitDepthParams.h"

namespace ovra {

CChangeBitDepthParams::CChangeBitDepthParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kBitDepth = 1 };
    Registers().AddInt32(kBitDepth, m_bitDepth);
    LoadNodeMap("CChangeBitDepthParams");
}

CChangeBitDepthParams::~CChangeBitDepthParams() = default;

} // namespace ovra
