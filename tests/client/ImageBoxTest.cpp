// The image box: zoom about a point, clamping, fitting, preview clicks and
// what it paints.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "CImageBox.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

// Drives one box widget through direct calls and synthetic Qt events, then checks its zoom,
// offset, signals and painted pixels. Input events go straight to the widget and painting is read
// back through grab or render, so most cases work without a shown window. A widget point maps to
// the image as (point - offset) / zoom, and the expected numbers follow from that. Images are
// handed over by pointer, usually before the view is set, because fitting needs the image's size.
// Two cases compare paintings with each other instead of with fixed colours: one against a 32-bit
// twin, one over two different backgrounds.
class ImageBoxTest : public ::testing::Test
{
protected:
    // A QWidget can only be constructed once a QApplication exists, so this has to run before a
    // test body creates its box.
    void SetUp() override { test::TestApp(); }

    static void Wheel(CImageBox& box, QPoint at, int delta)
    {
        // The pixel delta stays empty and the movement goes into the angle delta, where 120 is one
        // notch of an ordinary wheel. The sign gives the direction: positive zooms in.
        QWheelEvent event(QPointF(at), QPointF(box.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers synchronously, so callers can check zoom and offset on the next line
        // without running an event loop.
        QApplication::sendEvent(&box, &event);
    }

    static QImage Gradient(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // Neighbouring pixels differ: one step in x moves red by 7, one step in y moves green by
        // 5, both modulo 256. A painting that is off by a single pixel therefore fails a colour
        // comparison.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + y) & 0xFF));
        return image;
    }
};

TEST_F(ImageBoxTest, WheelZoomsAboutTheCursorAndClampsAtBothEnds)
{
    CImageBox box;
    box.resize(400, 300);
    Wheel(box, QPoint(100, 50), 120);
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.5);
    // The image point under the cursor must stay there: offset = cursor * (1 - 1.5), so (100, 50)
    // gives (-50, -25).
    EXPECT_EQ(box.Offset(), QPointF(-50, -25));
    // More notches than the zoom table has steps, so the index has to stop at its upper end. The
    // 40 notches back likewise exceed the 26 steps from index 29 down to 3.
    for (int i = 0; i < 20; ++i)
        Wheel(box, QPoint(100, 50), 120);
    EXPECT_EQ(box.ZoomIndex(), 29);
    EXPECT_DOUBLE_EQ(box.Zoom(), 90);
    for (int i = 0; i < 40; ++i)
        Wheel(box, QPoint(100, 50), -120);
    EXPECT_EQ(box.ZoomIndex(), 3);
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.0 / 90);
}

TEST_F(ImageBoxTest, ZoomInStepsAboutTheCentreAndResetRestores)
{
    CImageBox box;
    box.resize(400, 300);
    box.OnZoomIn();
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.5);
    // The fixed point is now the middle of the 400 x 300 box: (200, 150) * (1 - 1.5) = (-100,
    // -75).
    EXPECT_EQ(box.Offset(), QPointF(-100, -75));
    box.OnZoomReset();
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.0);
    EXPECT_EQ(box.Offset(), QPointF(0, 0));
}

TEST_F(ImageBoxTest, FittingUsesTheSmallerRatioAndWaitsForAnImage)
{
    CImageBox box;
    box.resize(400, 400);
    box.ResizeImageBox(); // no image: nothing to divide by
    // A zero ratio must leave the zoom at 1; taken over as a zoom it would make the mapping back
    // to image pixels divide by zero.
    box.FitImageBox(0.0);
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.0);
    double h = 0, v = 0;
    EXPECT_FALSE(box.GetRatios(h, v));

    const QImage image = Gradient(1000, 500);
    box.SetImage(&image);
    box.ResizeImageBox();
    // The ratios are 400 / 1000 = 0.4 and 400 / 500 = 0.8. The smaller one keeps the whole image
    // visible, which then measures 400 x 200.
    EXPECT_DOUBLE_EQ(box.Zoom(), 0.4);
    int x = 0, y = 0;
    box.GetXAndY(x, y);
    EXPECT_EQ(QSize(x, y), QSize(400, 200));

    box.SetImage(nullptr);
    EXPECT_FALSE(box.HasImage());
}

