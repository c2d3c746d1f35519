#include "CDeviceList.h"

#include <QPainter>

namespace ovra {

CDeviceList::CDeviceList(QWidget* parent) : QTreeWidget(parent)
{}

QString CDeviceList::EmptyText()
{
    return tr("No cameras listed. Find Devices (the magnifier at the left of the toolbar, or a right click here) "
              "searches the network and USB.");
}

// Painted, not a label: the list may be a row high on a short screen, and
// the text then shows what fits.
void CDeviceList::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(6, 4, -6, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     EmptyText());
}

} // namespace ovra
