// How the docks share the window's height. Qt hands room to the docks in
// proportion to the sizes they had, so on a short screen the feature tree
// would keep a row or two while the device list and the log keep empty
// lines: the device list, the image-processing panel and the log are given
// what they show (and scroll when even that is too much), the feature tree,
// where the user works, the rest and at least a third of its column. The
// share is made again whenever the image-processing panel's wishes change,
// the column's height changes or the log comes or goes, so it ends the same
// whatever came first. The log spans only the image's width (the side
// columns own the bottom corners) and takes no height from the tree.
#include "COpticoreClientBase.h"
#include "CPropertiesDlg.h"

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

// One share for every request that comes before it runs.
void COpticoreClientBase::ShareDockRoomSoon()
{
    if (dockRoomPending)
        return;
    dockRoomPending = true;
    QTimer::singleShot(0, this, [this] {
        dockRoomPending = false;
        ShareDockRoom();
    });
}

void COpticoreClientBase::ShareDockRoom()
{
    // A change of the window's layout still pending (the status bar taking
    // a second row, say) would be fitted after the share, out of the sizes
    // it sets: the docks must be where the layout has them first.
    if (layout())
        layout()->activate();
    if (QDockWidget* log = qobject_cast<QDockWidget*>(logTree ? logTree->parentWidget() : nullptr);
        DockedIn(*this, log, Qt::BottomDockWidgetArea)) {
        const int wanted = ListHeight(*logTree, 4, false) + logTree->horizontalScrollBar()->sizeHint().height();
        resizeDocks({log}, {DockHeightFor(*log, *logTree, wanted)}, Qt::Vertical);
    }
    sharedColumn = LeftColumnHeight();
    if (!DockedIn(*this, propertiesDock, Qt::LeftDockWidgetArea))
        return;
    QList<QDockWidget*> docks;
    QList<int> least;
    QList<int> extra;
    int total = propertiesDock->height();
    const auto add = [&](QDockWidget* dock, QWidget* content, int wanted) {
        if (!content || !DockedIn(*this, dock, Qt::LeftDockWidgetArea))
            return;
        docks << dock;
        least << dock->minimumSizeHint().height();
        extra << qMax(0, DockHeightFor(*dock, *content, wanted) - least.back());
        total += dock->height();
    };
    add(devicesDock, deviceTree, ListHeight(*deviceTree, 3, true));
    if (imageProcessingScroll)
        add(imageProcessingDock, imageProcessingScroll, imageProcessingScroll->sizeHint().height());
    // The other docks keep their least height first, and the feature tree's
    // own rows (title, buttons, tabs, Visibility) are not the tree: of what
    // is left, the tree gets a third of the column or half, whichever is
    // more. What the others want beyond their least comes out of the rest,
    // the device list's first (its cameras), then the panel's (it scrolls).
    int others = 0;
    for (int height : least)
        others += height;
    const int left = qMax(0, total - others - FeatureTreeChrome());
    int room = left - qMin(left, qMax(total / 3, left / 2));
    QList<int> heights;
    for (int i = 0; i < docks.size(); ++i) {
        const int more = qMin(extra[i], room);
        room -= more;
        heights << least[i] + more;
        others += more;
    }
    docks << propertiesDock;
    heights << total - others;
    resizeDocks(docks, heights, Qt::Vertical);
    // In place now, not at the next layout pass: what reads the docks next
    // (a test, the next share) sees the sizes shared.
    if (layout())
        layout()->activate();
}

// The column's height changes with the window's, the status bar's rows and
// the toolbars: the share made for the old height is out of date. A drag of
// a separator between the docks leaves the height as it was, and the user's
// choice stays.
void COpticoreClientBase::DockColumnResized()
{
    if (LeftColumnHeight() != sharedColumn)
        ShareDockRoomSoon();
}

bool COpticoreClientBase::DockRoomSettled() const
{
    return !dockRoomPending && LeftColumnHeight() == sharedColumn;
}

int COpticoreClientBase::LeftColumnHeight() const
{
    int total = 0;
    for (QDockWidget* dock : {devicesDock, imageProcessingDock, propertiesDock})
        if (DockedIn(*this, dock, Qt::LeftDockWidgetArea))
            total += dock->height();
    return total;
}

// The height of the feature-tree dock that is not the tree: the dock's
// title, the Start/Stop row, the tabs, the Visibility row.
int COpticoreClientBase::FeatureTreeChrome() const
{
    const int least = propertiesDock->minimumSizeHint().height();
    const QWidget* content = propertiesDock->widget();
    const QWidget* tree = propertiesDlg ? propertiesDlg->Browser() : nullptr;
    // Before the dock is first laid out, its parts have no heights yet.
    if (!content || !tree || !tree->isVisible())
        return least;
    const int chrome = propertiesDock->height() - content->height() + propertiesDlg->height() - tree->height();
    return chrome > 0 ? chrome : least;
}

} // namespace ovra
