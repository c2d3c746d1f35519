#include "CImageFlipRotateParams.h"

namespace ovra {

CImageFlipRotateParams::CImageFlipRotateParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kFlipType = 1, kRotateValue = 2 };
    Registers().AddString(kFlipType, m_flipType, kFlipTypeMaxLength);
    Registers().AddInt32(kRotateValue, m_rotateValue);
    LoadNodeMap("CImageFlipRotateParams");
    m_flipType = "NoFlip";
    m_rotateValue = 0;
}

CImageFlipRotateParams::~CImageFlipRotateParams() = default;

} // namespace ovra
