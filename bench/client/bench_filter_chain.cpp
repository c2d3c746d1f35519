// Cost per frame of the image-processing panel's filter chain with every
// filter on, for a BayerRG8 frame (2448 x 2048 unless given): flip/rotate, automatic white
// balance, gamma, HQ-linear demosaic, matrix, colour gimp, sharpen and LUT,
// each a library algorithm. The reference, from the same run, is memcpy of the frame and the
// 30 frames per second interval; the verdict asks the chain to fit in that
// interval (33.3 ms). The first frame, which sizes every stage's bitmap, is
// timed apart. The figures are medians over the frames; a breakdown per
// filter follows, each filter run alone on its predecessor's result, in the
// chain's order.
//
//   bench_filter_chain [frames [width height]]     (default 20, 2448 x 2048)
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include <sched.h>

#include "FilterChain.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr double kFrameIntervalMs = 1000.0 / 30.0;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The processors this process may run on (taskset narrows them).
int AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

struct SStage
{
    const char* name;
    ovra::IImageFilter* filter;
};

// Runs each filter alone on its predecessor's result, as the chain does
// after a full run (which left every parameter, such as the white balance
// gains, in place), and returns each filter's median time.
std::vector<double> StageMedians(ovra::CFilterChain& chain, const ovra::Bitmap& input, const SStage* stages,
                                 size_t count, int frames)
{
    std::vector<std::vector<double>> times(count);
    for (int i = 0; i < frames; ++i) {
        chain.DoFilterImage(input);
        const ovra::Bitmap* image = &chain.LastInput();
        for (size_t s = 0; s < count; ++s) {
            const auto t0 = Clock::now();
            stages[s].filter->DoFilter(*image);
            times[s].push_back(Milliseconds(Clock::now() - t0));
            image = stages[s].filter->GetResultImage();
        }
    }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(Median(t));
    return medians;
}

void SwitchAllOn(ovra::CFilterChain& chain)
{
    chain.SetPixelType(kBayerRG8);
    chain.m_flipRotateFilter.SetEnabled(true);
    chain.m_flipRotateFilter.SetFlip("Vertical");
    chain.m_whiteBalanceFilter.SetEnabled(true);
    chain.m_whiteBalanceFilter.SetAutoWhiteBalanceEnabled(true);
    chain.m_gammaFilter.SetEnabled(true);
    chain.m_gammaFilter.SetParametersGray(1.2, 1.0, 0);
    chain.m_demosaicFilter.SetEnabled(true);
    chain.m_demosaicFilter.SetDemosaicType(ovra::CDemosaicFilter::HQLinear);
    chain.m_matrixFilter.SetEnabled(true);
    chain.m_matrixFilter.SetMatrixParameters(1.1, -0.05, -0.05, -0.05, 1.1, -0.05, -0.05, -0.05, 1.1);
    chain.m_gimpFilter.SetEnabled(true);
    chain.m_gimpFilter.SetGimpParams(10, 10, 5, 0, "All");
    chain.m_sharpenFilter.SetEnabled(true);
    chain.m_sharpenFilter.SetSharpenFactor(0.5);
    chain.m_lutFilter.SetEnabled(true);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const uint32_t width = argc > 3 ? uint32_t(std::max(2, std::atoi(argv[2]))) & ~1u : 2448;
    const uint32_t height = argc > 3 ? uint32_t(std::max(2, std::atoi(argv[3]))) & ~1u : 2048;
    // The algorithms' parameter sets are described under the GenICam root.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_GENICAM_ROOT, 0);
    QCoreApplication application(argc, argv);
    ovra::InitImageProcAPI();
    {
        auto api = ovra::GetImageProcAPI();
        ovra::Bitmap frame;
        api.CreateBitmap(&frame);
        frame.Resize(kBayerRG8, width, height, 0, 0);
        uint8_t* data = frame.GetRawData(0);
        const uint32_t size = frame.GetRawDataSize();
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 2654435761u >> 24);

        ovra::CFilterChain chain;
        SwitchAllOn(chain);
        const auto first = Clock::now();
        chain.DoFilterImage(frame); // sizes every stage's bitmap once
        const double firstMs = Milliseconds(Clock::now() - first);
        uint32_t outType = 0;
        chain.GetFilteredImage()->GetPixelType(outType);

        std::vector<double> chainTimes, memcpyTimes;
        std::vector<uint8_t> reference(size);
        for (int i = 0; i < frames; ++i) {
            data[i % size] ^= 0xFF;
            const auto t0 = Clock::now();
            chain.DoFilterImage(frame);
            chainTimes.push_back(Milliseconds(Clock::now() - t0));
            const auto m0 = Clock::now();
            std::memcpy(reference.data(), data, size);
            memcpyTimes.push_back(Milliseconds(Clock::now() - m0));
        }
        const double perFrame = Median(chainTimes);
        const double memcpyMs = Median(memcpyTimes);
        std::printf("filter chain, every filter on, %u x %u BayerRG8 -> 0x%08X, %d frames, %d processors allowed "
                    "(%u hardware threads):\n",
                    width, height, outType, frames, AllowedProcessors(), std::thread::hardware_concurrency());
        std::printf("  per frame (median): %.2f ms, fastest %.2f ms, slowest %.2f ms (the first frame, which sizes "
                    "every bitmap: %.2f ms)\n",
                    perFrame, *std::min_element(chainTimes.begin(), chainTimes.end()),
                    *std::max_element(chainTimes.begin(), chainTimes.end()), firstMs);
        std::printf("  reference: memcpy of one frame %.2f ms (the chain costs %.0f memcpy); frame interval at 30 "
                    "frames/s %.1f ms\n",
                    memcpyMs, memcpyMs > 0 ? perFrame / memcpyMs : 0.0, kFrameIntervalMs);
        const bool ok = perFrame <= kFrameIntervalMs;
        std::printf("  verdict: %s (%.2f ms %s %.1f ms)\n", ok ? "OK" : "TOO SLOW for 30 frames/s", perFrame,
                    ok ? "<=" : ">", kFrameIntervalMs);

        const SStage stages[] = {
            {"flip/rotate", &chain.m_flipRotateFilter},
            {"white balance", &chain.m_whiteBalanceFilter},
            {"gamma", &chain.m_gammaFilter},
            {"demosaic HQ-linear", &chain.m_demosaicFilter},
            {"matrix", &chain.m_matrixFilter},
            {"colour gimp", &chain.m_gimpFilter},
            {"sharpen", &chain.m_sharpenFilter},
            {"LUT", &chain.m_lutFilter},
        };
        const std::vector<double> stageMs = StageMedians(chain, frame, stages, std::size(stages), frames);
        std::printf("  per filter (median, each alone):");
        for (size_t s = 0; s < stageMs.size(); ++s)
            std::printf("%s %s %.2f ms", s ? "," : "", stages[s].name, stageMs[s]);
        std::printf("\n");
        api.DestroyBitmap(frame);
    }
    ovra::ExitImageProcAPI();
    return 0;
}
