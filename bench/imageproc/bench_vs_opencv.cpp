// The image paths that have an OpenCV counterpart doing the same work, each
// timed beside that counterpart in the same run: 2448 x 2048, random pixels,
// the same output picture from both sides. Per row it prints our time, the
// OpenCV time, their ratio, the goal for the ratio and whether it holds.
//
// Two tables, each side on the same number of threads: first one thread
// (OpenCV's own threads set to one, the library's band pool held to the
// calling thread), then N threads, N the processors this process may run on
// (OpenCV on N threads, the band pool's N - 1 workers and the caller).
//
// The machine is shared, so a side's figure is its least time over many
// short rounds that alternate the sides (and which side goes first): in the
// one-thread table the CPU time of the calling thread (which does all the
// work there), in the table on N threads wall time, where the least round
// is the one in which the scheduler left the process alone. The ratio is
// taken round by round, each round timing both sides back to back, so that
// load that comes and goes weighs on both alike: its median is printed with
// the interval that holds the true median with 95 % confidence, and a row
// gives a verdict only where that whole interval lies on one side of its
// goal, else NOISY (a verdict a busier moment could turn round). What the
// scheduler did is printed beside it: the share of the time the process's
// threads were ready to run in which they waited for a processor (per row
// and per table, from /proc/self/task/*/schedstat), the processors the
// process may run on and the load average. A plain copy of a frame, timed
// the same way, shows the floor of the moves (flips, turns), which read and
// write every byte once. Usage: bench_imageproc_vs_opencv [rounds]
#include "CCopyImageBitmap.h"
#include "CDemosaicParams.h"
#include "CImageBitmap.h"
#include "CImageFlipRotate.h"
#include "CImageFlipRotateParams.h"
#include "CImageProcAPI.h"
#include "CKQFDemosaic.h"
#include "CSimpleDemosaicBilinear.h"
#include "CSimpleDemosaicOpenCV.h"
#include "CSimpleMatrixMultRGB.h"
#include "CSimpleMatrixMultRGBParams.h"
#include "CSimpleRGBToGray.h"
#include "OpenCVBayerCodes.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include "LoadAverage.h"
#include "SchedulerShare.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <time.h>

