// Cost per frame of the image-processing panel's filter chain with every
// filter on, for a 2448 x 2048 BayerRG8 frame: flip/rotate, automatic white
// balance, gamma, HQ-linear demosaic, matrix, colour gimp, sharpen and LUT,
// each a library algorithm. The reference, from the same run, is memcpy of the frame and the
// 30 frames per second interval; the verdict asks the chain to fit in that
// interval (33.3 ms). The first frame, which sizes every stage's bitmap, is
// timed apart.
//
//   bench_filter_chain [frames]     (default 20)
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FilterChain.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr double kFrameIntervalMs = 1000.0 / 30.0;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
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
    // The algorithms' parameter sets are described under the GenICam root.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_GENICAM_ROOT, 0);
    QCoreApplication application(argc, argv);
    ovra::InitImageProcAPI();
    {
        auto api = ovra::GetImageProcAPI();
        ovra::Bitmap frame;
        api.CreateBitmap(&frame);
        frame.Resize(kBayerRG8, kWidth, kHeight, 0, 0);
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

        Clock::duration chainTime{}, memcpyTime{};
        std::vector<uint8_t> reference(size);
        for (int i = 0; i < frames; ++i) {
            data[i % size] ^= 0xFF;
            const auto t0 = Clock::now();
            chain.DoFilterImage(frame);
            chainTime += Clock::now() - t0;
            const auto m0 = Clock::now();
            std::memcpy(reference.data(), data, size);
            memcpyTime += Clock::now() - m0;
        }
        const double perFrame = Milliseconds(chainTime) / frames;
        const double memcpyMs = Milliseconds(memcpyTime) / frames;
        std::printf("filter chain, every filter on, %u x %u BayerRG8 -> 0x%08X, %d frames:\n", kWidth, kHeight,
                    outType, frames);
        std::printf("  per frame: %.2f ms (the first frame, which sizes every bitmap: %.2f ms)\n", perFrame, firstMs);
        std::printf("  reference: memcpy of one frame %.2f ms (the chain costs %.0f memcpy); frame interval at 30 "
                    "frames/s %.1f ms\n",
                    memcpyMs, memcpyMs > 0 ? perFrame / memcpyMs : 0.0, kFrameIntervalMs);
        const bool ok = perFrame <= kFrameIntervalMs;
        std::printf("  verdict: %s (%.2f ms %s %.1f ms)\n", ok ? "OK" : "TOO SLOW for 30 frames/s", perFrame,
                    ok ? "<=" : ">", kFrameIntervalMs);
        api.DestroyBitmap(frame);
    }
    ovra::ExitImageProcAPI();
    return 0;
}
