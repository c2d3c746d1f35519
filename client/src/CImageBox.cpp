#include "CImageBox.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovra {

namespace {

constexpr int kDefaultIndex = 16;
constexpr int kMinIndex = 3;
constexpr int kMaxIndex = 29;

// Indices 16 to 32; the lower half holds the reciprocals.
constexpr double kUpperFactors[17] = {1.0, 1.5, 2, 3, 4, 5.5, 8, 11, 16, 23, 32, 45, 64, 90, 128, 180, 256};

// Opaque images of a format that the painter converts to 32 bits on every
// paint before it scales and draws them (8-bit indexed or grey, 24-bit
// RGB): the box converts their shown part once per frame instead.
bool ConvertsOncePerFrame(const QImage& image)
{
    const QImage::Format format = image.format();
    return (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8 ||
            format == QImage::Format_RGB888) &&
           !image.hasAlphaChannel();
}

// Grey levels into RGB32 (a camera's mono frame, the usual case) sixteen at
// a time; returns how many it converted, the rest left to the caller.
int GreyToRgb32(const uchar* from, int count, QRgb* to)
{
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i pairs[2] = {_mm_unpacklo_epi8(levels, levels), _mm_unpackhi_epi8(levels, levels)};
        const __m128i alphas[2] = {_mm_unpacklo_epi8(levels, opaque), _mm_unpackhi_epi8(levels, opaque)};
        for (int half = 0; half < 2; ++half) {
            // Bytes level, level, level, 0xFF: blue, green, red and alpha.
            auto* out = reinterpret_cast<__m128i*>(to + x + 8 * half);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(pairs[half], alphas[half]));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(pairs[half], alphas[half]));
        }
    }
    return x;
#else
    (void)from, (void)count, (void)to;
    return 0;
#endif
}

// The pixels of `part` (inside the image) as opaque 32-bit pixels into the
// rows that start at `to`, `stride` bytes apart.
void ConvertRows(const QImage& image, const QRect& part, uchar* to, qsizetype stride)
{
    const int width = part.width();
    if (image.format() == QImage::Format_RGB888) {
        for (int y = 0; y < part.height(); ++y, to += stride) {
            const uchar* from = image.constScanLine(part.top() + y) + 3 * part.left();
            auto* row = reinterpret_cast<QRgb*>(to);
            for (int x = 0; x < width; ++x, from += 3)
                row[x] = qRgb(from[0], from[1], from[2]);
        }
        return;
    }
    // An index beyond the colour table shows black, as the painter draws it.
    QRgb colours[256];
    const QVector<QRgb> table = image.colorTable();
    bool grey = true;
    for (int i = 0; i < 256; ++i) {
        if (image.format() == QImage::Format_Grayscale8)
            colours[i] = qRgb(i, i, i);
        else
            colours[i] = i < table.size() ? table[i] | 0xFF000000u : qRgb(0, 0, 0);
        grey = grey && colours[i] == qRgb(i, i, i);
    }
    for (int y = 0; y < part.height(); ++y, to += stride) {
        const uchar* from = image.constScanLine(part.top() + y) + part.left();
        auto* row = reinterpret_cast<QRgb*>(to);
        const int done = grey ? GreyToRgb32(from, width, row) : 0;
        for (int x = done; x < width; ++x)
            row[x] = colours[from[x]];
    }
}

// The pixels of `part` into `target` as RGB32, in the buffer it has when the
// size is the same.
void ConvertPart(const QImage& image, const QRect& part, QImage& target)
{
    if (target.size() != part.size() || target.format() != QImage::Format_RGB32)
        target = QImage(part.size(), QImage::Format_RGB32);
    if (!target.isNull())
        ConvertRows(image, part, target.bits(), target.bytesPerLine());
}

