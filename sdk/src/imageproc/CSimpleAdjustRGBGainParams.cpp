/*
 * Exposes the three channel gains as float registers, registered before the description is loaded.
 */
#include "CSimpleAdjustRGBGainParams.h"

namespace ovra {

CSimpleAdjustRGBGainParams::CSimpleAdjustRGBGainParams()
{
    Registers().AddFloats(1, {&m_red, &m_green, &m_blue});
    LoadNodeMap("CSimpleAdjustRGBGainParams");
}

CSimpleAdjustRGBGainParams::~CSimpleAdjustRGBGainParams() = default;

} // namespace ovra
