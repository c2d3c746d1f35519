// Mirrors an image vertically or horizontally and turns it clockwise by 90,
// 180 or 270 degrees in one pass, moving whole pixels of 1, 2, 3, 4 or 6
// bytes; the Bayer code of the output names the colour of its own first
// pixel. Identity operations and other pixel sizes are copied. With the SSE
// switch on, flips of 1-, 2- and 4-byte pixels and quarter turns of 1- and
// 4-byte pixels move vector blocks; both paths give identical images.
#ifndef OVRA_IMAGEPROC_CIMAGEFLIPROTATE_H
#define OVRA_IMAGEPROC_CIMAGEFLIPROTATE_H

#include "CAlgorithm.h"
#include "CCopyImageBitmap.h"
#include "CImageFlipRotateParams.h"

#include <cstdint>
#include <string>

namespace ovra {

class IImageProcAPI;

// The operation as a set of flags.
namespace FlipRotateFlag {
constexpr uint32_t Rotate90 = 0x1;
constexpr uint32_t Rotate180 = 0x10;
constexpr uint32_t Rotate270 = 0x100;
constexpr uint32_t FlipHorizontal = 0x1000;
constexpr uint32_t FlipVertical = 0x10000;
constexpr uint32_t ExchangeSize = 0x100000;
} // namespace FlipRotateFlag

// Flags of a flip text and a rotation; 0 when there is nothing to do.
uint32_t FlipRotateFlags(const std::string& flipType, int32_t rotateValue);

// The output code of a pixel type after an operation on a width x height
// image: unpacked Bayer codes (8, 10, 12 and 16 bits) get the order seen from
// the moved first pixel; every other code stays.
uint32_t FlipRotatePixelType(uint32_t pixelType, uint32_t flags, uint32_t width, uint32_t height);

class CImageFlipRotate : public TAlgorithmWithSets<CImageFlipRotateParams>
{
public:
    // Pass-throughs run through the owner's ExecuteAlgorithm.
    explicit CImageFlipRotate(IImageProcAPI* owner);
    ~CImageFlipRotate() override;

    // False for a missing or foreign parameter set, a missing bitmap, an
    // input whose buffer does not hold its geometry and an output that
    // cannot take the result; the copy's result when there is nothing to
    // move; true after a move. Input and output may be the same bitmap (the
    // input is then read from a private copy).
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;

private:
    bool PassThrough(const IImageBitmap* input, IImageBitmap* output);

    CCopyImageBitmap m_copier;
};

} // namespace ovra

#endif