// The image the painter's raster engine paints into (the window's backing
// store, or a grab's pixmap) when it takes opaque 32-bit pixels as they are
// and `toDevice` moves by whole pixels only; else null.
QImage* DirectTarget(QPainter& painter, const QTransform& toDevice)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || toDevice.type() > QTransform::TxTranslate ||
        toDevice.dx() != std::floor(toDevice.dx()) || toDevice.dy() != std::floor(toDevice.dy()))
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* target = static_cast<QImage*>(device);
    const QImage::Format format = target->format();
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                   format == QImage::Format_ARGB32_Premultiplied
               ? target
               : nullptr;
}

} // namespace

struct CImageBox::SView
{
    // Shared with the caller's image (no copy); drawn a part at a time.
    QImage image;
    double zoom = 1.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    QPointF offset{0, 0};
    bool dragging = false;
    int previousX = 0, previousY = 0;
    int presentX = 0, presentY = 0;
    QBrush background{Qt::black, Qt::SolidPattern};
    int displayedWidth = 0, displayedHeight = 0;
    QPen markerPen{QBrush(Qt::red), 0, Qt::SolidLine};
    bool marker = false;
    // A frame set since the last paint; the count of frames painted.
    bool newFrame = false;
    quint64 framesDrawn = 0;
    // For an image that ConvertsOncePerFrame: the part of it shown in the
    // whole box (in image pixels), as RGB32, while shownFresh; the buffer
    // is kept from frame to frame.
    QImage shown;
    QRect shownPart;
    bool shownFresh = false;

    void SetZoom(double z) { zoom = scaleX = scaleY = z; }
};

double CImageBox::ZoomFactor(int index)
{
    index = std::clamp(index, 0, 32);
    return index >= kDefaultIndex ? kUpperFactors[index - kDefaultIndex] : 1.0 / kUpperFactors[kDefaultIndex - index];
}

