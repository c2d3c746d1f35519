// Throughput in MPix/s on 2448 x 2048 images: sharpen with the SSE2 switch
// off and on (Mono8, BGRA8), and each flip/rotate operation beside the
// OpenCV call that gives the same picture. OpenCV runs single-threaded.
#include "CImageBitmap.h"
#include "CImageFlipRotate.h"
#include "CImageFlipRotateParams.h"
#include "CImageProcAPI.h"
#include "CSimpleSharpen.h"
#include "CSimpleSharpenParams.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace ovra;

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// The generator is seeded with the same constant on each call, so a format gets identical bytes in
// each benchmark and run. Resize comes first because the buffer and its byte count depend on the
// format.
void FillRandom(CImageBitmap& bitmap, uint32_t type)
{
    bitmap.Resize(type, kWidth, kHeight, 0, 0);
    std::mt19937 random(5);
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

// Call it after the timing loop, when the iteration count is final. The rate counts pixels, not
// bytes: one image is 2448 * 2048 / 1e6 = about 5.01 MPix, so 10 ms per iteration reads as about
// 501 MPix/s for Mono8 and BGRA8 alike.
void SetRate(benchmark::State& state)
{
    state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// One instance serves all benchmarks. As a function-local static it is built on the first call,
// from inside a benchmark, and so after main has set the GenICam root; a namespace-scope object
// would be built before main.
CImageProcAPI& Api()
{
    static CImageProcAPI api;
    return api;
}

// Arguments: pixel format, SSE switch.
void BM_Sharpen(benchmark::State& state)
{
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    CImageBitmap in, out;
    FillRandom(in, type);
    CSimpleSharpen sharpen(&Api());
    sharpen.SetUsingSSE(state.range(1) != 0);
    CSimpleSharpenParams params;
    for (auto _ : state) {
        if (!sharpen.Execute(&in, &out, &params, nullptr))
            state.SkipWithError("sharpen failed");
        benchmark::DoNotOptimize(out.GetRawData(0));
    }
    SetRate(state);
}
BENCHMARK(BM_Sharpen)
    ->ArgNames({"format", "sse"})
    ->Args({PixelFormat::Mono8, 0})
    ->Args({PixelFormat::Mono8, 1})
    ->Args({PixelFormat::BGRA8Packed, 0})
    ->Args({PixelFormat::BGRA8Packed, 1})
    ->Unit(benchmark::kMillisecond);

struct SOperation
{
    const char* flip;
    int32_t rotation;
};

// The operations by index: flip codes and rotations of OpenCV alongside.
const SOperation kOperations[] = {
    {"Horizontal", 0}, {"Vertical", 0}, {"NoFlip", 180}, {"NoFlip", 90}, {"NoFlip", 270}, {"Vertical", 90},
};

// Arguments: pixel format, operation index.
void BM_FlipRotate(benchmark::State& state)
{
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    // The index is not checked, so OperationArgs must stay within the table.
    const SOperation& operation = kOperations[state.range(1)];
    CImageBitmap in, out;
    FillRandom(in, type);
    CImageFlipRotate algorithm(&Api());
    CImageFlipRotateParams params;
    params.SetFlipType(operation.flip);
    params.SetRotateValue(operation.rotation);
    state.SetLabel(std::string(operation.flip) + " " + std::to_string(operation.rotation));
    for (auto _ : state) {
        if (!algorithm.Execute(&in, &out, &params, nullptr))
            state.SkipWithError("flip/rotate failed");
        benchmark::DoNotOptimize(out.GetRawData(0));
    }
    SetRate(state);
}

// The second argument picks the label from kOperations but the work from the switch, so the cases
// must keep the table's order.
void BM_OpenCV(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int cvType = state.range(0) == PixelFormat::Mono8 ? CV_8UC1 : CV_8UC4;
    const SOperation& operation = kOperations[state.range(1)];
    // cv::Mat takes rows before columns, the reverse of the width and height given to Resize.
    cv::Mat in(kHeight, kWidth, cvType), out;
    cv::randu(in, 0, 255);
    state.SetLabel(std::string(operation.flip) + " " + std::to_string(operation.rotation));
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0: cv::flip(in, out, 1); break;
        case 1: cv::flip(in, out, 0); break;
        case 2: cv::rotate(in, out, cv::ROTATE_180); break;
        case 3: cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); break;
        case 4: cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        // Index 5, a vertical flip followed by 90 degrees clockwise, is a transpose: pixel (r, c)
        // goes to (H-1-r, c), then to (c, r). Rotating first would mirror across the other
        // diagonal.
        default: cv::transpose(in, out); break;
        }
        benchmark::DoNotOptimize(out.data);
    }
    SetRate(state);
}

// Registers 2 formats x 6 operations = 12 runs for each function it is applied to. The bound 6 has
// to follow the length of kOperations.
void OperationArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"format", "op"});
    for (int64_t format : {int64_t{PixelFormat::Mono8}, int64_t{PixelFormat::BGRA8Packed}})
        for (int64_t op = 0; op < 6; ++op)
            bench->Args({format, op});
    bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FlipRotate)->Apply(OperationArgs);
// Sharing the argument list gives both functions the same format/op suffixes, so their results
// pair up by name.
BENCHMARK(BM_OpenCV)->Apply(OperationArgs);

} // namespace

int main(int argc, char** argv)
{
    // The parameter descriptions are found through the GenICam root.
    if (!std::getenv("OPTICORE_GENICAM_ROOT_V3_0"))
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
