// OpenCV names a Bayer pattern after the second and third pixel of its second
// line, so its names are shifted against the GigE Vision / GenICam names:
// OpenCV's "BayerBG" is a GenICam BayerRG image. This one table maps a
// GenICam order to OpenCV's conversion codes; nothing else in the library
// spells an OpenCV Bayer code.
#ifndef OVRA_IMAGEPROC_OPENCVBAYERCODES_H
#define OVRA_IMAGEPROC_OPENCVBAYERCODES_H

#include "PixelFormats.h"

namespace ovra {

struct SOpenCVBayerCodes
{
    BayerOrder order;       // GenICam order
    const char* openCVName; // the same pattern in OpenCV's naming
    int toRGB;              // cv::cvtColor codes
    int toBGR;
    int toRGBA;
    int toBGRA;
};

const SOpenCVBayerCodes& OpenCVBayerCodes(BayerOrder order);

} // namespace ovra

#endif