CImageBox::CImageBox(QWidget* parent) : QWidget(parent, Qt::WindowFlags()), m_view(new SView), m_parent(parent)
{
    setMouseTracking(true);
    setAutoFillBackground(false);
    // Every paint covers its whole rectangle: the parent (a dock's title
    // and frame) need not be drawn beneath on every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CImageBox::~CImageBox() = default;

double CImageBox::Zoom() const
{
    return m_view->zoom;
}
QPointF CImageBox::Offset() const
{
    return m_view->offset;
}
QSizeF CImageBox::ShownSize() const
{
    return QSizeF(m_view->image.width() * m_view->scaleX, m_view->image.height() * m_view->scaleY);
}
bool CImageBox::HasImage() const
{
    return !m_view->image.isNull();
}
quint64 CImageBox::FramesDrawn() const
{
    return m_view->framesDrawn;
}
QSize CImageBox::ImageSize() const
{
    return m_view->image.size();
}

void CImageBox::Init(const QString& toolTip)
{
    setToolTip(toolTip);
    setMinimumSize(200, 200);
    setMaximumSize(400, 400);
    setBaseSize(200, 200);
    m_preview = true;
}

void CImageBox::SetImage(const QImage* image)
{
    const QSize before = m_view->image.size();
    if (!image || image->isNull())
        m_view->image = QImage();
    else
        m_view->image = *image;
    m_view->newFrame = !m_view->image.isNull();
    m_view->shownFresh = false;
    if (m_resizeOnNextImage && !m_view->image.isNull()) {
        ResizeImageBox();
        m_resizeOnNextImage = false;
    }
    if (m_view->image.size() != before)
        emit ViewChanged();
}

void CImageBox::SetTranslation(double zoom, const QPointF& offset)
{
    if (zoom < 0.01 || zoom >= 100)
        return;
    m_view->offset = offset;
    m_view->SetZoom(zoom);
    emit ViewChanged();
}

void CImageBox::SetOffset(const QPointF& offset)
{
    m_view->offset = offset;
    update();
    emit ViewChanged();
}

void CImageBox::SetState(bool marker)
{
    m_view->marker = marker;
}

void CImageBox::SetXAndY(int x, int y)
{
    m_view->displayedWidth = x;
    m_view->displayedHeight = y;
}

void CImageBox::GetXAndY(int& x, int& y) const
{
    x = m_view->displayedWidth;
    y = m_view->displayedHeight;
}

void CImageBox::StepZoom(int step, const QPointF& about)
{
    m_zoomIndex = std::clamp(m_zoomIndex + step, kMinIndex, kMaxIndex);
    const double factor = ZoomFactor(m_zoomIndex);
    if (factor >= 0.01 && factor < 100) {
        const double old = m_view->zoom;
        m_view->offset = about + factor * (m_view->offset - about) / old;
        m_view->SetZoom(factor);
    }
    update();
    emit ViewChanged();
}

void CImageBox::ResetView()
{
    m_zoomIndex = kDefaultIndex;
    m_view->SetZoom(1.0);
    m_view->offset = QPointF(0, 0);
    emit ViewChanged();
}

void CImageBox::OnZoomReset()
{
    ResetView();
    update();
}

void CImageBox::OnZoomIn()
{
    StepZoom(+1, QPointF(width() * 0.5, height() * 0.5));
}

void CImageBox::OnZoomOut()
{
    StepZoom(-1, QPointF(width() * 0.5, height() * 0.5));
}

void CImageBox::ResetWindow()
{
    if (m_preview)
        return;
    ResetView();
    m_cursorX = m_cursorY = 0;
    update();
    emit doubleClickedWindow(m_parent);
}

// An empty image has no ratio: dividing by its zero size would turn
// infinity into an int. Fitting waits for the first image instead.
bool CImageBox::GetRatios(double& horizontal, double& vertical) const
{
    const double w = m_view->image.width();
    const double h = m_view->image.height();
    if (w <= 0 || h <= 0) {
        horizontal = vertical = 1.0;
        return false;
    }
    horizontal = std::floor((h / w) * width()) / h;
    vertical = std::floor((w / h) * height()) / w;
    return true;
}

void CImageBox::ResizeImageBox()
{
    double horizontal = 1.0, vertical = 1.0;
    if (!GetRatios(horizontal, vertical))
        return;
    m_view->offset = QPointF(0, 0);
    m_view->SetZoom(horizontal < vertical ? horizontal : vertical);
    m_view->displayedWidth = int(m_view->image.width() * m_view->zoom);
    m_view->displayedHeight = int(m_view->image.height() * m_view->zoom);
    // A preview sits centred at the top of its box, which keeps the panel's
    // colour around it: an image of another shape than the box leaves no
    // black band.
    if (m_preview)
        m_view->offset = QPointF((width() - m_view->displayedWidth) / 2, 0);
    update();
    emit ViewChanged();
}

void CImageBox::FitImageBox(double factor)
{
    m_view->offset = QPointF(0, 0);
    if (factor > 0.01)
        m_view->SetZoom(factor);
    else
        m_view->SetZoom(std::min(m_view->scaleX, m_view->scaleY));
    m_view->displayedWidth = int(m_view->image.width() * m_view->zoom);
    m_view->displayedHeight = int(m_view->image.height() * m_view->zoom);
    update();
    emit ViewChanged();
}

void CImageBox::StretchImageBox()
{
    double horizontal = 1.0, vertical = 1.0;
    if (!GetRatios(horizontal, vertical))
        return;
    m_view->scaleX = horizontal;
    m_view->scaleY = vertical;
    m_view->offset = QPointF(0, 0);
    update();
    emit ViewChanged();
}

void CImageBox::mousePressEvent(QMouseEvent* event)
{
    if (m_preview) {
        emit clickedPreview(this);
        return;
    }
    if (m_floating)
        emit clickedWindow(this);
    m_view->dragging = true;
    m_view->previousX = m_view->presentX = event->globalPos().x();
    m_view->previousY = m_view->presentY = event->globalPos().y();
    QWidget::mousePressEvent(event);
}

void CImageBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_preview)
        return;
    m_view->dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CImageBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    (void)event;
    ResetWindow();
}

