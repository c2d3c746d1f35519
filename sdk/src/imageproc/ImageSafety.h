// Checks every algorithm makes before it reads or writes a bitmap.
//
// Bitmaps reach the algorithms from callers and from cameras: a received
// image carries the geometry its camera announced and refuses Resize, and
// any bitmap may be passed as input and output at once. An algorithm
// therefore
//   - checks its input with InputFits before it reads a line,
//   - sizes its output with PrepareOutput, which verifies that the resize
//     really happened, before it writes a byte,
//   - works from a CStableInput when it changes the geometry or reads
//     neighbours and the input may be its output.
#ifndef OVRA_IMAGEPROC_IMAGESAFETY_H
#define OVRA_IMAGEPROC_IMAGESAFETY_H

#include "IImageBitmap.h"
#include "CImageBitmap.h"

#include <cstdint>

namespace ovra {

struct SBitmapGeometry
{
    uint32_t pixelType = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t paddingX = 0;
    uint32_t paddingY = 0;
};

// Raw size (paddingY + sizeY * paddingX + ceil(sizeY * sizeX * bpp / 8)) and
// line size (ceil((sizeX * bpp + 8 * paddingX) / 8)) in 64 bits; false when
// either does not fit 32 bits.
bool GeometrySizes(const SBitmapGeometry& geometry, uint64_t& rawSize, uint64_t& lineSize);
// Bytes of pixel data in one line, padding excluded, rounded up.
uint64_t LinePixelBytes(uint32_t pixelType, uint32_t sizeX);
SBitmapGeometry GeometryOf(const IImageBitmap& bitmap);

// The bitmap holds at least one pixel of a format with a size, its buffer
// holds what its geometry needs, and its own line addressing stays inside
// that buffer. False for null and for an empty image.
bool InputFits(const IImageBitmap* input);

// What the writer of an output does with its bytes after PrepareOutput.
enum class EOutputBytes {
    Partly,    // leaves some unwritten: a new buffer must come zero-filled
    EveryPixel // writes every pixel byte of every line: a new buffer need not be cleared
};

// Resizes the output and checks that it took exactly this geometry with a
// buffer large enough. False (and nothing must be written) for null, for a
// bitmap that refuses or fails the resize, and for sizes beyond 32 bits.
bool PrepareOutput(IImageBitmap* output, const SBitmapGeometry& geometry, EOutputBytes written = EOutputBytes::Partly);

// The input to read from while writing the output: the input itself, or a
// private copy of it when input and output are the same object (a resize of
// the output would otherwise free or move the pixels still to be read).
class CStableInput
{
public:
    CStableInput(const IImageBitmap* input, const IImageBitmap* output);
    CStableInput(const CStableInput&) = delete;
    CStableInput& operator=(const CStableInput&) = delete;

    // Null when the private copy could not be made (the input does not fit
    // its geometry, or no memory).
    const IImageBitmap* Get() const { return m_input; }

private:
    CImageBitmap m_copy;
    const IImageBitmap* m_input = nullptr;
};

} // namespace ovra

#endif
