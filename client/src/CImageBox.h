// The widget that shows one image with zoom and pan: the main window's
// central image, each camera's preview (which only reports clicks) and the
// image of each floating display (which also reports clicks).
#pragma once

#include <QBrush>
#include <QPen>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <memory>

class QPainter;
class QRegion;
class QTransform;

namespace ovra {

class CImageBox : public QWidget
{
    Q_OBJECT
public:
    explicit CImageBox(QWidget* parent = nullptr);
    ~CImageBox() override;

    // Makes this a preview box with the given tool tip, 200 to 400 pixels.
    void Init(const QString& toolTip);
    // Documented members; the window uses Init. Callers may rely on them.
    void SetPreview() { m_preview = true; }
    void SetFloating() { m_floating = true; }
    bool IsPreview() const { return m_preview; }
    bool IsFloating() const { return m_floating; }
    void ShouldResizePreview(bool resize) { m_resizeOnNextImage = resize; }
    // The next image given is fitted into the box (a display that opens
    // before its first frame).
    void FitNextImage() { m_resizeOnNextImage = true; }

    void ResetWindow();
    // Fits the whole image into the box (zoom = the smaller ratio).
    void ResizeImageBox();
    // Zoom = factor when above 0.01, else the smaller of the two scales.
    void FitImageBox(double factor);
    // Fills the box, aspect not kept.
    void StretchImageBox();
    // Widget size over image size per axis; false (and 1.0) while no image.
    bool GetRatios(double& horizontal, double& vertical) const;

    void SetXAndY(int x, int y);
    void GetXAndY(int& x, int& y) const;

    // The view, for the status bar and tests.
    double Zoom() const;
    QPointF Offset() const;
    // The image's size on the screen at the present scales.
    QSizeF ShownSize() const;
    int ZoomIndex() const { return m_zoomIndex; }
    QPoint CursorWidgetPosition() const { return QPoint(m_cursorX, m_cursorY); }
    // The image pixel under the cursor with the view as it is now (negative
    // left of or above the image).
    QPoint CursorImagePosition() const;
    // Whether the cursor is over the box and on a pixel of the image shown
    // (not on the background beside or below it).
    bool CursorOnImage() const;
    bool HasImage() const;
    // Paints that showed a frame set since the paint before: each frame
    // counts once, however often the box is painted.
    quint64 FramesDrawn() const;
    QSize ImageSize() const;
    // The image as last given to SetImage.
    const QImage& Image() const;

    static double ZoomFactor(int index);

public slots:
    void SetImage(const QImage* image);
    void SetTranslation(double zoom, const QPointF& offset);
    // Moves the image (its top-left corner in box pixels); the zoom stays.
    void SetOffset(const QPointF& offset);
    void SetState(bool marker);
    // A text drawn over the image in a red band, for a camera that was lost:
    // the image stays as it was last shown. Empty removes the band.
    void SetLostText(const QString& text);
    const QString& LostText() const { return m_lostText; }
    void OnZoomReset();
    void OnZoomIn();
    void OnZoomOut();

signals:
    void doubleClickedWindow(QWidget* widget);
    void clickedPreview(QWidget* widget);
    void clickedWindow(QWidget* widget);
    // The zoom, the offset, the image's size or the box's size changed.
    void ViewChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct SView;

    void StepZoom(int step, const QPointF& about);
    void ResetView();
    bool PaintDirectly(QPainter& painter, const QRegion& exposed, const QTransform& view) const;
    void PaintBackground(QPainter& painter, const QRect& exposed, const QTransform& view, bool opaqueImage) const;
    QRect ImagePartOf(const QTransform& view, const QRect& area) const;
    void PaintLostBand(QPainter& painter) const;

    std::unique_ptr<SView> m_view;
    int m_cursorX = 0;
    int m_cursorY = 0;
    bool m_cursorInside = false;
    QWidget* m_parent;
    bool m_preview = false;
    bool m_floating = false;
    bool m_resizeOnNextImage = false;
    int m_zoomIndex = 16;
    QString m_lostText;
};

} // namespace ovra
