// The only code of the library that calls OpenCV: built into
// libOpticoreOpenCV.so, which the shared library loads on first use, and
// into the static library that programs linked with the static parts use.
#include "OpenCVBayerJob.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <new>

extern "C" __attribute__((visibility("default"))) int ovra_opencv_bayer_to_rgb(const SOpenCVBayerJob* job)
{
    if (job == nullptr || job->rows <= 0 || job->columns <= 0 || (job->bits != 8 && job->bits != 16))
        return -1;
    const int inType = job->bits == 8 ? CV_8UC1 : CV_16UC1;
    const int outType = job->bits == 8 ? CV_8UC3 : CV_16UC3;
    try {
        const cv::Mat source(job->rows, job->columns, inType, const_cast<uint8_t*>(job->input), job->inputStep);
        cv::Mat target(job->rows, job->columns, outType, job->output, job->outputStep);
        cv::cvtColor(source, target, job->code, 0);
        // A header OpenCV had to replace is copied out.
        if (target.data != job->output) {
            const size_t bytes = static_cast<size_t>(target.cols) * target.elemSize();
            for (int y = 0; y < target.rows; ++y)
                std::memcpy(job->output + job->outputStep * static_cast<size_t>(y), target.ptr(y), bytes);
        }
    } catch (const cv::Exception&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}
