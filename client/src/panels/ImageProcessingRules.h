// The image-processing panel's rules that need no widget: which pixel format
// the filter chain really sees, its bit depth and LUT size, and the pieces
// of the main window's status text.
#pragma once

#include <QString>

#include <cstdint>

#include "ovra_pixel_formats.h"

namespace ovra {

// Formats above 8 bits reach the chain as 16-bit images: mono formats become
// Mono8 or Mono16, 10- and 12-bit Bayer formats the 16-bit Bayer format of
// the same colour order. Every other code stays.
uint32_t StandardPixelFormat(uint32_t pixelType);

// 8, 10 or 12 for the formats of those depths, 16 for anything else.
uint32_t PanelBitDepth(uint32_t pixelType);

// Entries of the library LUT: 0 without a format, else 2^bit depth.
uint32_t LutSizeOf(uint32_t pixelType);

// The bits byte (bits 16 to 23): 8 only for the 8-bit mono and Bayer formats.
inline uint32_t PixelBitsByte(uint32_t pixelType)
{
    return ovra_PixelFormat_BitsPerPixel(pixelType);
}

// A sample value measured on an image of format `shown` (a 12-bit camera's
// image widened to 16 bits for display) on the scale of the camera's own
// depth `cameraDepth` (0 to 4095 for 12 bits); unchanged when the image is
// not wider than that depth or either depth is unknown.
double AtCameraDepth(double value, uint32_t shown, uint32_t cameraDepth);

// "%.2f MBps" from 100000 bytes per second on, else "%.2f KBps".
QString DataRateText(double framesPerSecond, uint32_t payloadSize);

struct SStatusValues
{
    bool hasImage = false;
    uint32_t width = 0;
    uint32_t height = 0;
    double snapSpeed = 0;
    double displaySpeed = 0;
    int cursorX = 0;
    int cursorY = 0;
    bool cursorOnImage = true; // else position and value show "-"
    uint32_t pixelValue = 0;   // 0xAARRGGBB
    QString dataRateText;
    bool recording = false;
};
QString ComposeStatusText(const SStatusValues& values);
// The mark that ends the status text while recording (rich text).
QString RecordingStatusMark();
// What stands between two fields of the status text.
QString StatusFieldSeparator();

} // namespace ovra