void CImageBox::mouseMoveEvent(QMouseEvent* event)
{
    if (m_preview)
        return;
    const QPoint widget = mapFromGlobal(event->globalPos());
    m_cursorX = widget.x();
    m_cursorY = widget.y();
    m_cursorInside = true;
    if (m_view->dragging) {
        m_view->presentX = event->globalPos().x();
        m_view->presentY = event->globalPos().y();
        m_view->offset += QPointF(m_view->presentX - m_view->previousX, m_view->presentY - m_view->previousY);
        m_view->previousX = m_view->presentX;
        m_view->previousY = m_view->presentY;
        update();
        emit ViewChanged();
    }
    QWidget::mouseMoveEvent(event);
}

void CImageBox::leaveEvent(QEvent* event)
{
    m_cursorInside = false;
    QWidget::leaveEvent(event);
}

// The inverse of what paintEvent draws with: a stretched image has two scales.
QPoint CImageBox::CursorImagePosition() const
{
    const QPointF centre(m_cursorX + 0.5, m_cursorY + 0.5);
    const QPointF image((centre.x() - m_view->offset.x()) / m_view->scaleX,
                        (centre.y() - m_view->offset.y()) / m_view->scaleY);
    return QPoint(int(std::floor(image.x())), int(std::floor(image.y())));
}

bool CImageBox::CursorOnImage() const
{
    return m_cursorInside && m_view->image.rect().contains(CursorImagePosition());
}

void CImageBox::wheelEvent(QWheelEvent* event)
{
    if (m_preview)
        return;
    StepZoom(event->angleDelta().y() < 0 ? -1 : +1, event->position());
    event->accept();
}

void CImageBox::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void CImageBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit ViewChanged();
}

void CImageBox::paintEvent(QPaintEvent* event)
{
    const QTransform view = QTransform::fromTranslate(m_view->offset.x(), m_view->offset.y())
                                .scale(m_view->scaleX, m_view->scaleY);
    QPainter painter(this);
    // What of the image the exposed part shows, and from which picture.
    const QImage* picture = nullptr;
    QRect source, from;
    const bool direct = PaintDirectly(painter, event->region(), view);
    if (!direct && !m_view->image.isNull()) {
        source = ImagePartOf(view, event->rect());
        if (ConvertsOncePerFrame(m_view->image)) {
            // Converted once per frame: the part the whole box shows, so a
            // later paint of the same frame (another exposed part) finds it.
            if (!m_view->shownFresh || !m_view->shownPart.contains(source)) {
                m_view->shownPart = ImagePartOf(view, rect()).united(source);
                ConvertPart(m_view->image, m_view->shownPart, m_view->shown);
                m_view->shownFresh = !m_view->shown.isNull();
            }
            if (m_view->shownFresh) {
                picture = &m_view->shown;
                from = source.translated(-m_view->shownPart.topLeft());
            }
        } else {
            picture = &m_view->image;
            from = source;
        }
        if (source.isEmpty())
            picture = nullptr;
    }
    if (!direct)
        PaintBackground(painter, event->rect(), view, picture && !picture->hasAlphaChannel());
    painter.setTransform(view);
    if (picture)
        painter.drawImage(source, *picture, from);
    if (!m_view->image.isNull() && m_view->newFrame) {
        m_view->newFrame = false;
        ++m_view->framesDrawn;
    }
    if (m_view->marker && m_view->displayedWidth >= 0) {
        const double x = m_view->displayedWidth;
        const double y = m_view->displayedHeight;
        painter.setPen(m_view->markerPen);
        painter.drawLine(QPointF(x, y), QPointF(x + 1, y));
        painter.drawLine(QPointF(x + 1, y), QPointF(x + 1, y + 1));
        painter.drawLine(QPointF(x + 1, y + 1), QPointF(x, y + 1));
        painter.drawLine(QPointF(x, y + 1), QPointF(x, y));
        painter.drawLine(QPointF(x, y), QPointF(x + 1, y + 1));
        painter.drawLine(QPointF(x + 1, y), QPointF(x, y + 1));
    }
    if (!m_lostText.isEmpty()) {
        painter.resetTransform();
        PaintLostBand(painter);
    }
}

