/*
 * Maps a GenICam Bayer order to OpenCV's conversion codes through a constant table of plain
 * numbers, so it builds with or without OpenCV's headers. Where OVRA_HAVE_OPENCV is set,
 * compile-time checks compare each row's four codes with OpenCV's own constants, and a mismatch
 * stops the build.
 */
#include "OpenCVBayerCodes.h"

#if OVRA_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace ovra {

namespace {

// Indexed by BayerOrder (GR, RG, GB, BG).
constexpr SOpenCVBayerCodes kCodes[4] = {
    {BayerOrder::GR, "BayerGB", 49, 47, 142, 140},
    {BayerOrder::RG, "BayerBG", 48, 46, 141, 139},
    {BayerOrder::GB, "BayerGR", 47, 49, 140, 142},
    {BayerOrder::BG, "BayerRG", 46, 48, 139, 141},
};

#if OVRA_HAVE_OPENCV
// The checks cover the four codes but not `order` or `openCVName`, so a row moved or renamed needs
// those two kept right by hand.
static_assert(kCodes[0].toRGB == cv::COLOR_BayerGB2RGB && kCodes[0].toBGR == cv::COLOR_BayerGB2BGR &&
                  kCodes[0].toRGBA == cv::COLOR_BayerGB2RGBA && kCodes[0].toBGRA == cv::COLOR_BayerGB2BGRA,
              "GR");
static_assert(kCodes[1].toRGB == cv::COLOR_BayerBG2RGB && kCodes[1].toBGR == cv::COLOR_BayerBG2BGR &&
                  kCodes[1].toRGBA == cv::COLOR_BayerBG2RGBA && kCodes[1].toBGRA == cv::COLOR_BayerBG2BGRA,
              "RG");
static_assert(kCodes[2].toRGB == cv::COLOR_BayerGR2RGB && kCodes[2].toBGR == cv::COLOR_BayerGR2BGR &&
                  kCodes[2].toRGBA == cv::COLOR_BayerGR2RGBA && kCodes[2].toBGRA == cv::COLOR_BayerGR2BGRA,
              "GB");
static_assert(kCodes[3].toRGB == cv::COLOR_BayerRG2RGB && kCodes[3].toBGR == cv::COLOR_BayerRG2BGR &&
                  kCodes[3].toRGBA == cv::COLOR_BayerRG2RGBA && kCodes[3].toBGRA == cv::COLOR_BayerRG2BGRA,
              "BG");
#endif

} // namespace

const SOpenCVBayerCodes& OpenCVBayerCodes(BayerOrder order)
{
    // The mask keeps the index within 0 to 3: a value of 5 would give row 1.
    return kCodes[static_cast<int>(order) & 3];
}

} // namespace ovra
