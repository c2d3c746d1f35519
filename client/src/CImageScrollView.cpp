#include "CImageScrollView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "CImageBox.h"

namespace ovra {

namespace {

// One bar for one axis: the image's shown length against the box's, with
// the offset of the image's first pixel (negative when scrolled on).
void SetBar(QScrollBar* bar, double shown, int box, double offset)
{
    const int range = std::max(0, int(std::ceil(shown)) - box);
    bar->setRange(0, range);
    bar->setPageStep(std::max(1, box));
    bar->setSingleStep(std::max(1, box / 20));
    bar->setValue(std::clamp(int(std::lround(-offset)), 0, range));
    bar->setVisible(range > 0);
}

} // namespace

CImageScrollView::CImageScrollView(CImageBox* box, QWidget* parent)
    : QWidget(parent), m_box(box), m_horizontal(new QScrollBar(Qt::Horizontal, this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)), m_zoom(new QLabel(this))
{
    setObjectName(QStringLiteral("imageView"));
    m_zoom->setObjectName(QStringLiteral("zoomLabel"));
    m_zoom->setToolTip(tr("Zoom of the central image: the mouse wheel or the View menu change it, a double click "
                          "resets it to 1:1."));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(box, 0, 0);
    grid->addWidget(m_vertical, 0, 1);
    auto* below = new QHBoxLayout;
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(6);
    below->addWidget(m_zoom);
    below->addWidget(m_horizontal, 1);
    grid->addLayout(below, 1, 0, 1, 2);
    // The box takes all the height there is, the row below only what its
    // text needs: a label free to grow would get a share of the room and
    // show its text in the middle of it, far under the image.
    grid->setRowStretch(0, 1);
    m_zoom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_horizontal->hide();
    m_vertical->hide();
    connect(box, &CImageBox::ViewChanged, this, &CImageScrollView::Follow);
    connect(m_horizontal, &QScrollBar::valueChanged, this, &CImageScrollView::Scroll);
    connect(m_vertical, &QScrollBar::valueChanged, this, &CImageScrollView::Scroll);
    Follow();
}

QString CImageScrollView::ZoomText(double zoom)
{
    const double percent = zoom * 100.0;
    return tr("Zoom: %1 %").arg(percent, 0, 'f', percent < 10.0 ? 1 : 0);
}

void CImageScrollView::Follow()
{
    m_following = true;
    const QSizeF shown = m_box->ShownSize();
    SetBar(m_horizontal, shown.width(), m_box->width(), m_box->Offset().x());
    SetBar(m_vertical, shown.height(), m_box->height(), m_box->Offset().y());
    m_zoom->setText(ZoomText(m_box->Zoom()));
    m_following = false;
}

void CImageScrollView::Scroll()
{
    if (m_following)
        return;
    QPointF offset = m_box->Offset();
    if (m_horizontal->isVisible())
        offset.setX(-m_horizontal->value());
    if (m_vertical->isVisible())
        offset.setY(-m_vertical->value());
    m_box->SetOffset(offset);
}

} // namespace ovra