// At 1:1 an image that the box would convert goes straight into the paint
// device, converted and drawn in one pass (a maximised view is mostly
// image): the background around it, then its exposed pixels. False, with
// nothing painted, where the painter's own way is needed.
bool CImageBox::PaintDirectly(QPainter& painter, const QRegion& exposed, const QTransform& view) const
{
    if (m_view->image.isNull() || !ConvertsOncePerFrame(m_view->image) || view.type() > QTransform::TxTranslate)
        return false;
    const QTransform toDevice = view * painter.deviceTransform();
    QImage* target = DirectTarget(painter, toDevice);
    if (!target)
        return false;
    PaintBackground(painter, exposed.boundingRect(), view, true);
    const QPoint shift(int(toDevice.dx()), int(toDevice.dy())); // image pixel to device pixel
    const QRect reachable = target->rect().translated(-shift);
    const QTransform widgetToImage = view.inverted();
    // The painter detached the device when it began; a non-const scan line
    // could detach it again, away from the memory the painter paints.
    auto* pixels = const_cast<uchar*>(target->constBits());
    for (const QRect& area : exposed) {
        const QRect part = widgetToImage.mapRect(area).intersected(m_view->image.rect()).intersected(reachable);
        if (part.isEmpty())
            continue;
        const QPoint at = part.topLeft() + shift;
        ConvertRows(m_view->image, part, pixels + qsizetype(at.y()) * target->bytesPerLine() + 4 * qsizetype(at.x()),
                    target->bytesPerLine());
    }
    return true;
}

// The image's pixels under `area` (widget coordinates) with the view's zoom
// and offset, a pixel more on every side for the scaling's edges, and within
// the image.
QRect CImageBox::ImagePartOf(const QTransform& view, const QRect& area) const
{
    const QRect under = view.inverted().mapRect(QRectF(area)).toRect();
    return under.adjusted(-1, -1, 1, 1).intersected(m_view->image.rect());
}

// The box paints every pixel itself (it is opaque, so nothing is drawn under
// it), but each only once: the background goes only where an opaque image
// does not cover whole pixels (a maximised view is mostly image). Pixels
// the image's edge covers in part get the background first. Around an
// image a preview shows the panel's own colour, elsewhere black.
void CImageBox::PaintBackground(QPainter& painter, const QRect& exposed, const QTransform& view, bool opaqueImage) const
{
    QRegion background(exposed);
    if (opaqueImage) {
        const QRectF covered = view.mapRect(QRectF(m_view->image.rect()));
        const QPoint inner(int(std::ceil(covered.left())), int(std::ceil(covered.top())));
        const QPoint outer(int(std::floor(covered.right())), int(std::floor(covered.bottom())));
        background -= QRect(inner, outer - QPoint(1, 1));
    }
    const bool around = m_preview && !m_view->image.isNull();
    const QBrush brush = around ? QBrush(palette().color(QPalette::Window)) : m_view->background;
    for (const QRect& part : background)
        painter.fillRect(part, brush);
}

const QImage& CImageBox::Image() const
{
    return m_view->image;
}

void CImageBox::SetLostText(const QString& text)
{
    if (text == m_lostText)
        return;
    m_lostText = text;
    update();
}

// Across the top of the visible part, in widget coordinates, so that zoom
// and pan never move the mark out of sight; a red frame marks the rest.
void CImageBox::PaintLostBand(QPainter& painter) const
{
    const QRect area = rect();
    const int margin = 4;
    const QRect textArea = area.adjusted(margin, margin, -margin, -margin);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect needed = painter.fontMetrics().boundingRect(textArea, flags, m_lostText);
    const QRect band(area.left(), area.top(), area.width(), needed.height() + 2 * margin);
    painter.fillRect(band, QColor(200, 0, 0, 220));
    painter.setPen(Qt::white);
    painter.drawText(textArea, flags, m_lostText);
    painter.setPen(QPen(QColor(200, 0, 0), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(1, 1, -2, -2));
}

} // namespace ovra
