#include "CImageFlipRotateParams.h"

namespace ovra {

namespace {
enum : uint32_t { kFlipType = 1, kRotateValue = 2 };
}

CImageFlipRotateParams::CImageFlipRotateParams()
{
    m_registers.AddString(kFlipType, m_flipType, kFlipTypeMaxLength);
    m_registers.AddInt32(kRotateValue, m_rotateValue);
    LoadNodeMap("CImageFlipRotateParams");
    m_flipType = "NoFlip";
    m_rotateValue = 0;
}

CImageFlipRotateParams::~CImageFlipRotateParams() = default;

void CImageFlipRotateParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CImageFlipRotateParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
