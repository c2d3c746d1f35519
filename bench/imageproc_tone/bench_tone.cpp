// Tone algorithms on a 2448 x 2048 frame (a 5-megapixel camera), one
// thread (except the lookup table on Bayer and colour 8-bit images, which
// splits large images into bands of lines on threads; OpenCV runs on one):
// the lookup table and the histogram beside OpenCV's cv::LUT and
// cv::calcHist on the same bytes (goal: at least as fast; for Mono8 also in
// interleaved rounds with a median ratio and a verdict), the RGB gain's
// plain variant beside its SSE2 variant, and 12-bit packed to 16 bits.
#include "CChangeBitDepth.h"
#include "CImageBitmap.h"
#include "CSimpleAdjustRGBGain.h"
#include "CSimpleHistogram.h"
#include "CSimpleLUTTable.h"
#include "PixelFormats.h"
#include "SimdLanes.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace ovra;
constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

void Random(CImageBitmap& image, uint32_t type)
{
    image.Resize(type, kWidth, kHeight, 0, 0);
    std::mt19937 random(1);
    uint8_t* data = image.GetRawData(0);
    for (uint32_t i = 0; i < image.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

void SingleThread()
{
    cv::setNumThreads(0);
}

void LUT(benchmark::State& state)
{
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    CImageBitmap input, output;
    Random(input, type);
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams params;
    params.Resize(256);
    for (uint32_t i = 0; i < 256; ++i)
        params.GetRedTable()[i] = params.GetGreenTable()[i] = params.GetBlueTable()[i] = 255 - i;
    for (auto _ : state)
        benchmark::DoNotOptimize(algorithm.Execute(&input, &output, &params, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

void OpenCVLUT(benchmark::State& state)
{
    SingleThread();
    const int channels = static_cast<int>(state.range(0));
    cv::Mat input(kHeight, kWidth, CV_8UC(channels));
    cv::randu(input, 0, 256);
    cv::Mat lut(1, 256, CV_8UC(channels));
    cv::randu(lut, 0, 256);
    cv::Mat output;
    for (auto _ : state) {
        cv::LUT(input, lut, output);
        benchmark::DoNotOptimize(output.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.total() * input.elemSize());
}

void Histogram(benchmark::State& state)
{
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    CImageBitmap input;
    Random(input, type);
    CSimpleHistogram algorithm;
    CSimpleHistogramResults results;
    for (auto _ : state)
        benchmark::DoNotOptimize(algorithm.Execute(&input, nullptr, nullptr, &results));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

void OpenCVCalcHist(benchmark::State& state)
{
    SingleThread();
    const int channels = static_cast<int>(state.range(0));
    cv::Mat input(kHeight, kWidth, CV_8UC(channels));
    cv::randu(input, 0, 256);
    const int size[1] = {256};
    const float range[2] = {0, 256};
    const float* ranges[1] = {range};
    cv::Mat hist;
    for (auto _ : state)
        for (int c = 0; c < channels; ++c) {
            const int channel[1] = {c};
            cv::calcHist(&input, 1, channel, cv::Mat(), hist, 1, size, ranges);
            benchmark::DoNotOptimize(hist.data);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.total() * input.elemSize());
}

void RGBGain(benchmark::State& state)
{
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    CImageBitmap input, output;
    Random(input, type);
    CSimpleAdjustRGBGain algorithm;
    algorithm.SetUsingSSE(state.range(1) != 0);
    CSimpleAdjustRGBGainParams params;
    params.SetRedGain(1.5);
    params.SetGreenGain(0.75);
    params.SetBlueGain(2.25);
    for (auto _ : state)
        benchmark::DoNotOptimize(algorithm.Execute(&input, &output, &params, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

void Mono12PackedTo16(benchmark::State& state)
{
    CImageBitmap input, output;
    Random(input, PixelFormat::Mono12Packed);
    CChangeBitDepth algorithm;
    CChangeBitDepthParams params;
    params.SetBitDepth(16);
    for (auto _ : state)
        benchmark::DoNotOptimize(algorithm.Execute(&input, &output, &params, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

BENCHMARK(LUT)->Arg(PixelFormat::Mono8)->Arg(PixelFormat::RGB8Packed)->Unit(benchmark::kMillisecond);
// The other 8-bit paths: two tables alternating per line, and alpha.
BENCHMARK(LUT)->Arg(PixelFormat::BayerRG8)->Arg(PixelFormat::BGRA8Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCVLUT)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Histogram)->Arg(PixelFormat::Mono8)->Arg(PixelFormat::RGB8Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(Histogram)->Arg(PixelFormat::BGRA8Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCVCalcHist)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(RGBGain)
    ->Args({PixelFormat::BayerRG8, 0})
    ->Args({PixelFormat::BayerRG8, 1})
    ->Args({PixelFormat::BGRA8Packed, 0})
    ->Args({PixelFormat::BGRA8Packed, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Mono12PackedTo16)->Unit(benchmark::kMillisecond);

// Ours and OpenCV's on the same Mono8 bytes, one after the other in each
// round, so that both see the same load on a shared machine; the verdict
// takes the median of the rounds' ratios.
double Milliseconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Interleaved(const char* name, int rounds, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    ours(); // first touch of every buffer outside the rounds
    theirs();
    std::vector<double> ratios, oursMs, theirsMs;
    for (int round = 0; round < rounds; ++round) {
        oursMs.push_back(Milliseconds(ours));
        theirsMs.push_back(Milliseconds(theirs));
        ratios.push_back(oursMs.back() / theirsMs.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ratio = median(ratios);
    std::printf("%-16s ours %.3f ms, OpenCV %.3f ms (medians of %d interleaved rounds); median ratio %.2f: %s\n", name,
                median(oursMs), median(theirsMs), rounds, ratio,
                ratio <= 1.0 ? "OK (at most 1.0)" : "SLOWER than OpenCV");
}

void InterleavedMono8(int rounds)
{
    SingleThread();
    CImageBitmap input, output;
    Random(input, PixelFormat::Mono8);
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    std::memcpy(image.data, input.GetRawData(0), input.GetRawDataSize());

    CSimpleLUTTable lut;
    CSimpleLUTTableParams params;
    params.Resize(256);
    cv::Mat table(1, 256, CV_8UC1);
    for (uint32_t i = 0; i < 256; ++i) {
        params.GetRedTable()[i] = params.GetGreenTable()[i] = params.GetBlueTable()[i] = 255 - i;
        table.data[i] = static_cast<uint8_t>(255 - i);
    }
    cv::Mat mapped;
    Interleaved(
        "Mono8 LUT", rounds, [&] { lut.Execute(&input, &output, &params, nullptr); },
        [&] { cv::LUT(image, table, mapped); });
    // A processor without AVX-512 VBMI runs the AVX2 path: measured here on
    // any processor that has AVX2, so that both paths have their figure.
    if (simd::WidestLanes() > simd::ELanes::AVX2) {
        CSimpleLUTTable avx2;
        avx2.LimitLanes(simd::ELanes::AVX2);
        Interleaved(
            "Mono8 LUT, AVX2", rounds, [&] { avx2.Execute(&input, &output, &params, nullptr); },
            [&] { cv::LUT(image, table, mapped); });
    }

    CSimpleHistogram histogram;
    CSimpleHistogramResults results;
    const int size[1] = {256};
    const float range[2] = {0, 256};
    const float* ranges[1] = {range};
    const int channel[1] = {0};
    cv::Mat hist;
    Interleaved(
        "Mono8 histogram", rounds, [&] { histogram.Execute(&input, nullptr, nullptr, &results); },
        [&] { cv::calcHist(&image, 1, channel, cv::Mat(), hist, 1, size, ranges); });
}

} // namespace

// Extra argument: --interleaved=N runs only the interleaved Mono8 comparison
// with N rounds (default 31 after the Google Benchmark runs).
int main(int argc, char** argv)
{
    // The parameter sets read their descriptions from the source tree when
    // the caller has not named a GenICam root.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_TONE_GENICAM_ROOT, 0);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--interleaved=", 14) == 0) {
            InterleavedMono8(std::max(3, std::atoi(argv[i] + 14)));
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    InterleavedMono8(31);
    return 0;
}
