// How the docks share the window's height. Qt hands room to the docks in
// proportion to the sizes they had, so on a short screen the feature tree
// would keep a row or two while the device list and the log keep empty
// lines: the device list, the image-processing panel and the log are given
// what they show (and scroll when even that is too much), the feature tree,
// where the user works, the rest and at least half of its column.
#include "COpticoreClientBase.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

namespace ovra {

namespace {

// A list's height for `rows` rows (or its rows, when more and `grows`), its
// header and frame.
int ListHeight(const QTreeWidget& tree, int rows, bool grows)
{
    if (grows)
        rows = qMax(rows, tree.topLevelItemCount());
    const int row = qMax(tree.sizeHintForRow(0), tree.fontMetrics().height() + 4);
    return tree.header()->sizeHint().height() + rows * row + 2 * tree.frameWidth();
}

// Whether the dock is shown and docked in that area.
bool DockedIn(const QMainWindow& window, QDockWidget* dock, Qt::DockWidgetArea area)
{
    return dock && dock->isVisible() && !dock->isFloating() && window.dockWidgetArea(dock) == area;
}

// The dock's height when its content has `wanted`.
int DockHeightFor(const QDockWidget& dock, const QWidget& content, int wanted)
{
    return dock.height() - content.height() + wanted;
}

} // namespace

void COpticoreClientBase::ShareDockRoomSoon()
{
    QTimer::singleShot(0, this, &COpticoreClientBase::ShareDockRoom);
}

void COpticoreClientBase::ShareDockRoom()
{
    if (QDockWidget* log = qobject_cast<QDockWidget*>(logTree ? logTree->parentWidget() : nullptr);
        DockedIn(*this, log, Qt::BottomDockWidgetArea)) {
        const int wanted = ListHeight(*logTree, 4, false) + logTree->horizontalScrollBar()->sizeHint().height();
        resizeDocks({log}, {DockHeightFor(*log, *logTree, wanted)}, Qt::Vertical);
    }
    if (!DockedIn(*this, propertiesDock, Qt::LeftDockWidgetArea))
        return;
    QList<QDockWidget*> docks;
    QList<int> heights;
    int total = propertiesDock->height();
    const auto add = [&](QDockWidget* dock, QWidget* content, int wanted) {
        if (!content || !DockedIn(*this, dock, Qt::LeftDockWidgetArea))
            return;
        docks << dock;
        heights << DockHeightFor(*dock, *content, wanted);
        total += dock->height();
    };
    add(devicesDock, deviceTree, qMax(int(kDeviceListMinimumHeight), ListHeight(*deviceTree, 3, true)));
    if (imageProcessingScroll)
        add(imageProcessingDock, imageProcessingScroll, imageProcessingScroll->sizeHint().height());
    // The others give up height in proportion when they would take more
    // than half; each keeps its least height.
    const int feature = qMax(propertiesDock->minimumSizeHint().height(), total / 2);
    int others = 0;
    for (int height : heights)
        others += height;
    const double share = others > total - feature ? double(total - feature) / others : 1.0;
    others = 0;
    for (int i = 0; i < docks.size(); ++i) {
        heights[i] = qMax(docks[i]->minimumSizeHint().height(), int(heights[i] * share));
        others += heights[i];
    }
    docks << propertiesDock;
    heights << total - others;
    resizeDocks(docks, heights, Qt::Vertical);
}

} // namespace ovra