TEST_F(ImageBoxTest, PreviewReportsPressesAndIgnoresWheelAndDrag)
{
    CImageBox box;
    box.Init("tip");
    box.resize(200, 200);
    QSignalSpy clicked(&box, &CImageBox::clickedPreview);
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(&box, QPoint(60, 60));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    Wheel(box, QPoint(10, 10), 120);
    // Only the press counts: the move of 50 pixels, the release and the wheel notch add no signal
    // and leave offset and zoom untouched.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.Offset(), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.0);
    EXPECT_EQ(box.maximumSize(), QSize(400, 400));

    // An empty image with the resize flag set must not fit (zero size).
    box.ShouldResizePreview(true);
    // Not the same case as a null pointer: an image is set, but its width and height are 0, so a
    // fit would divide by zero.
    QImage empty;
    box.SetImage(&empty);
    EXPECT_DOUBLE_EQ(box.Zoom(), 1.0);
}

TEST_F(ImageBoxTest, PaintsTheImageUnderTheZoom)
{
    CImageBox box;
    box.resize(200, 150);
    const QImage image = Gradient(300, 200);
    box.SetImage(&image);
    box.SetTranslation(2.0, QPointF(-20, -10));
    const QImage shown = box.grab().toImage();
    // The loop below reads one grabbed pixel per widget pixel, which holds only if the grab has
    // the widget's own size.
    ASSERT_EQ(shown.size(), QSize(200, 150));
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 5) {
            // The inverse of the view: x = 5 shows image column (5 + 20) / 2 = 12. The loop steps
            // 5 and 7 are odd, so both halves of a doubled pixel get sampled.
            const int ix = (x + 20) / 2, iy = (y + 10) / 2;
            ASSERT_EQ(shown.pixel(x, y), image.pixel(ix, iy)) << "at " << x << "," << y;
        }
    // Outside the image the background is black.
    box.SetTranslation(1.0, QPointF(150, 0));
    EXPECT_EQ(box.grab().toImage().pixel(10, 10), qRgb(0, 0, 0));
}

// Images of 8 and 24 bits are converted once per frame before they are
// drawn: every zoom and offset shows exactly what the same image in 32
// bits shows, a later paint of the same frame too, and the next frame
// replaces the converted part.
TEST_F(ImageBoxTest, EightAndTwentyFourBitImagesPaintAsTheirThirtyTwoBitForm)
{
    // The odd width matters: 301 bytes per 8-bit row and 903 per 24-bit row are both padded to a
    // multiple of four, so a conversion that ignores the row stride would skew the picture.
    const QImage colour = Gradient(301, 203);
    QImage indexed(301, 203, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 200; ++i) // fewer colours than indices: the rest show black
        table.push_back(qRgb(i, 255 - i, (i * 3) & 0xFF));
    indexed.setColorTable(table);
    // Since 3 is odd and a row has more than 256 pixels, each row contains every index from 0 to
    // 255, including those from 200 up that have no colour in the table.
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x)
            indexed.scanLine(y)[x] = uchar((x * 3 + y * 7) & 0xFF);
    // A camera's mono frame: indices into a grey ramp.
    QImage mono(indexed);
    QVector<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(qRgb(i, i, i));
    // Setting the table detaches this copy, so the indexed image keeps its own 200 colours.
    mono.setColorTable(ramp);
    const QImage images[] = {indexed, mono, colour.convertToFormat(QImage::Format_Grayscale8),
                             colour.convertToFormat(QImage::Format_RGB888)};
    struct SView
    {
        double zoom;
        QPointF offset;
    };
    // The views mix whole, fractional and reducing zooms with fractional offsets. With zoom 2 and
    // offset -301 the box's left edge falls in the middle of an image pixel, at 150.5.
    const SView views[] = {{1.0, {0, 0}},          {0.4, {3, 5}},    {1000.0 / 1024, {-7, 0}},
                           {1.5, {-20.5, -10.25}}, {2.0, {-301, 0}}, {1.0 / 3, {10, 10}}};
    CImageBox box, reference;
    box.resize(240, 170);
    reference.resize(240, 170);
    for (const QImage& image : images) {
        const QImage wide = image.convertToFormat(QImage::Format_RGB32);
        box.SetImage(&image);
        reference.SetImage(&wide);
        for (const SView& view : views) {
            SCOPED_TRACE(::testing::Message() << "format " << image.format() << ", zoom " << view.zoom);
            box.SetTranslation(view.zoom, view.offset);
            reference.SetTranslation(view.zoom, view.offset);
            const QImage expected = reference.grab().toImage();
            EXPECT_EQ(box.grab().toImage(), expected);
            // Repaints only a rectangle after the full paint of the same frame, so it must match
            // the same cut-out of the reference.
            EXPECT_EQ(box.grab(QRect(50, 40, 30, 20)).toImage(), expected.copy(50, 40, 30, 20)) << "a part";
        }
    }
    // The next frame, at the same zoom and offset, shows its own pixels.
    const QImage next = images[1].mirrored(true, false);
    const QImage nextWide = next.convertToFormat(QImage::Format_RGB32);
    box.SetImage(&next);
    reference.SetImage(&nextWide);
    EXPECT_EQ(box.grab().toImage(), reference.grab().toImage());
}

