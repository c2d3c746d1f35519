// Cost of showing one frame of a 2448 x 2048 BayerRG8 camera the way the
// display loop does it on the GUI thread: copy out of the received image
// ("CopyImageBitmap"), the panel's filter chain (every filter off: a
// pass-through without copy), the conversion into a QImage, and the
// paint of the central box (pixmap upload and the visible part) and of a
// preview box. The reference is memcpy of the same frame in the same run.
// At 30 frames per second the GUI thread must keep at least half its time
// idle for the user's input and the other panels.
//
//   bench_client_display [frames]     (default 120, offscreen platform)
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CImageBox.h"
#include "CopyToQImage.h"
#include "OpticoreInterfaces.h"
#include "panels/Panels.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;
constexpr double kFramesPerSecond = 30.0;
constexpr double kRequiredIdleShare = 0.5;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct SCosts
{
    double copy = 0, filter = 0, conversion = 0, paint = 0;
    double Total() const { return copy + filter + conversion + paint; }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    QApplication application(argc, argv);
    ovra::InitImageProcAPI();
    {
        auto api = ovra::GetImageProcAPI();
        ovra::TInterfaceBase<ovra::IImageBitmapInterface, void*> received, cameraBitmap;
        api.CreateBitmap(&received);
        api.CreateBitmap(&cameraBitmap);
        received.Resize(ovra::pixel::BayerRG8, kWidth, kHeight, 0, 0);
        uint8_t* data = received.GetRawData(0);
        const uint32_t size = received.GetRawDataSize();
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 2654435761u >> 24);
        const auto copy = api.GetAlgorithmByName("CopyImageBitmap");
        const ovra::TInterfaceBase<ovra::IParamsInterface, void*> noParams;
        const ovra::TInterfaceBase<ovra::IResultsInterface, void*> noResults;

        ovra::CImageProcessingDlg panel(nullptr, Qt::WindowFlags(), &api, ovra::IDevice());
        // The central box as the default window lays it out, and one preview.
        ovra::CImageBox central;
        central.resize(657, 826);
        central.show();
        ovra::CImageBox preview;
        preview.Init("preview");
        preview.resize(200, 167);
        preview.show();
        QCoreApplication::processEvents();
        QImage display;

        SCosts costs;
        std::vector<uint8_t> reference(size);
        Clock::duration memcpyTime{};
        for (int frame = 0; frame < frames; ++frame) {
            data[frame % size] ^= 0xFF;  // a new frame
            auto t0 = Clock::now();
            api.ExecuteAlgorithm(copy, received, cameraBitmap, noParams, noResults);
            auto t1 = Clock::now();
            panel.DoFilterImage(cameraBitmap);
            auto t2 = Clock::now();
            ovra::CopyToQImage(display, *panel.GetFilteredImage());
            auto t3 = Clock::now();
            central.SetImage(&display);
            central.repaint();
            preview.SetImage(&display);
            preview.repaint();
            auto t4 = Clock::now();
            costs.copy += Milliseconds(t1 - t0);
            costs.filter += Milliseconds(t2 - t1);
            costs.conversion += Milliseconds(t3 - t2);
            costs.paint += Milliseconds(t4 - t3);
            const auto m0 = Clock::now();
            std::memcpy(reference.data(), data, size);
            memcpyTime += Clock::now() - m0;
        }
        costs.copy /= frames;
        costs.filter /= frames;
        costs.conversion /= frames;
        costs.paint /= frames;
        const double memcpyMs = Milliseconds(memcpyTime) / frames;
        const double perFrame = costs.Total();
        const double busy = perFrame * kFramesPerSecond / 1000.0;
        const double idle = 1.0 - busy;
        std::printf("display loop, %u x %u BayerRG8, %d frames:\n", kWidth, kHeight, frames);
        std::printf("  per frame: %.2f ms (copy %.2f, filter %.2f, conversion %.2f, paint %.2f)\n", perFrame,
                    costs.copy, costs.filter, costs.conversion, costs.paint);
        std::printf("  reference: memcpy of one frame %.2f ms; the loop costs %.1f memcpy\n", memcpyMs,
                    memcpyMs > 0 ? perFrame / memcpyMs : 0.0);
        std::printf("  GUI thread idle share at %.0f frames/s: %.1f %% (reference: frame interval %.1f ms)\n",
                    kFramesPerSecond, 100.0 * idle, 1000.0 / kFramesPerSecond);
        const bool ok = idle >= kRequiredIdleShare;
        std::printf("  verdict: %s (idle share %s %.0f %%)\n", ok ? "OK" : "TOO SLOW", ok ? ">=" : "<",
                    100.0 * kRequiredIdleShare);
        api.DestroyBitmap(received);
        api.DestroyBitmap(cameraBitmap);
    }
    ovra::ExitImageProcAPI();
    return 0;
}