namespace {

using namespace ovra;

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// A colour correction of the usual kind: rows sum to 1, small negatives.
constexpr double kMatrix[3][3] = {{1.25, -0.15, -0.10}, {-0.08, 1.18, -0.10}, {-0.05, -0.30, 1.35}};

void FillRandom(CImageBitmap& bitmap, uint32_t type)
{
    bitmap.Resize(type, kWidth, kHeight, 0, 0);
    std::mt19937 random(7);
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

// The bitmap's pixels as an OpenCV image (no copy).
cv::Mat Wrap(CImageBitmap& bitmap, int cvType)
{
    return cv::Mat(static_cast<int>(bitmap.GetSizeY()), static_cast<int>(bitmap.GetSizeX()), cvType,
                   bitmap.GetRawData(0), bitmap.GetLineSize());
}

// The clock a table reads: the calling thread's CPU time when it does all
// the work, else wall time.
enum class EClock { kThreadCpu, kWall };

double Now(EClock clock)
{
    timespec t{};
    ::clock_gettime(clock == EClock::kThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct SRow
{
    std::string path;
    std::string reference;
    double goal;
    std::function<bool()> ours;
    std::function<void()> opencv; // empty: OpenCV has no call that does the same work
};

// One side of a row: its time in every round, and what the scheduler gave
// the process's threads while that side ran.
struct SSide
{
    std::vector<double> times;
    bench::SSchedulerShare share;

    void Time(EClock clock, const std::function<void()>& run)
    {
        const bench::SSchedulerShare before = bench::SchedulerShare();
        const double start = Now(clock);
        run();
        times.push_back(Now(clock) - start);
        const bench::SSchedulerShare after = bench::SchedulerShare();
        share.ranSeconds += after.ranSeconds - before.ranSeconds;
        share.waitedSeconds += after.waitedSeconds - before.waitedSeconds;
    }

    double Least() const { return *std::min_element(times.begin(), times.end()); }
};

struct STally
{
    int met = 0, missed = 0, noisy = 0, failed = 0;
    bench::SSchedulerShare share;
};

STally g_tally;

// The ratio of the two sides round by round (each round times both back to
// back, so a neighbour's load that comes and goes weighs on both alike):
// its median, and the interval that holds the true median with at least 95 %
// confidence whatever the rounds' distribution (order statistics k and
// n + 1 - k, k the largest with P(Binomial(n, 1/2) < k) <= 2.5 %; fewer than
// six rounds give the whole range).
struct SRatio
{
    double median, low, high;
};

SRatio RoundRatios(const SSide& ours, const SSide& theirs)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.times.size() && i < theirs.times.size(); ++i)
        ratios.push_back(ours.times[i] / theirs.times[i]);
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    double below = 0;                                    // P(Binomial(n, 1/2) < k)
    double term = std::pow(0.5, static_cast<double>(n)); // P(Binomial(n, 1/2) = k)
    size_t k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        ++k;
        term *= static_cast<double>(n - k + 1) / static_cast<double>(k);
    }
    const size_t low = k > 0 ? k - 1 : 0;
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    return {median, ratios[low], ratios[n - 1 - low]};
}

// A verdict only where the whole interval lies on one side of the goal.
const char* Verdict(const SRatio& ratio, double goal)
{
    if (ratio.high <= goal) {
        ++g_tally.met;
        return "goal met";
    }
    if (ratio.low > goal) {
        ++g_tally.missed;
        return "goal missed";
    }
    ++g_tally.noisy;
    return "NOISY";
}

// The share of the time the process's threads were ready to run in which
// they waited for a processor.
double WaitedShare(const bench::SSchedulerShare& share)
{
    const double ready = share.ranSeconds + share.waitedSeconds;
    return ready > 0 ? share.waitedSeconds / ready : 0;
}

void Run(const SRow& row, int rounds, EClock clock)
{
    bool ok = row.ours(); // warm-up: sizes the outputs, touches the pages
    if (row.opencv)
        row.opencv();
    SSide ours, theirs;
    const auto runOurs = [&] { ok = row.ours() && ok; };
    // Rounds alternate which side goes first, so that neither always
    // inherits the other's caches or the processors the other woke.
    for (int i = 0; i < rounds && ok; ++i) {
        if (i % 2 == 0)
            ours.Time(clock, runOurs);
        if (row.opencv)
            theirs.Time(clock, row.opencv);
        if (i % 2 == 1)
            ours.Time(clock, runOurs);
    }
    if (!ok) {
        std::printf("%-44s failed\n", row.path.c_str());
        ++g_tally.failed;
        return;
    }
    const double a = ours.Least() * 1e3;
    g_tally.share.ranSeconds += ours.share.ranSeconds + theirs.share.ranSeconds;
    g_tally.share.waitedSeconds += ours.share.waitedSeconds + theirs.share.waitedSeconds;
    if (!row.opencv) {
        std::printf("%-44s %8.2f ms  %s\n", row.path.c_str(), a, row.reference.c_str());
        std::fflush(stdout);
        return;
    }
    const double b = theirs.Least() * 1e3;
    const SRatio ratio = RoundRatios(ours, theirs);
    const bench::SSchedulerShare both{ours.share.ranSeconds + theirs.share.ranSeconds,
                                      ours.share.waitedSeconds + theirs.share.waitedSeconds};
    std::printf("%-44s %8.2f ms  %-38s %8.2f ms  %6.2fx  %5.2f-%-5.2f  <= %.1fx  %5.1f%%  %s\n", row.path.c_str(), a,
                row.reference.c_str(), b, ratio.median, ratio.low, ratio.high, row.goal, WaitedShare(both) * 100,
                Verdict(ratio, row.goal));
    std::fflush(stdout);
}

// Every row's inputs and outputs live for the whole run.
struct SImages
{
    CImageBitmap bgra, rgb, mono, bayer8, bayer16;
    CImageBitmap out;
    cv::Mat cvOut;
};

std::vector<SRow> MatrixRows(SImages& im, CSimpleMatrixMultRGB& matrix, CSimpleMatrixMultRGBParams& set)
{
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            set.SetElement(r, c, kMatrix[r][c]);
    // OpenCV's form of the same 3 x 3 matrix on B, G, R order.
    static cv::Matx33f bgr;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            bgr(2 - r, 2 - c) = static_cast<float>(kMatrix[r][c]);
    // cv::transform has a vector path for a 3 x 3 matrix on three 8-bit
    // channels only; on four channels it takes a 4 x 4 or 4 x 5 matrix
    // through its generic float loop, 30 times slower and four rows of
    // work for our three. That compares nothing of ours, so the four-byte
    // row is timed without a reference.
    return {
        {"SimpleMatrixMultRGB BGRA8", "(no OpenCV call does a 3 x 3 matrix on 8UC4)", 1.0,
         [&] { return matrix.Execute(&im.bgra, &im.out, &set, nullptr); }, nullptr},
        {"SimpleMatrixMultRGB RGB8", "cv::transform 8UC3, 3 x 3", 1.0,
         [&] { return matrix.Execute(&im.rgb, &im.out, &set, nullptr); },
         [&] { cv::transform(Wrap(im.rgb, CV_8UC3), im.cvOut, bgr); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    // The parameter descriptions are found through the GenICam root.
    if (!std::getenv("OPTICORE_GENICAM_ROOT_V3_0"))
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;

    static SImages im;
    FillRandom(im.bgra, PixelFormat::BGRA8Packed);
    FillRandom(im.rgb, PixelFormat::RGB8Packed);
    FillRandom(im.mono, PixelFormat::Mono8);
    FillRandom(im.bayer8, PixelFormat::BayerRG8);
    FillRandom(im.bayer16, PixelFormat::BayerRG16);

    CImageProcAPI api;
    static CSimpleMatrixMultRGB matrix;
    static CSimpleMatrixMultRGBParams matrixSet;
    static CSimpleDemosaicBilinear bilinear;
    static CKQFDemosaicBilinear kqf;
    static CSimpleDemosaicOpenCV viaOpenCV;
    static CDemosaicParams demosaicSet;
    static CSimpleRGBToGray gray;
    static CImageFlipRotate flipRotate(&api);
    static CImageFlipRotateParams horizontal, rotate270, transpose;
    horizontal.SetFlipType("Horizontal");
    horizontal.SetRotateValue(0);
    rotate270.SetFlipType("NoFlip");
    rotate270.SetRotateValue(270);
    transpose.SetFlipType("Vertical"); // vertical flip, then 90 degrees: the transpose
    transpose.SetRotateValue(90);
    const auto& codes = OpenCVBayerCodes(BayerOrder::RG);

    static CCopyImageBitmap copy;
    std::vector<SRow> rows = MatrixRows(im, matrix, matrixSet);
    // The moves below read and write every byte once, as a copy does: this
    // row is their floor on this machine at this moment.
    rows.push_back({"plain copy BGRA8 (the floor of the moves)", "(no reference: a copy of the same bytes)", 1.0,
                    [&] { return copy.Execute(&im.bgra, &im.out, nullptr, nullptr); }, nullptr});
    const std::vector<SRow> more = {
        {"bilinear demosaic BayerRG16 -> RGB16", "cv::cvtColor Bayer 16U -> RGB", 1.0,
         [&] { return bilinear.Execute(&im.bayer16, &im.out, &demosaicSet, nullptr); },
         [&] { cv::cvtColor(Wrap(im.bayer16, CV_16UC1), im.cvOut, codes.toRGB); }},
        {"KQF bilinear BayerRG8 -> BGRA8", "cv::cvtColor Bayer 8U -> BGRA", 1.5,
         [&] { return kqf.Execute(&im.bayer8, &im.out, &demosaicSet, nullptr); },
         [&] { cv::cvtColor(Wrap(im.bayer8, CV_8UC1), im.cvOut, codes.toBGRA); }},
        {"SimpleRGBToGray BGRA8", "cv::cvtColor BGRA2GRAY", 1.0,
         [&] { return gray.Execute(&im.bgra, &im.out, nullptr, nullptr); },
         [&] { cv::cvtColor(Wrap(im.bgra, CV_8UC4), im.cvOut, cv::COLOR_BGRA2GRAY); }},
        {"SimpleRGBToGray RGB8", "cv::cvtColor RGB2GRAY", 1.0,
         [&] { return gray.Execute(&im.rgb, &im.out, nullptr, nullptr); },
         [&] { cv::cvtColor(Wrap(im.rgb, CV_8UC3), im.cvOut, cv::COLOR_RGB2GRAY); }},
        {"flip horizontal BGRA8", "cv::flip 8UC4", 1.0,
         [&] { return flipRotate.Execute(&im.bgra, &im.out, &horizontal, nullptr); },
         [&] { cv::flip(Wrap(im.bgra, CV_8UC4), im.cvOut, 1); }},
        {"flip horizontal Mono8", "cv::flip 8UC1", 1.0,
         [&] { return flipRotate.Execute(&im.mono, &im.out, &horizontal, nullptr); },
         [&] { cv::flip(Wrap(im.mono, CV_8UC1), im.cvOut, 1); }},
        {"rotate 270 Mono8", "cv::rotate 8UC1 90 counter-clockwise", 1.0,
         [&] { return flipRotate.Execute(&im.mono, &im.out, &rotate270, nullptr); },
         [&] { cv::rotate(Wrap(im.mono, CV_8UC1), im.cvOut, cv::ROTATE_90_COUNTERCLOCKWISE); }},
        {"transpose BGRA8", "cv::transpose 8UC4", 1.0,
         [&] { return flipRotate.Execute(&im.bgra, &im.out, &transpose, nullptr); },
         [&] { cv::transpose(Wrap(im.bgra, CV_8UC4), im.cvOut); }},
        {"SimpleDemosaicOpenCV BayerRG8", "cv::cvtColor Bayer 8U -> RGB", 1.1,
         [&] { return viaOpenCV.Execute(&im.bayer8, &im.out, &demosaicSet, nullptr); },
         [&] { cv::cvtColor(Wrap(im.bayer8, CV_8UC1), im.cvOut, codes.toRGB); }},
        {"SimpleDemosaicOpenCV BayerRG16", "cv::cvtColor Bayer 16U -> RGB", 1.1,
         [&] { return viaOpenCV.Execute(&im.bayer16, &im.out, &demosaicSet, nullptr); },
         [&] { cv::cvtColor(Wrap(im.bayer16, CV_16UC1), im.cvOut, codes.toRGB); }},
    };
    rows.insert(rows.end(), more.begin(), more.end());

    const int processors = std::max(1, ovra::bench::AllowedProcessorCount());
    const auto table = [&](int threads, EClock clock) {
        std::printf("\n%u x %u, %d thread%s on both sides, least %s of %d alternating rounds; ratio = ours / OpenCV, "
                    "the median of the rounds' ratios; processors %s; load average %s\n",
                    kWidth, kHeight, threads, threads == 1 ? "" : "s",
                    clock == EClock::kThreadCpu ? "thread CPU time" : "wall time", rounds,
                    bench::AllowedProcessorList().c_str(), bench::LoadAverage().c_str());
        std::printf("%-44s %11s  %-38s %11s  %7s  %-11s  %6s  %6s\n", "path (ours)", "ours", "reference (OpenCV)",
                    "OpenCV", "ratio", "95% range", "goal", "waited");
        g_tally = STally{};
        for (const SRow& row : rows)
            Run(row, rounds, clock);
        const STally& t = g_tally;
        const double got = threads * (1 - WaitedShare(t.share));
        std::printf("%d thread%s: %d goal(s) met, %d missed, %d NOISY, %d failed; the threads waited %.1f%% of their "
                    "ready time for a processor (about %.1f of %d processors given); load average at the end %s\n",
                    threads, threads == 1 ? "" : "s", t.met, t.missed, t.noisy, t.failed, WaitedShare(t.share) * 100,
                    got, threads, bench::LoadAverage().c_str());
    };
    {
        const CRowBandsSingleThread single;
        cv::setNumThreads(1);
        table(1, EClock::kThreadCpu);
    }
    if (processors > 1) {
        cv::setNumThreads(processors);
        table(processors, EClock::kWall);
    } else {
        std::printf("\none processor: no table on several threads\n");
    }
    return 0;
}
