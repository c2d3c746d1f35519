// An image buffer as the caller sees it. Received images (IImageInfo) and the
// bitmaps that image-processing algorithms read and write both implement it,
// so a received image can be an algorithm's input directly.
#ifndef OVRA_IIMAGEBITMAP_H
#define OVRA_IIMAGEBITMAP_H

#include <cstdint>

#include "ovra_pixel_formats.h"

namespace ovra {

class IImageBitmap
{
public:
    virtual ~IImageBitmap() = default;

    // Address of the first byte of a line.
    virtual const uint8_t* GetRawData(uint32_t line) const = 0;
    virtual uint8_t* GetRawData(uint32_t line) = 0;
    // Size of the image data in bytes.
    virtual uint32_t GetRawDataSize() const = 0;
    // Bytes per line, line padding included.
    virtual uint32_t GetLineSize() const = 0;
    virtual bool GetSize(uint32_t& x, uint32_t& y) const = 0;
    virtual uint32_t GetSizeX() const = 0;
    virtual uint32_t GetSizeY() const = 0;
    // Padding x: bytes at the end of each line; padding y: bytes after the last line.
    virtual bool GetPadding(uint32_t& x, uint32_t& y) const = 0;
    virtual uint32_t GetPaddingX() const = 0;
    virtual uint32_t GetPaddingY() const = 0;
    // GigE Vision pixel-format code; bits 16 to 23 are the bits per pixel.
    virtual bool GetPixelType(uint32_t& pixelType) const = 0;
    virtual bool Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY) = 0;
    virtual void Reset() = 0;
};

// Bits per pixel of a GigE Vision pixel-format code.
inline uint32_t BitsPerPixel(uint32_t pixelType)
{
    return ovra_PixelFormat_BitsPerPixel(pixelType);
}

} // namespace ovra

#endif
