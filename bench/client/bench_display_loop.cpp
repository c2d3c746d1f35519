// Cost on the GUI thread of showing one 1280 x 1024 Mono8 frame the way the
// display loop does it with the central display, a preview and a floating
// display on: copy out of the received image ("CopyImageBitmap"), one
// conversion into the QImage the three views share, and their paints
// (coalesced, as the event loop does them). The views sit in a main window
// and two dock widgets, as in the viewer. The panel's filter chain with
// every filter off passes the image on without a copy; bench_filter_chain
// measures it with the filters on.
//
// Two ways are measured, interleaved over rounds in the same run:
//   now:    the display loop as it is (a spare image takes each new frame,
//           the image boxes paint opaque);
//   before: the former way (the shared image filled in place, which copies
//           it first, and boxes that let their dock repaint beneath them).
// The figure is the GUI thread's CPU time per frame (thread CPU clock, so a
// busy machine does not inflate it), and from it the thread's idle share at
// 30 frames per second; the goal is at least half the time idle.
//
//   bench_client_display [frames per round] [rounds]   (default 60 and 5;
//                                                     offscreen platform
//                                                     unless QT_QPA_PLATFORM)
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CImageBox.h"
#include "CopyToQImage.h"
#include "OpticoreInterfaces.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 1024;
constexpr double kFramesPerSecond = 30.0;
constexpr double kRequiredIdleShare = 0.5;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

using Bitmap = ovra::TInterfaceBase<ovra::IImageBitmapInterface, void*>;

// The window's three views of one camera.
struct SViews
{
    QMainWindow window;
    ovra::CImageBox* central = new ovra::CImageBox;
    ovra::CImageBox* preview = new ovra::CImageBox;
    ovra::CImageBox* floating = new ovra::CImageBox;
    QDockWidget* previewDock = new QDockWidget("Preview");
    QDockWidget* floatingDock = new QDockWidget("Display");

    SViews()
    {
        window.setCentralWidget(central);
        preview->Init("preview");
        previewDock->setWidget(preview);
        window.addDockWidget(Qt::TopDockWidgetArea, previewDock);
        floating->SetFloating();
        floatingDock->setWidget(floating);
        window.addDockWidget(Qt::RightDockWidgetArea, floatingDock);
        floatingDock->setFloating(true);
        floatingDock->resize(640, 540);
        window.resize(900, 1000);
        window.show();
        floatingDock->show();
        QCoreApplication::processEvents();
    }

    void SetOpaque(bool opaque)
    {
        for (ovra::CImageBox* box : {central, preview, floating})
            box->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }

    void Show(const QImage& image, bool fit)
    {
        for (ovra::CImageBox* box : {central, preview, floating}) {
            box->SetImage(&image);
            if (fit && box != central)
                box->ResizeImageBox();
            box->update();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QApplication application(argc, argv);
    ovra::InitImageProcAPI();
    int status = 0;
    {
        auto api = ovra::GetImageProcAPI();
        Bitmap received, cameraBitmap;
        api.CreateBitmap(&received);
        api.CreateBitmap(&cameraBitmap);
        received.Resize(ovra::pixel::Mono8, kWidth, kHeight, 0, 0);
        uint8_t* data = received.GetRawData(0);
        const uint32_t size = received.GetRawDataSize();
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 2654435761u >> 24);
        const auto copy = api.GetAlgorithmByName("CopyImageBitmap");
        const ovra::TInterfaceBase<ovra::IParamsInterface, void*> noParams;
        const ovra::TInterfaceBase<ovra::IResultsInterface, void*> noResults;
        SViews views;
        QImage display, spare;

        // One frame on the GUI thread, from the received image to the paints.
        auto showFrame = [&](int frame, bool before) {
            data[frame % size] ^= 0xFF; // a new frame
            api.ExecuteAlgorithm(copy, received, cameraBitmap, noParams, noResults);
            if (before)
                ovra::CopyToQImage(display, cameraBitmap);
            else
                ovra::CopyToSharedQImage(display, spare, cameraBitmap);
            views.Show(display, frame == 0);
            QCoreApplication::processEvents();
        };
        showFrame(0, false);
        if (display.size() != QSize(int(kWidth), int(kHeight))) {
            std::printf("display loop: the frame did not reach the views (%d x %d)\n", display.width(),
                        display.height());
            status = 1;
        }

        std::vector<double> now, before;
        quint64 drawnBefore = views.central->FramesDrawn();
        for (int round = 0; round < rounds && status == 0; ++round) {
            for (const bool old : {round % 2 == 0, round % 2 != 0}) {
                views.SetOpaque(!old);
                const double t0 = ThreadCpuMs();
                for (int frame = 1; frame <= frames; ++frame)
                    showFrame(frame, old);
                (old ? before : now).push_back((ThreadCpuMs() - t0) / frames);
            }
        }
        const quint64 drawn = views.central->FramesDrawn() - drawnBefore;
        const double nowMs = Median(now), beforeMs = Median(before);
        const double idleNow = 1.0 - nowMs * kFramesPerSecond / 1000.0;
        const double idleBefore = 1.0 - beforeMs * kFramesPerSecond / 1000.0;
        std::printf("display loop, %u x %u Mono8, display + preview + floating display, %d rounds of %d frames:\n",
                    kWidth, kHeight, rounds, frames);
        std::printf("  GUI thread CPU per frame: %.2f ms now, %.2f ms before (median of rounds)\n", nowMs, beforeMs);
        std::printf("  central view drew %llu of %d frames\n", static_cast<unsigned long long>(drawn),
                    2 * rounds * frames);
        std::printf("  GUI thread idle share at %.0f frames/s: %.1f %% now, %.1f %% before (goal >= %.0f %%)\n",
                    kFramesPerSecond, 100.0 * idleNow, 100.0 * idleBefore, 100.0 * kRequiredIdleShare);
        const bool ok = idleNow >= kRequiredIdleShare && status == 0;
        std::printf("  verdict: %s (idle share %s %.0f %%)\n", ok ? "OK" : "TOO SLOW", ok ? ">=" : "<",
                    100.0 * kRequiredIdleShare);
        api.DestroyBitmap(received);
        api.DestroyBitmap(cameraBitmap);
    }
    ovra::ExitImageProcAPI();
    return status;
}
