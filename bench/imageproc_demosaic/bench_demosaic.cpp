// Demosaic throughput on a 2448 x 2048 Bayer image, single-threaded, scalar
// and vector paths beside OpenCV's conversion to BGRA; then a quality table:
// PSNR of every demosaic against the ground truth of a synthetic colour
// chart that was mosaicked in BayerRG order.
#include "CImageBitmap.h"
#include "CKQFDemosaic.h"
#include "CSimpleDemosaicBilinear.h"
#include "CSimpleDemosaicColorized.h"
#include "CSimpleDemosaicHQLinear.h"
#include "CSimpleDemosaicOpenCV.h"
#include "CSimpleDemosaicPixelGroup.h"
#include "CDemosaicParams.h"
#include "OpenCVBayerCodes.h"
#include "PixelFormats.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ovra;

// Two independent measurements share this program. The quality table mosaics a synthetic chart,
// demosaics it and compares the result with the chart, while the throughput benchmarks time the
// same algorithm classes on random Bayer frames, where image content does not matter. main builds
// the random frames and prints the table first, then registers and runs the benchmarks. Each part
// has its own algorithm objects, so the SSE switch set for a benchmark never reaches the table.
constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// The ground-truth chart: smooth gradients, a grid of saturated patches with
// sharp edges, and fine stripes, as an RGB image with values 0 ... 1.
cv::Mat3f Chart(int w, int h)
{
    cv::Mat3f chart(h, w);
    const cv::Vec3f patches[6] = {{0.9f, 0.1f, 0.1f},  {0.1f, 0.8f, 0.2f}, {0.15f, 0.2f, 0.9f},
                                  {0.9f, 0.85f, 0.1f}, {0.8f, 0.2f, 0.8f}, {0.95f, 0.95f, 0.95f}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / w;
            const float v = static_cast<float>(y) / h;
            // Each gradient stays within 0.1 ... 0.9, so scaling to 8 or 16 bits cannot overflow.
            cv::Vec3f c(0.5f + 0.4f * std::sin(6.0f * u), 0.5f + 0.4f * std::cos(5.0f * v),
                        0.5f + 0.4f * std::sin(4.0f * (u + v)));
            if (y > h / 4 && y < 3 * h / 4 && x > w / 8 && x < 7 * w / 8) {
                // Column and row index are added, so patches that share an edge differ in colour.
                // For 1224 x 1024 a patch is 204 x 256 pixels; x = 612, y = 512 gives (3 + 2) % 6
                // = 5, the near-white one.
                const int cell = ((x * 6) / w + (y * 4) / h) % 6;
                c = patches[cell];
            }
            if (y > 7 * h / 8) // stripes of decreasing period
                c = ((x / (1 + (x * 8) / w)) % 2) ? cv::Vec3f(0.8f, 0.8f, 0.8f) : cv::Vec3f(0.2f, 0.2f, 0.2f);
            chart(y, x) = c;
        }
    }
    return chart;
}

// Mosaics the chart in BayerRG order (R G / G B).
std::unique_ptr<CImageBitmap> Mosaic(const cv::Mat3f& chart, uint32_t bits)
{
    auto bitmap = std::make_unique<CImageBitmap>();
    bitmap->Resize(bits == 8 ? PixelFormat::BayerRG8 : PixelFormat::BayerRG16, chart.cols, chart.rows, 0, 0);
    const float scale = bits == 8 ? 255.0f : 65535.0f;
    for (int y = 0; y < chart.rows; ++y) {
        // The pointer is fetched for each line, so the bitmap's own line size is respected.
        uint8_t* line = bitmap->GetRawData(y);
        for (int x = 0; x < chart.cols; ++x) {
            const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            // Rounds before the cast, which would otherwise truncate and darken the mosaic: 0.95 *
            // 255 = 242.25 is stored as 242, 0.9 * 255 = 229.5 as 230.
            const float value = std::round(chart(y, x)[channel] * scale);
            if (bits == 8) {
                line[x] = static_cast<uint8_t>(value);
            } else {
                const uint16_t word = static_cast<uint16_t>(value);
                // Copies the word in host byte order without assuming that the byte pointer is
                // aligned for uint16_t.
                std::memcpy(line + 2 * x, &word, 2);
            }
        }
    }
    return bitmap;
}

