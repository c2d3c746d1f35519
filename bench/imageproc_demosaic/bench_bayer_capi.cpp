// The Bayer paths as an application calls them, through the shared
// library's C interface (ovra_IImageProcAPI_ExecuteAlgorithm on bitmaps
// made by ovra_IImageProcAPI_CreateBitmap), each beside the OpenCV call
// that does the same work on the same bytes, on one CPU:
//   - the bilinear demosaic BayerRG8 -> BGRA8 beside cv::cvtColor to BGRA;
//   - the histogram of BayerRG8 by colour (each sample into its site's
//     colour) beside cv::calcHist of the red, green (both sites, the second
//     accumulated into the first's histogram) and blue sites, each site seen
//     as one channel of a two-channel image on every other line, so that
//     OpenCV too counts every byte once into its colour; and beside one
//     cv::calcHist over the whole mosaic, colours mixed (not the same
//     result: the floor of any per-colour count in OpenCV);
//   - SimpleDemosaicOpenCV BayerRG16 -> RGB16 beside the OpenCV call it
//     wraps.
//
// The program runs on one CPU of the set it was started on (the last one),
// OpenCV on one thread. A figure is the least process CPU time of one call
// over the rounds, ours and OpenCV's alternating: every thread of ours
// counts, and a neighbour's load lengthens neither side. The load average
// is printed beside the table.
//
// Usage: bench_bayer_capi [rounds, default 31]
#include "Opticore.h"

#include "LoadAverage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr uint32_t kBayerRG16 = 0x0110002F;
// At most OpenCV's CPU time; for the wrapper of an OpenCV call, the same
// call, that time and the wrapping's share (a resize check and two headers):
// within 2 %, below which two runs of one call differ.
constexpr double kGoal = 1.0;
constexpr double kWrapperGoal = 1.02;
// A row printed for its figure only.
constexpr double kNoGoal = 0.0;

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double CpuSeconds(const std::function<void()>& run)
{
    const double start = ProcessCpuSeconds();
    run();
    return ProcessCpuSeconds() - start;
}

// Narrows this process to the last CPU of its set; that CPU's number, or -1.
int StayOnOneCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return ::sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
    }
    return -1;
}

struct SRow
{
    const char* path;
    const char* reference;
    double goal;
    std::function<bool()> ours;
    std::function<void()> opencv;
};

// Both sides' least CPU time over the rounds and the verdict; false when
// ours failed or missed the goal.
bool Run(const SRow& row, int rounds)
{
    bool ok = row.ours(); // warm-up: sizes the outputs, touches the pages
    row.opencv();
    double ours = 1e30, theirs = 1e30;
    for (int i = 0; i < rounds && ok; ++i) {
        ours = std::min(ours, CpuSeconds([&] { ok = row.ours(); }));
        theirs = std::min(theirs, CpuSeconds(row.opencv));
    }
    if (!ok) {
        std::printf("%-40s failed\n", row.path);
        return false;
    }
    const double ratio = ours / theirs;
    if (row.goal == kNoGoal) {
        std::printf("%-40s %7.2f ms  %-44s %7.2f ms  %5.2fx  (a floor, not the same result: no verdict)\n", row.path,
                    ours * 1e3, row.reference, theirs * 1e3, ratio);
        std::fflush(stdout);
        return true;
    }
    const bool met = ratio <= row.goal;
    std::printf("%-40s %7.2f ms  %-44s %7.2f ms  %5.2fx  <= %.2fx  %s\n", row.path, ours * 1e3, row.reference,
                theirs * 1e3, ratio, row.goal, met ? "goal met" : "goal missed");
    std::fflush(stdout);
    return met;
}

// A bitmap of the library, filled with random bytes.
void* RandomBitmap(void* api, uint32_t pixelType)
{
    void* bitmap = nullptr;
    ovra_IImageProcAPI_CreateBitmap(api, &bitmap);
    if (bitmap == nullptr || !ovra_IImageBitmap_Resize(bitmap, pixelType, kWidth, kHeight, 0, 0))
        return nullptr;
    std::mt19937 random(7);
    uint8_t* data = ovra_IImageBitmap_GetRawData(bitmap, 0);
    const uint32_t size = ovra_IImageBitmap_GetRawDataSize(bitmap);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(random());
    return bitmap;
}

cv::Mat Wrap(void* bitmap, int cvType)
{
    return cv::Mat(static_cast<int>(kHeight), static_cast<int>(kWidth), cvType, ovra_IImageBitmap_GetRawData(bitmap, 0),
                   ovra_IImageBitmap_GetLineSize(bitmap));
}

// The sites of one line parity of a mosaic as a two-channel image of every
// other line: channel 0 the even columns, channel 1 the odd ones.
cv::Mat Sites(const cv::Mat& mosaic, int parity)
{
    return cv::Mat(mosaic.rows / 2, mosaic.cols / 2, CV_8UC2, const_cast<uint8_t*>(mosaic.ptr(parity)),
                   mosaic.step[0] * 2);
}

// Histograms of R, G and B of a BayerRG mosaic (R G / G B), as OpenCV counts
// them with the least work that gives the same counts: each site's channel,
// the second green site accumulated into the first's histogram.
void OpenCVBayerHistogram(const cv::Mat& evenLines, const cv::Mat& oddLines, cv::Mat (&hist)[3])
{
    const int size[1] = {256};
    const float range[2] = {0, 256};
    const float* ranges[1] = {range};
    const int first[1] = {0};
    const int second[1] = {1};
    cv::calcHist(&evenLines, 1, first, cv::Mat(), hist[0], 1, size, ranges);            // red
    cv::calcHist(&evenLines, 1, second, cv::Mat(), hist[1], 1, size, ranges);           // green beside red
    cv::calcHist(&oddLines, 1, first, cv::Mat(), hist[1], 1, size, ranges, true, true); // green beside blue
    cv::calcHist(&oddLines, 1, second, cv::Mat(), hist[2], 1, size, ranges);            // blue
}

