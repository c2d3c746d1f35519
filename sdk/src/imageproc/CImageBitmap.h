// The library's own bitmap: an owned pixel buffer sized from a pixel format,
// a width, a height, a line padding and a trailing padding.
#ifndef OVRA_IMAGEPROC_CIMAGEBITMAP_H
#define OVRA_IMAGEPROC_CIMAGEBITMAP_H

#include "IImageBitmap.h"

#include <cstdint>
#include <memory>

namespace ovra {

class CImageBitmap : public IImageBitmap
{
public:
    CImageBitmap() = default;
    CImageBitmap(const CImageBitmap&) = delete;
    CImageBitmap& operator=(const CImageBitmap&) = delete;
    ~CImageBitmap() override = default;

    // Start of a line: data + floor(line * (bpp * sizeX + 8 * paddingX) / 8).
    // The line is not checked against the height; on an empty bitmap the
    // address is derived from null, so callers look at GetRawDataSize first.
    const uint8_t* GetRawData(uint32_t line) const override;
    uint8_t* GetRawData(uint32_t line) override;
    uint32_t GetRawDataSize() const override { return m_rawSize; }
    uint32_t GetLineSize() const override { return m_lineSize; }
    bool GetSize(uint32_t& x, uint32_t& y) const override;
    uint32_t GetSizeX() const override { return m_sizeX; }
    uint32_t GetSizeY() const override { return m_sizeY; }
    bool GetPadding(uint32_t& x, uint32_t& y) const override;
    uint32_t GetPaddingX() const override { return m_paddingX; }
    uint32_t GetPaddingY() const override { return m_paddingY; }
    bool GetPixelType(uint32_t& pixelType) const override;
    // Zero-fills the buffer only when the raw size changes; otherwise the
    // bytes stay. The buffer is reallocated only when it grows beyond what
    // the bitmap already holds. A geometry whose size does not fit 32 bits,
    // or a buffer that cannot be allocated, leaves the bitmap empty and
    // gives false.
    bool Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY) override;
    // Resize for a writer that then writes every pixel byte of every line:
    // a changed raw size leaves the pixel bytes as they come (not cleared);
    // line padding, trailing padding and the unused bits of a last byte are
    // still cleared, as with Resize.
    bool ResizeForOverwrite(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY);
    void Reset() override;

private:
    enum class EFill { Zeros, PaddingOnly };

    uint64_t LineOffset(uint32_t line) const;
    bool Reshape(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY, EFill fill);
    // A buffer of at least rawSize bytes, kept when it is large enough.
    bool Reserve(uint64_t rawSize);

    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_capacity = 0;
    uint32_t m_rawSize = 0;
    uint32_t m_sizeX = 0;
    uint32_t m_sizeY = 0;
    uint32_t m_lineSize = 0;
    uint32_t m_paddingX = 0;
    uint32_t m_paddingY = 0;
    uint32_t m_pixelType = 0;
};

} // namespace ovra

#endif