std::unique_ptr<CImageBitmap> RandomBayer(uint32_t type)
{
    auto bitmap = std::make_unique<CImageBitmap>();
    bitmap->Resize(type, kWidth, kHeight, 0, 0);
    // A fixed seed makes the frame the same in every run. Filling byte by byte also serves the
    // 16-bit format, whose samples then span the full range.
    std::mt19937 rng(1);
    uint8_t* data = bitmap->GetRawData(0);
    for (uint32_t i = 0; i < bitmap->GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(rng());
    return bitmap;
}

const CImageBitmap& Input(uint32_t bits)
{
    // The first call builds both frames, whichever depth it asks for; later calls only return a
    // reference. Any depth other than 8 selects the 16-bit frame.
    static const auto in8 = RandomBayer(PixelFormat::BayerRG8);
    static const auto in16 = RandomBayer(PixelFormat::BayerRG16);
    return bits == 8 ? *in8 : *in16;
}

void SetRate(benchmark::State& state)
{
    // One iteration counts 2448 * 2048 = 5,013,504 pixels, so 100 iterations in one second show as
    // about 501 MPix/s. Call it after the timed loop, when the iteration count is complete.
    state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_Demosaic(benchmark::State& state, IAlgorithm* demosaic, uint32_t bits, bool sse)
{
    // The scalar and vector cases share one algorithm object, which may still carry the previous
    // case's switch, so it is set on every entry.
    demosaic->SetUsingSSE(sse);
    CDemosaicParams params;
    // Declared outside the loop so that iterations after the first can reuse its buffer.
    CImageBitmap out;
    for (auto _ : state) {
        const bool ok = demosaic->Execute(&Input(bits), &out, &params, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    SetRate(state);
}

void BM_OpenCVToBGRA(benchmark::State& state, uint32_t bits)
{
    const CImageBitmap& in = Input(bits);
    // A header over the library's buffer, without a copy. No step is passed, so OpenCV takes the
    // lines as packed: 2448 bytes each at 8 bits, 4896 at 16. The const_cast only satisfies the
    // constructor; cvtColor just reads the mosaic.
    const cv::Mat mosaic(kHeight, kWidth, bits == 8 ? CV_8UC1 : CV_16UC1, const_cast<uint8_t*>(in.GetRawData(0)));
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(mosaic, out, OpenCVBayerCodes(BayerOrder::RG).toBGRA);
        benchmark::DoNotOptimize(out.data);
    }
    SetRate(state);
}

// The algorithms live for the whole run.
void RegisterThroughput()
{
    // Static because the registered benchmarks keep only pointers to these objects and run after
    // this function has returned.
    static CSimpleDemosaicBilinear bilinear;
    static CSimpleDemosaicHQLinear hq;
    static CSimpleDemosaicPixelGroup pixelGroup;
    static CSimpleDemosaicColorized colorized;
    static CSimpleDemosaicOpenCV viaOpenCV;
    static CKQFDemosaicBilinear kqfBilinear;
    static CKQFDemosaicHQLinear kqfHQ;
    static CKQFDemosaicRawColor rawColor;
    struct SCase
    {
        const char* name;
        IAlgorithm* demosaic;
        uint32_t bits;
        bool sse;
    };
    const SCase cases[] = {
        {"Bilinear/RG8/scalar", &bilinear, 8, false},    {"Bilinear/RG8/SSE2", &bilinear, 8, true},
        {"Bilinear/RG16/scalar", &bilinear, 16, false},  {"Bilinear/RG16/SSSE3", &bilinear, 16, true},
        {"HQLinear/RG8/scalar", &hq, 8, false},          {"HQLinear/RG8/SSE2", &hq, 8, true},
        {"HQLinear/RG16/scalar", &hq, 16, false},        {"PixelGroup/RG8", &pixelGroup, 8, false},
        {"PixelGroup/RG16", &pixelGroup, 16, false},     {"Colorized/RG8", &colorized, 8, false},
        {"Colorized/RG16", &colorized, 16, false},       {"OpenCVDemosaic/RG8", &viaOpenCV, 8, false},
        {"OpenCVDemosaic/RG16", &viaOpenCV, 16, false},  {"KQFBilinear/RG8/scalar", &kqfBilinear, 8, false},
        {"KQFBilinear/RG8/SSE2", &kqfBilinear, 8, true}, {"KQFHQLinear/RG8", &kqfHQ, 8, false},
        {"KQFRawColor/RG8", &rawColor, 8, false},
    };
    // Name and arguments are copied at registration, so the case table itself may go out of scope.
    for (const SCase& c : cases)
        benchmark::RegisterBenchmark(c.name, BM_Demosaic, c.demosaic, c.bits, c.sse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cvtColor_BGRA/RG8", BM_OpenCVToBGRA, 8u)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cvtColor_BGRA/RG16", BM_OpenCVToBGRA, 16u)->Unit(benchmark::kMillisecond);
}

// PSNR (dB) over the inside of the image (a 4-pixel margin excluded, where
// every demosaic has its own edge treatment).
double Psnr(const cv::Mat3f& truth, const std::function<cv::Vec3f(int, int)>& pixel, float scale)
{
    const int margin = 4;
    double squared = 0;
    size_t count = 0;
    for (int y = margin; y < truth.rows - margin; ++y) {
        for (int x = margin; x < truth.cols - margin; ++x) {
            const cv::Vec3f p = pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // Dividing by the sample maximum brings the output to the chart's 0 ... 1 range,
                // so 8-bit and 16-bit figures are comparable.
                const double d = p[c] / scale - truth(y, x)[c];
                squared += d * d;
                ++count;
            }
        }
    }
    // The peak is 1, so a mean squared error of 0.001 gives 30 dB. An exact match gives infinity,
    // and an image no larger than the margins gives NaN because nothing was counted.
    return 10.0 * std::log10(1.0 / (squared / static_cast<double>(count)));
}

// RGB of an output pixel of a library demosaic, whatever its layout.
cv::Vec3f PixelOf(const CImageBitmap& out, int x, int y)
{
    uint32_t type = 0;
    out.GetPixelType(type);
    const uint8_t* line = out.GetRawData(static_cast<uint32_t>(y));
    // Blue comes first in memory here, so the bytes are read in reverse to return R, G, B; alpha
    // is dropped.
    if (type == PixelFormat::BGRA8Packed)
        return cv::Vec3f(line[4 * x + 2], line[4 * x + 1], line[4 * x]);
    if (type == PixelFormat::RGB8Packed)
        return cv::Vec3f(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
    // Every other type is read as three 16-bit words in R, G, B order, 6 bytes per pixel. The
    // values stay unscaled, and the caller passes the matching scale to Psnr.
    uint16_t w[3];
    std::memcpy(w, line + 6 * x, 6);
    return cv::Vec3f(w[0], w[1], w[2]);
}

void QualityTable()
{
    const cv::Mat3f chart = Chart(1224, 1024);
    struct SRow
    {
        std::string name;
        double psnr8;
        double psnr16;
    };
    std::vector<SRow> rows;
    // Adds one row per algorithm, running it at both depths with a fresh output bitmap each time.
    auto library = [&](const std::string& name, IAlgorithm& demosaic) {
        CDemosaicParams params;
        SRow row{name, 0, 0};
        for (uint32_t bits : {8u, 16u}) {
            const auto in = Mosaic(chart, bits);
            CImageBitmap out;
            // Stays NaN, and is printed as such, when Execute fails or the output is still a Bayer
            // mosaic.
            double psnr = std::nan("");
            // KQF demosaics pass 16-bit input through: no row entry then.
            uint32_t outType = 0;
            BayerOrder order;
            uint32_t outBits = 0;
            // The order matters: GetPixelType fills outType before BayerOrderOf examines it, and
            // PixelOf must not see a mosaic, which has one sample per pixel instead of three or
            // four.
            if (demosaic.Execute(in.get(), &out, &params, nullptr) && out.GetPixelType(outType) &&
                !BayerOrderOf(outType, order, outBits))
                psnr = Psnr(
                    chart, [&](int x, int y) { return PixelOf(out, x, y); }, bits == 8 ? 255.0f : 65535.0f);
            (bits == 8 ? row.psnr8 : row.psnr16) = psnr;
        }
        rows.push_back(row);
    };
    CSimpleDemosaicBilinear bilinear;
    CSimpleDemosaicHQLinear hq;
    CSimpleDemosaicPixelGroup pixelGroup;
    CSimpleDemosaicColorized colorized;
    CSimpleDemosaicOpenCV viaOpenCV;
    CKQFDemosaicBilinear kqfBilinear;
    CKQFDemosaicHQLinear kqfHQ;
    CKQFDemosaicRawColor rawColor;
    library("SimpleDemosaicBilinear", bilinear);
    library("SimpleDemosaicHQLinear", hq);
    library("SimpleDemosaicPixelGroup", pixelGroup);
    library("SimpleDemosaicColorized", colorized);
    library("SimpleDemosaicOpenCV", viaOpenCV);
    library("KQFDemosaicBilinear", kqfBilinear);
    library("KQFDemosaicHQLinear", kqfHQ);
    library("KQFDemosaicRawColor", rawColor);

    // OpenCV's own variants on the 8-bit mosaic.
    const auto in8 = Mosaic(chart, 8);
    // Shares the memory of in8, which therefore has to outlive it.
    const cv::Mat mosaic(chart.rows, chart.cols, CV_8UC1, in8->GetRawData(0));
    const auto& codes = OpenCVBayerCodes(BayerOrder::RG);
    struct SCv
    {
        const char* name;
        int code;
    };
    // OpenCV's "BayerBG" is the GenICam BayerRG of the mosaic (see OpenCVBayerCodes).
    for (const SCv& v : {SCv{"cv::cvtColor bilinear", codes.toRGB}, SCv{"cv::cvtColor VNG", cv::COLOR_BayerBG2BGR_VNG},
                         SCv{"cv::demosaicing EA", cv::COLOR_BayerBG2BGR_EA}}) {
        cv::Mat out;
        cv::demosaicing(mosaic, out, v.code);
        // The VNG and EA codes produce BGR while toRGB produces RGB, so the pixel reader swaps the
        // first and last channel for those two only.
        const bool bgr = v.code != codes.toRGB;
        const double psnr = Psnr(
            chart,
            [&](int x, int y) {
                const cv::Vec3b p = out.at<cv::Vec3b>(y, x);
                return bgr ? cv::Vec3f(p[2], p[1], p[0]) : cv::Vec3f(p[0], p[1], p[2]);
            },
            255.0f);
        // These variants are measured on the 8-bit mosaic alone, hence NaN in the 16-bit column.
        rows.push_back({v.name, psnr, std::nan("")});
    }
    // Best 8-bit result first. The 16-bit column takes no part in the order, so its NaN entries
    // cannot disturb it.
    std::sort(rows.begin(), rows.end(), [](const SRow& a, const SRow& b) { return a.psnr8 > b.psnr8; });
    std::printf(
        "\nQuality: PSNR (dB) against the ground truth of a 1224 x 1024 synthetic chart mosaicked as BayerRG\n");
    std::printf("%-28s %10s %10s\n", "demosaic", "8-bit", "16-bit");
    for (const auto& r : rows)
        std::printf("%-28s %10.2f %10.2f\n", r.name.c_str(), r.psnr8, r.psnr16);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Applies to the whole process, so it also covers OpenCV calls made inside the library's own
    // demosaics.
    cv::setNumThreads(1);
    // Build the inputs before timing anything.
    Input(8);
    Input(16);
    QualityTable();
    benchmark::Initialize(&argc, argv);
    // Registration has to precede RunSpecifiedBenchmarks, which runs only what is registered by
    // then.
    RegisterThroughput();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