// The box is opaque: every pixel of every paint is its own, the image's or
// the background's, whatever was there before (here red or blue), at the
// image's edges under any zoom too, and beneath an image with alpha.
TEST_F(ImageBoxTest, EveryPaintCoversTheWholeBoxOnce)
{
    QImage translucent = Gradient(150, 110).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0x00FFFFFFu) | 0x80000000u);
    // Index 200 of the grey ramp gives a uniform grey, distinct from the black background and from
    // both fill colours.
    QImage mono(150, 110, QImage::Format_Indexed8);
    QVector<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(qRgb(i, i, i));
    mono.setColorTable(ramp);
    mono.fill(200);
    const QImage images[] = {Gradient(150, 110), mono, translucent};
    struct SView
    {
        double zoom;
        QPointF offset;
    };
    // The last view puts the 300 pixel wide picture at -400 to -100, wholly outside the box, so
    // the background alone has to cover everything.
    const SView views[] = {{1.0, {0, 0}},          {1.0, {20, 15}},     {0.7, {3.4, 5.6}},
                           {1.5, {-20.5, -10.25}}, {1.0 / 3, {10, 10}}, {2.0, {-400, 0}}};
    for (const bool preview : {false, true}) {
        CImageBox box;
        if (preview)
            box.SetPreview();
        box.resize(240, 170);
        for (const QImage& image : images) {
            box.SetImage(&image);
            for (const SView& view : views) {
                SCOPED_TRACE(::testing::Message() << "preview " << preview << ", format " << image.format() << ", zoom "
                                                  << view.zoom << ", offset " << view.offset.x());
                box.SetTranslation(view.zoom, view.offset);
                QImage onRed(box.size(), QImage::Format_RGB32), onBlue(box.size(), QImage::Format_RGB32);
                onRed.fill(Qt::red);
                onBlue.fill(Qt::blue);
                // Empty render flags keep Qt from drawing the window background first. A pixel the
                // box leaves out, or blends with what lies below, stays reddish in one picture and
                // bluish in the other.
                box.render(&onRed, QPoint(), QRegion(), QWidget::RenderFlags());
                box.render(&onBlue, QPoint(), QRegion(), QWidget::RenderFlags());
                EXPECT_EQ(onRed, onBlue);
            }
        }
    }
}

