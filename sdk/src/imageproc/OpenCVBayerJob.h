// One Bayer-to-RGB conversion by OpenCV, as the library hands it to the code
// that links OpenCV: raw lines at fixed distances, no OpenCV type. The
// shared library loads that code (libOpticoreOpenCV.so, beside it) on the
// first conversion, so that a program that never converts does not load
// OpenCV and the dozen libraries OpenCV pulls in; a program linked with the
// static parts links it directly (OpenCVBridge.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct SOpenCVBayerJob
{
    const uint8_t* input; // first sample of the region to convert
    size_t inputStep;     // bytes from one input line to the next
    uint8_t* output;      // first pixel of the output, three samples each
    size_t outputStep;
    int rows;
    int columns;
    int bits; // 8 or 16 per sample
    int code; // OpenCV's conversion code
};

// 0 when converted; -1 when OpenCV refused or ran out of memory.
int ovra_opencv_bayer_to_rgb(const SOpenCVBayerJob* job);
}

namespace ovra {

// The conversion through whichever code is there; false when it failed or
// OpenCV cannot be had (its module missing).
bool OpenCVBayerToRGB(const SOpenCVBayerJob& job);

} // namespace ovra
