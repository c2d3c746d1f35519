// The three views of a camera (central display, preview, floating display)
// as the display loop feeds them: one conversion per frame shared by all
// three, each view shows the bytes the camera sent, paints each frame once,
// and its dock is not painted again beneath it.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>

#include <array>
#include <chrono>
#include <map>
#include <memory>

#include "CImageBox.h"
#include "CopyToQImage.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// Counts the paint events of every object it watches.
class CPaintCounter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
    std::map<QObject*, int> paints;
};

class DisplayViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitImageProcAPI(); }
    static void TearDownTestSuite() { ExitImageProcAPI(); }

    void SetUp() override
    {
        test::TestApp();
        api = GetImageProcAPI();
        api.CreateBitmap(&bitmap);
        ASSERT_TRUE(bitmap.Resize(pixel::Mono8, kWidth, kHeight, 0, 0));
        window = std::make_unique<QMainWindow>();
        central = new CImageBox;
        preview = new CImageBox;
        floating = new CImageBox;
        previewDock = new QDockWidget("Preview");
        floatingDock = new QDockWidget("Display");
        window->setCentralWidget(central);
        preview->Init("preview");
        previewDock->setWidget(preview);
        window->addDockWidget(Qt::TopDockWidgetArea, previewDock);
        floating->SetFloating();
        floatingDock->setWidget(floating);
        window->addDockWidget(Qt::RightDockWidgetArea, floatingDock);
        floatingDock->setFloating(true);
        window->resize(500, 600);
        for (QObject* watched : Watched())
            watched->installEventFilter(&counter);
        window->show();
        floatingDock->show();
        // The first paints of the new window are over before a frame comes.
        ASSERT_TRUE(ProcessUntil(
            [&] {
                for (CImageBox* box : Views())
                    if (counter.paints[box] == 0)
                        return false;
                return true;
            },
            10s));
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        api.DestroyBitmap(bitmap);
    }

    // The camera's frame number n: byte i is a pattern of i and n.
    static uint8_t Byte(uint32_t i, int n) { return uint8_t(i * 7 + n * 31 + i / kWidth); }

    // What the display loop does with a new frame for all three views.
    void Arrive(int n)
    {
        uint8_t* data = bitmap.GetRawData(0);
        for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
            data[i] = Byte(i, n);
        CopyToSharedQImage(display, spare, bitmap);
        for (CImageBox* box : Views()) {
            box->SetImage(&display);
            box->update();
        }
    }

    std::array<CImageBox*, 3> Views() const { return {central, preview, floating}; }
    std::array<QObject*, 5> Watched() const { return {central, preview, floating, previewDock, floatingDock}; }

    // The grey level the box shows at widget point (x, y), at zoom 1.
    static int Shown(const QImage& grab, int x, int y) { return qGray(grab.pixel(x, y)); }

    TInterfaceBase<IImageProcAPIInterface, void*> api;
    TInterfaceBase<IImageBitmapInterface, void*> bitmap;
    QImage display, spare;
    std::unique_ptr<QMainWindow> window; // owns the views and docks
    CImageBox* central = nullptr;
    CImageBox* preview = nullptr;
    CImageBox* floating = nullptr;
    QDockWidget* previewDock = nullptr;
    QDockWidget* floatingDock = nullptr;
    CPaintCounter counter;
};

TEST_F(DisplayViewsTest, EachViewShowsTheCameraBytesAndPaintsEachFrameOnce)
{
    for (int n = 1; n <= 4; ++n) {
        const std::map<QObject*, int> before = counter.paints; // grabs paint too
        Arrive(n);
        ASSERT_TRUE(ProcessUntil(
            [&] {
                for (CImageBox* box : Views())
                    if (box->FramesDrawn() < quint64(n))
                        return false;
                return true;
            },
            10s))
            << "frame " << n;
        QCoreApplication::processEvents();
        std::map<QObject*, int> painted;
        for (const auto& [watched, paints] : counter.paints)
            painted[watched] = paints - (before.count(watched) ? before.at(watched) : 0);
        // A view paints every pixel it covers: its dock is not painted again
        // beneath it for a new frame.
        EXPECT_EQ(painted[previewDock], 0) << "frame " << n;
        EXPECT_EQ(painted[floatingDock], 0) << "frame " << n;
        for (CImageBox* box : Views()) {
            SCOPED_TRACE(box == central ? "central" : box == preview ? "preview" : "floating");
            EXPECT_EQ(box->FramesDrawn(), quint64(n));
            EXPECT_EQ(painted[box], 1) << "one paint per frame, frame " << n;
            EXPECT_EQ(box->ImageSize(), QSize(kWidth, kHeight));
            const QImage grab = box->grab().toImage();
            const int w = std::min(grab.width(), int(kWidth)), h = std::min(grab.height(), int(kHeight));
            ASSERT_GT(w, 0);
            ASSERT_GT(h, 0);
            for (int y = 0; y < h; y += 3)
                for (int x = 0; x < w; x += 5)
                    ASSERT_EQ(Shown(grab, x, y), Byte(uint32_t(y) * kWidth + uint32_t(x), n))
                        << "frame " << n << " at " << x << "," << y;
        }
    }
    // A paint without a new frame draws no frame.
    central->repaint();
    EXPECT_EQ(central->FramesDrawn(), 4u);
}

TEST_F(DisplayViewsTest, AViewKeepsItsFrameWhileTheNextOnesAreFilledWithoutCopies)
{
    CImageBox held; // a view that stopped taking frames (a hidden preview)
    held.resize(kWidth, kHeight);
    Arrive(1);
    held.SetImage(&display);
    std::map<const uchar*, int> buffers;
    for (int n = 2; n <= 7; ++n) {
        Arrive(n);
        ASSERT_EQ(display.pixelIndex(5, 2), Byte(2 * kWidth + 5, n));
        if (n >= 4)
            ++buffers[display.constBits()];
    }
    // Frame 1 as the camera sent it, untouched by the frames after it.
    const QImage shown = held.grab().toImage();
    for (uint32_t y = 0; y < kHeight; y += 7)
        for (uint32_t x = 0; x < kWidth; x += 11)
            ASSERT_EQ(Shown(shown, int(x), int(y)), Byte(y * kWidth + x, 1)) << x << "," << y;
    // Once warm, the frames alternate between two buffers: no copy, no
    // allocation per frame.
    EXPECT_EQ(buffers.size(), 2u);
}

} // namespace
} // namespace ovra