// The cursor's image pixel under every view the box offers, and whether it
// is on the image at all: the background beside or below a fitted,
// zoomed-out or panned image, and the box left by the cursor, are not.
TEST_F(ImageBoxTest, CursorPositionIsTheImagePixelUnderItOrOffTheImage)
{
    enum class EView {
        Plain,
        Fitted,
        Stretched,
        ZoomedOutAndPanned,
        Panned,
    };
    struct Case
    {
        const char* name;
        EView view;
        // The expected values take the centre of the widget pixel. At zoom 0.5 and offset (50,
        // 40), point (60, 50) gives (60.5 - 50) / 0.5 = 21 and (50.5 - 40) / 0.5 = 21. Panned by
        // 10, x = 9 gives -0.5, which must count as off the image and not be cut to column 0.
        QPoint widget;
        bool onImage;
        QPoint image; // when on the image
    };
    // A 200 x 100 image in a 400 x 300 box: fitted at zoom 2 it covers
    // 400 x 200; stretched, 2 across and 3 down.
    const Case cases[] = {
        {"1:1 inside", EView::Plain, {10, 20}, true, {10, 20}},
        {"1:1 last pixel", EView::Plain, {199, 99}, true, {199, 99}},
        {"1:1 right of the image", EView::Plain, {200, 50}, false, {}},
        {"1:1 below the image", EView::Plain, {50, 250}, false, {}},
        {"fitted inside", EView::Fitted, {399, 199}, true, {199, 99}},
        {"fitted, band below", EView::Fitted, {100, 200}, false, {}},
        {"stretched corner", EView::Stretched, {399, 299}, true, {199, 99}},
        {"stretched middle", EView::Stretched, {200, 150}, true, {100, 50}},
        {"zoomed out, panned, inside", EView::ZoomedOutAndPanned, {60, 50}, true, {21, 21}},
        {"zoomed out, panned, left", EView::ZoomedOutAndPanned, {49, 60}, false, {}},
        {"panned, half a pixel left", EView::Panned, {9, 20}, false, {}},
        {"panned, first pixel", EView::Panned, {10, 10}, true, {0, 0}},
    };
    const QImage image = Gradient(200, 100);
    for (const Case& c : cases) {
        // A new box for each case, so no cursor position or view carries over and the check before
        // the first move is meaningful.
        CImageBox box;
        box.resize(400, 300);
        box.SetImage(&image);
        switch (c.view) {
        case EView::Plain: break;
        case EView::Fitted: box.ResizeImageBox(); break;
        case EView::Stretched: box.StretchImageBox(); break;
        case EView::ZoomedOutAndPanned: box.SetTranslation(0.5, QPointF(50, 40)); break;
        case EView::Panned: box.SetTranslation(1.0, QPointF(10, 10)); break;
        }
        EXPECT_FALSE(box.CursorOnImage()) << c.name << ": the cursor was never over the box";
        // No button is held, so the move only reports the cursor and cannot pan the view.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.widget), QPointF(box.mapToGlobal(c.widget)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &move);
        EXPECT_EQ(box.CursorOnImage(), c.onImage) << c.name;
        if (c.onImage) {
            EXPECT_EQ(box.CursorImagePosition(), c.image) << c.name;
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&box, &leave);
        EXPECT_FALSE(box.CursorOnImage()) << c.name << ": the cursor left the box";
    }
}

TEST_F(ImageBoxTest, DragPansAndDoubleClickResetsAFloatingBox)
{
    QWidget parent;
    // The parent owns the box and deletes it at the end of the test; the spies, declared later,
    // are gone before that.
    auto* box = new CImageBox(&parent);
    box->SetFloating();
    box->resize(200, 200);
    parent.show();
    QSignalSpy clicked(box, &CImageBox::clickedWindow);
    QSignalSpy doubleClicked(box, &CImageBox::doubleClickedWindow);
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Built by hand so that the left button is stated as held. From the press at (10, 10) to (40,
    // 30) the offset moves by (30, 20).
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(box->mapToGlobal(QPoint(40, 30))), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    EXPECT_EQ(box->Offset(), QPointF(30, 20));
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_EQ(box->Offset(), QPointF(0, 0));
    // Only a lower bound, as the number of clicks that the press and the double click add up to is
    // not fixed here; the double click itself must be reported exactly once.
    EXPECT_GE(clicked.count(), 1);
    ASSERT_EQ(doubleClicked.count(), 1);
    // The signal carries the parent widget, not the box. The count asserted before keeps front()
    // off an empty list.
    EXPECT_EQ(doubleClicked.front().front().value<QWidget*>(), &parent);
}

} // namespace
} // namespace ovra
