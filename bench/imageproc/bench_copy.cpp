// The plain copy is one block copy of the whole raw data: its cost should
// stay within a small factor of memcpy of the same bytes. A 2448 x 2048 BGRA8
// frame (a 5-megapixel camera after demosaicing), unpadded and padded.
#include "CCopyImageBitmap.h"
#include "CImageBitmap.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

void Prepare(ovra::CImageBitmap& input, uint32_t paddingX, uint32_t paddingY)
{
    input.Resize(ovra::PixelFormat::BGRA8Packed, kWidth, kHeight, paddingX, paddingY);
    std::memset(input.GetRawData(0), 0x5A, input.GetRawDataSize());
}

void CopyAlgorithm(benchmark::State& state)
{
    ovra::CImageBitmap input;
    ovra::CImageBitmap output;
    Prepare(input, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    ovra::CCopyImageBitmap copy;
    for (auto _ : state) {
        bool done = copy.Execute(&input, &output, nullptr, nullptr);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

void Memcpy(benchmark::State& state)
{
    ovra::CImageBitmap input;
    Prepare(input, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<uint8_t> output(input.GetRawDataSize());
    for (auto _ : state) {
        std::memcpy(output.data(), input.GetRawData(0), input.GetRawDataSize());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetRawDataSize());
}

// {line padding, trailing padding}: unpadded, and padded lines plus a tail.
BENCHMARK(CopyAlgorithm)->Args({0, 0})->Args({64, 4096})->Unit(benchmark::kMicrosecond);
BENCHMARK(Memcpy)->Args({0, 0})->Args({64, 4096})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
