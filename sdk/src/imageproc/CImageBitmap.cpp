#include "CImageBitmap.h"

#include "ImageSafety.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace ovra {

uint64_t CImageBitmap::LineOffset(uint32_t line) const
{
    const uint64_t bitsPerLine = static_cast<uint64_t>(BitsPerPixel(m_pixelType)) * m_sizeX + 8ULL * m_paddingX;
    return (static_cast<uint64_t>(line) * bitsPerLine) >> 3;
}

const uint8_t* CImageBitmap::GetRawData(uint32_t line) const
{
    // Integer arithmetic on the address: an empty bitmap has no buffer to offset.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(m_data.get()) + LineOffset(line));
}

uint8_t* CImageBitmap::GetRawData(uint32_t line)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(m_data.get()) + LineOffset(line));
}

bool CImageBitmap::GetSize(uint32_t& x, uint32_t& y) const
{
    x = m_sizeX;
    y = m_sizeY;
    return true;
}

bool CImageBitmap::GetPadding(uint32_t& x, uint32_t& y) const
{
    x = m_paddingX;
    y = m_paddingY;
    return true;
}

bool CImageBitmap::GetPixelType(uint32_t& pixelType) const
{
    pixelType = m_pixelType;
    return true;
}

bool CImageBitmap::Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY)
{
    return Reshape(pixelType, sizeX, sizeY, paddingX, paddingY, EFill::Zeros);
}

bool CImageBitmap::ResizeForOverwrite(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX,
                                      uint32_t paddingY)
{
    return Reshape(pixelType, sizeX, sizeY, paddingX, paddingY, EFill::PaddingOnly);
}

bool CImageBitmap::Reserve(uint64_t rawSize)
{
    if (rawSize > m_capacity) {
        m_data.reset();
        m_capacity = 0;
        // Not value-initialised: the caller fills what it needs.
        m_data.reset(new (std::nothrow) uint8_t[rawSize]);
        if (!m_data)
            return false;
        m_capacity = rawSize;
    }
    // Bytes beyond the raw size belong to no line: the address sanitizer
    // treats them as outside the buffer.
    ASAN_UNPOISON_MEMORY_REGION(m_data.get(), rawSize);
    ASAN_POISON_MEMORY_REGION(m_data.get() + rawSize, m_capacity - rawSize);
    return true;
}

bool CImageBitmap::Reshape(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY,
                           EFill fill)
{
    const SBitmapGeometry geometry{pixelType, sizeX, sizeY, paddingX, paddingY};
    uint64_t rawSize = 0;
    uint64_t lineSize = 0;
    // Sizes that wrap in 32 bits would describe a buffer smaller than the
    // lines that are later written into it.
    if (!GeometrySizes(geometry, rawSize, lineSize)) {
        Reset();
        return false;
    }
    if (rawSize != m_rawSize) {
        if (rawSize == 0) {
            Reset();
        } else {
            if (!Reserve(rawSize)) {
                Reset();
                return false;
            }
            // Padding sits between the lines and after them, and a packed
            // image may end inside a byte: the writer fills pixel bits only.
            const bool bitsBesidePixels = paddingX != 0 || paddingY != 0 ||
                                          static_cast<uint64_t>(BitsPerPixel(pixelType)) * sizeX * sizeY % 8 != 0;
            if (fill == EFill::Zeros || bitsBesidePixels)
                std::memset(m_data.get(), 0, rawSize);
        }
        m_rawSize = static_cast<uint32_t>(rawSize);
    }
    m_pixelType = pixelType;
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    m_paddingX = paddingX;
    m_paddingY = paddingY;
    m_lineSize = static_cast<uint32_t>(lineSize);
    return true;
}

void CImageBitmap::Reset()
{
    if (m_data)
        ASAN_UNPOISON_MEMORY_REGION(m_data.get(), m_capacity);
    m_data.reset();
    m_capacity = 0;
    m_rawSize = 0;
    m_sizeX = 0;
    m_sizeY = 0;
    m_lineSize = 0;
    m_paddingX = 0;
    m_paddingY = 0;
    m_pixelType = 0;
}

} // namespace ovra
