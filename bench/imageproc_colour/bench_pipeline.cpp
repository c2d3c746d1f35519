// Colour pipeline throughput (default switches: averages, white balance,
// gamma with the balance gains, bilinear demosaic) on 2448 x 2048 BayerRG8,
// and each step run alone with the same sets, single-threaded.
#include "CColorPipeline.h"
#include "CImageBitmap.h"
#include "CImageProcAPI.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace ovra {
namespace {

// Both benchmarks create their parameter and result sets through the algorithm and hand them back
// to it after the timed loop. Pipeline repeats the whole chain, while Step runs the chain once
// untimed and then repeats a single stage on the sets and intermediate bitmap that this run left
// behind. Init has to set the GenICam root before any benchmark creates its sets.
constexpr uint32_t kW = 2448, kH = 2048;

void Frame(CImageBitmap& image)
{
    image.Resize(PixelFormat::BayerRG8, kW, kH, 0, 0);
    // The fixed seed gives every benchmark the same bytes, so their figures compare like with
    // like.
    std::mt19937 random(1);
    uint8_t* p = image.GetRawData(0);
    for (uint32_t i = 0; i < image.GetRawDataSize(); ++i)
        p[i] = static_cast<uint8_t>(random());
}

void Pipeline(benchmark::State& state)
{
    CImageProcAPI api;
    IAlgorithm* pipeline = api.GetAlgorithmByName("colorpipeline");
    IParams* params = nullptr;
    IResults* results = nullptr;
    pipeline->CreateParams(&params);
    pipeline->CreateResults(&results);
    CImageBitmap in, out;
    Frame(in);
    for (auto _ : state)
        benchmark::DoNotOptimize(api.ExecuteAlgorithm(pipeline, &in, &out, params, results));
    // kIsRate divides the count by the measured time: 50 iterations in 2 s show as 25 frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    pipeline->DestroyParams(params);
    pipeline->DestroyResults(results);
}

// One step with the pipeline's own stage sets, as the pipeline runs it.
void Step(benchmark::State& state, const char* which)
{
    CImageProcAPI api;
    CColorPipeline pipeline(&api);
    IParams* params = nullptr;
    IResults* results = nullptr;
    pipeline.CreateParams(&params);
    pipeline.CreateResults(&results);
    auto* set = dynamic_cast<CColorPipelineParams*>(params);
    auto* res = dynamic_cast<CColorPipelineResults*>(results);
    CImageBitmap in, out;
    Frame(in);
    // The bilinear branch reads GetFirstBitmap() and nothing in its loop writes it, so this run
    // must come first.
    pipeline.Execute(&in, &out, params, results); // sets and gains as after one frame
    const std::string name = which;
    for (auto _ : state) {
        // White balance gets no bitmap and works from its sets alone. A name that matches none of
        // the three runs the bilinear stage.
        if (name == "average")
            api.ExecuteAlgorithm(pipeline.Step(CColorPipeline::kAverage), &in, nullptr, set->GetAverageParams(),
                                 res->GetAverageResults());
        else if (name == "whitebalance")
            api.ExecuteAlgorithm(pipeline.Step(CColorPipeline::kWhiteBalance), nullptr, nullptr,
                                 set->GetWhiteBalanceParams(), res->GetWhiteBalanceResults());
        else if (name == "gamma")
            api.ExecuteAlgorithm(pipeline.Step(CColorPipeline::kGamma), &in, res->GetFirstBitmap(),
                                 set->GetGammaParams(), nullptr);
        else
            api.ExecuteAlgorithm(pipeline.Step(CColorPipeline::kBilinear), res->GetFirstBitmap(), &out,
                                 set->GetDemosaicParams(), nullptr);
    }
    pipeline.DestroyParams(params);
    pipeline.DestroyResults(results);
}

void Init()
{
    // A root already in the environment wins over the built-in one.
    if (!std::getenv("OPTICORE_GENICAM_ROOT_V3_0"))
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BENCH_GENICAM_ROOT, 1);
}

} // namespace
} // namespace ovra

int main(int argc, char** argv)
{
    ovra::Init();
    benchmark::RegisterBenchmark("ColorPipeline/default/BayerRG8_2448x2048", ovra::Pipeline)
        ->Unit(benchmark::kMillisecond);
    // The lambda copies only the pointer, which stays valid until the run because it points to a
    // string literal.
    for (const char* step : {"average", "whitebalance", "gamma", "bilinear"})
        benchmark::RegisterBenchmark((std::string("ColorPipeline/step/") + step).c_str(), [step](benchmark::State& s) {
            ovra::Step(s, step);
        })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
