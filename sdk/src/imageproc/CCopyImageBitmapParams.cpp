/*
 * Binds the crop fields to registers, then loads the set's description.
 */
#include "CCopyImageBitmapParams.h"

namespace ovra {

CCopyImageBitmapParams::CCopyImageBitmapParams()
{
    // Only list position tells these fields apart, so keep the order.
    Registers().AddInt32s(1, {&m_offsetX, &m_offsetY, &m_width, &m_height, &m_paddingX, &m_paddingY, &m_cropMode});
    LoadNodeMap("CCopyImageBitmapParams");
}

CCopyImageBitmapParams::~CCopyImageBitmapParams() = default;

} // namespace ovra
