// The colour gimp alone on a 2448 x 2048 RGB8 frame of random colours (the
// worst case for its tables: neighbours share nothing), with the filter
// chain benchmark's settings (hue +10, saturation +10, lightness +5 for every
// range, no overlap), with a full overlap (every colour blended from two
// ranges), and with every adjustment at zero; on one band and on the
// library's band pool.
#include "CImageBitmap.h"
#include "CKQFColorGimp.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

namespace ovra {
namespace {

constexpr uint32_t kW = 2448, kH = 2048;

void Frame(CImageBitmap& image)
{
    image.Resize(PixelFormat::RGB8Packed, kW, kH, 0, 0);
    std::mt19937 random(1);
    uint8_t* p = image.GetRawData(0);
    for (uint32_t i = 0; i < image.GetRawDataSize(); ++i)
        p[i] = static_cast<uint8_t>(random());
}

enum class ESettings
{
    Chain,
    Overlap,
    Neutral,
};

void Gimp(benchmark::State& state, ESettings settings, uint32_t maxBands)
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
    Frame(in);
    gimp.Run(&in, &out, &set, maxBands); // tables and output sized once
    for (auto _ : state)
        benchmark::DoNotOptimize(gimp.Run(&in, &out, &set, maxBands));
}

void Init()
{
    if (!std::getenv("OPTICORE_GENICAM_ROOT_V3_0"))
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 1);
}

} // namespace
} // namespace ovra

int main(int argc, char** argv)
{
    ovra::Init();
    const struct
    {
        const char* name;
        ovra::ESettings settings;
    } cases[] = {{"chain", ovra::ESettings::Chain}, {"overlap", ovra::ESettings::Overlap},
                 {"neutral", ovra::ESettings::Neutral}};
    for (const auto& c : cases)
        for (uint32_t bands : {1u, 0u}) {
            const std::string name = std::string("ColorGimp/") + c.name + (bands == 1 ? "/one_band" : "/pool");
            const ovra::ESettings settings = c.settings;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [settings, bands](benchmark::State& s) { ovra::Gimp(s, settings, bands); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