// One histogram of every sample of the mosaic, colours mixed: not the same
// result, but the least any per-colour count can cost OpenCV (one contiguous
// pass), printed as the floor beside the like-for-like row.
void OpenCVMosaicHistogram(const cv::Mat& mosaic, cv::Mat& hist)
{
    const int size[1] = {256};
    const float range[2] = {0, 256};
    const float* ranges[1] = {range};
    const int channel[1] = {0};
    cv::calcHist(&mosaic, 1, channel, cv::Mat(), hist, 1, size, ranges);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("OPTICORE_GENICAM_ROOT_V3_0"))
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    const int cpu = StayOnOneCpu();
    cv::setNumThreads(1);

    ovra_InitImageProcAPI();
    void* api = ovra_GetImageProcAPI();
    void* bilinear = ovra_IImageProcAPI_GetAlgorithmByName(api, "SimpleDemosaicBilinear");
    void* viaOpenCV = ovra_IImageProcAPI_GetAlgorithmByName(api, "SimpleDemosaicOpenCV");
    void* histogram = ovra_IImageProcAPI_GetAlgorithmByName(api, "SimpleHistogram");
    void* bayer8 = RandomBitmap(api, kBayerRG8);
    void* bayer16 = RandomBitmap(api, kBayerRG16);
    void* out = nullptr;
    ovra_IImageProcAPI_CreateBitmap(api, &out);
    void* bilinearSet = nullptr;
    void* openCVSet = nullptr;
    void* counts = nullptr;
    if (bilinear == nullptr || viaOpenCV == nullptr || histogram == nullptr || bayer8 == nullptr ||
        bayer16 == nullptr || out == nullptr || !ovra_IAlgorithm_CreateParams(bilinear, &bilinearSet) ||
        !ovra_IAlgorithm_CreateParams(viaOpenCV, &openCVSet) || !ovra_IAlgorithm_CreateResults(histogram, &counts)) {
        std::fprintf(stderr, "bench_bayer_capi: the image-processing API did not set up\n");
        return 1;
    }

    const cv::Mat mosaic8 = Wrap(bayer8, CV_8UC1);
    const cv::Mat mosaic16 = Wrap(bayer16, CV_16UC1);
    const cv::Mat evenLines = Sites(mosaic8, 0);
    const cv::Mat oddLines = Sites(mosaic8, 1);
    cv::Mat cvOut;
    cv::Mat hist[3];
    cv::Mat mixed;
    const std::vector<SRow> rows = {
        {"bilinear demosaic BayerRG8 -> BGRA8", "cv::cvtColor BayerBG2BGRA (OpenCV's name)", kGoal,
         [&] { return ovra_IImageProcAPI_ExecuteAlgorithm(api, bilinear, bayer8, out, bilinearSet, nullptr); },
         [&] { cv::cvtColor(mosaic8, cvOut, cv::COLOR_BayerBG2BGRA); }},
        {"SimpleHistogram BayerRG8 by colour", "cv::calcHist R, G (+= G), B sites", kGoal,
         [&] { return ovra_IImageProcAPI_ExecuteAlgorithm(api, histogram, bayer8, nullptr, nullptr, counts); },
         [&] { OpenCVBayerHistogram(evenLines, oddLines, hist); }},
        {"SimpleHistogram BayerRG8 by colour", "floor: one cv::calcHist, colours mixed", kNoGoal,
         [&] { return ovra_IImageProcAPI_ExecuteAlgorithm(api, histogram, bayer8, nullptr, nullptr, counts); },
         [&] { OpenCVMosaicHistogram(mosaic8, mixed); }},
        {"SimpleDemosaicOpenCV BayerRG16 -> RGB16", "cv::cvtColor BayerBG2RGB 16U (the call inside)", kWrapperGoal,
         [&] { return ovra_IImageProcAPI_ExecuteAlgorithm(api, viaOpenCV, bayer16, out, openCVSet, nullptr); },
         [&] { cv::cvtColor(mosaic16, cvOut, cv::COLOR_BayerBG2RGB); }},
    };

    std::printf("%u x %u through the C interface, on CPU %d alone, OpenCV on one thread; least process CPU time of "
                "one call over %d alternating rounds; load average %s\n",
                kWidth, kHeight, cpu, rounds, ovra::bench::LoadAverage().c_str());
    std::printf("%-40s %10s  %-44s %10s  %6s  %7s\n", "path (ours)", "ours", "reference (OpenCV)", "OpenCV", "ratio",
                "goal");
    int missed = 0;
    for (const SRow& row : rows)
        missed += Run(row, rounds) ? 0 : 1;
    std::printf("%s; load average at the end %s\n",
                missed == 0 ? "every goal met" : (std::to_string(missed) + " goal(s) missed").c_str(),
                ovra::bench::LoadAverage().c_str());

    ovra_IAlgorithm_DestroyResults(histogram, counts);
    ovra_IAlgorithm_DestroyParams(viaOpenCV, openCVSet);
    ovra_IAlgorithm_DestroyParams(bilinear, bilinearSet);
    for (void* bitmap : {bayer8, bayer16, out})
        ovra_IImageProcAPI_DestroyBitmap(api, bitmap);
    ovra_ExitImageProcAPI();
    return 0;
}
