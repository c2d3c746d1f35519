// Image files written by the library itself: BMP, TIFF and PNG are laid out
// here (with zlib for PNG's deflate stream), JPEG goes through libjpeg. The
// library thus loads no image-codec framework and its dependency chains.
//
// A failed write leaves no file behind: the file is removed again unless
// every byte reached it.
#ifndef OVRA_IMAGEPROC_IMAGEFILE_H
#define OVRA_IMAGEPROC_IMAGEFILE_H

#include "IImageBitmap.h"

#include <cstdint>
#include <string>

namespace ovra {

// A picture as the writers take it: `height` rows of `width` pixels, row y at
// source->GetRawData(y), each pixel `channels` interleaved samples of
// `sampleBytes` bytes (16-bit samples in host byte order). Only the pixel
// bytes of a row are read, never the line padding behind them.
struct SImageRows
{
    const IImageBitmap* source = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;    // 1 grey, 3 colour, 4 colour and alpha
    uint32_t sampleBytes = 0; // 1 or 2
    bool blueFirst = false;   // colour samples stored blue, green, red
};

enum class EImageFileFormat {
    Bmp,  // 8-bit samples; grey as a palette image, alpha kept
    Jpeg, // 8-bit samples; alpha dropped; quality 95
    Png,  // 8- or 16-bit samples
    Tiff, // 8- or 16-bit samples, uncompressed
};

// False, and no file, when the format cannot hold the picture (16-bit
// samples for BMP or JPEG, sizes beyond the format's limits) or the file
// cannot be written completely.
bool WriteImageFile(const SImageRows& rows, EImageFileFormat format, const std::string& path);

} // namespace ovra

#endif
