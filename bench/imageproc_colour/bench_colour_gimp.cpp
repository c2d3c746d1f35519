// The colour gimp alone on a 2448 x 2048 frame of random colours (no two
// neighbours alike), with the filter chain benchmark's settings (hue +10,
// saturation +10, lightness +5 for every range, no overlap) on RGB8 and on
// BGRA8 (the format the filter chain gives it), with a full overlap (every
// colour blended from two ranges), and with every adjustment at zero; on one
// band and on the library's band pool.
#include "CImageBitmap.h"
#include "CKQFColorGimp.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace ovra {
namespace {

constexpr uint32_t kW = 2448, kH = 2048;

// Bytes of a multiplicative hash: neighbouring pixels share nothing.
void Frame(CImageBitmap& image, uint32_t pixelType)
{
    image.Resize(pixelType, kW, kH, 0, 0);
    for (uint32_t i = 0; i < image.GetRawDataSize(); ++i)
        image.GetRawData(0)[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
}

enum class ESettings {
    Chain,
    Overlap,
    Neutral,
};

void Gimp(benchmark::State& state, ESettings settings, uint32_t pixelType, uint32_t maxBands)
{
    CKQFColorGimpParams set;
    if (settings != ESettings::Neutral) {
        set.SetFloatNodeValue("HueAll", 10);
        set.SetFloatNodeValue("SaturationAll", 10);
        set.SetFloatNodeValue("LightnessAll", 5);
    }
    if (settings == ESettings::Overlap)
        set.SetFloatNodeValue("Overlay", 100);
    CKQFColorGimp gimp;
    CImageBitmap in, out;
    Frame(in, pixelType);
    gimp.Run(&in, &out, &set, maxBands); // tables and output sized once
    for (auto _ : state)
        benchmark::DoNotOptimize(gimp.Run(&in, &out, &set, maxBands));
}

} // namespace
} // namespace ovra

int main(int argc, char** argv)
{
    // The parameter sets are described under the GenICam root.
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 0);
    using namespace ovra::PixelFormat;
    const struct
    {
        const char* name;
        ovra::ESettings settings;
        uint32_t pixelType;
    } cases[] = {{"chain/RGB8", ovra::ESettings::Chain, RGB8Packed},
                 {"chain/BGRA8", ovra::ESettings::Chain, BGRA8Packed},
                 {"overlap/RGB8", ovra::ESettings::Overlap, RGB8Packed},
                 {"neutral/RGB8", ovra::ESettings::Neutral, RGB8Packed}};
    for (const auto& c : cases)
        for (uint32_t bands : {1u, 0u}) {
            const std::string name = std::string("ColorGimp/") + c.name + (bands == 1 ? "/one_band" : "/pool");
            const ovra::ESettings settings = c.settings;
            const uint32_t pixelType = c.pixelType;
            benchmark::RegisterBenchmark(
                name.c_str(),
                [settings, pixelType, bands](benchmark::State& s) { ovra::Gimp(s, settings, pixelType, bands); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
