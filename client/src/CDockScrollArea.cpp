#include "CDockScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace ovra {

CDockScrollArea::CDockScrollArea(EGrowth growth, QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetGrowth(growth);
}

void CDockScrollArea::SetGrowth(EGrowth growth)
{
    setSizePolicy(QSizePolicy::Preferred, growth == EGrowth::Grows ? QSizePolicy::Preferred : QSizePolicy::Maximum);
}

void CDockScrollArea::Show(QWidget* widget, QWidget* keeper)
{
    if (!widget || widget == this->widget())
        return;
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->setParent(keeper);
    }
    setWidget(widget);
    widget->installEventFilter(this);
    widget->show();
    updateGeometry();
    lastWanted = sizeHint().height();
}

// Room for the scroll bar, which comes as soon as the height is short.
int CDockScrollArea::Chrome() const
{
    return 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QSize CDockScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const QSize wanted = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    return QSize(wanted.width() + Chrome(), wanted.height() + 2 * frameWidth());
}

QSize CDockScrollArea::minimumSizeHint() const
{
    const int lines = 4 * fontMetrics().height();
    if (!widget())
        return QSize(0, lines);
    const QSize least = widget()->minimumSizeHint().expandedTo(widget()->minimumSize());
    return QSize(least.width() + Chrome(), qMin(lines, least.height() + 2 * frameWidth()));
}

// The widget's wishes change with its contents (a camera's tabs come after
// it is shown): the dock's layout must ask again, and whoever shared the
// room hears of it, but only when the wanted height really changed (every
// resize asks for a layout too).
bool CDockScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        const int wanted = sizeHint().height();
        if (wanted != lastWanted) {
            lastWanted = wanted;
            emit WantedHeightChanged();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace ovra
