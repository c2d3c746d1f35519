#include "CCopyImageBitmapParams.h"

namespace ovra {

namespace {
enum : uint32_t {
    kOffsetX = 1, kOffsetY = 2, kWidth = 3, kHeight = 4, kPaddingX = 5, kPaddingY = 6, kCropMode = 7
};
}

CCopyImageBitmapParams::CCopyImageBitmapParams()
{
    m_registers.AddInt32(kOffsetX, m_offsetX);
    m_registers.AddInt32(kOffsetY, m_offsetY);
    m_registers.AddInt32(kWidth, m_width);
    m_registers.AddInt32(kHeight, m_height);
    m_registers.AddInt32(kPaddingX, m_paddingX);
    m_registers.AddInt32(kPaddingY, m_paddingY);
    m_registers.AddInt32(kCropMode, m_cropMode);
    LoadNodeMap("CCopyImageBitmapParams");
}

CCopyImageBitmapParams::~CCopyImageBitmapParams() = default;

void CCopyImageBitmapParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CCopyImageBitmapParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
