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
// A panel page cut short hides its buttons below the fold: where the column
// cannot hold the panel's page whole beside the tree's share (a laptop's
// screen), the panel goes into a tab beside the tree, as a user would put
// it, and each has the place whole when in front.
#include "COpticoreClientBase.h"
#include "CPropertiesDlg.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTabBar>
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

// Whether the dock is open in that area, in front or in a tab behind another.
bool OpenIn(const QMainWindow& window, QDockWidget* dock, Qt::DockWidgetArea area)
{
    return dock && dock->toggleViewAction()->isChecked() && !dock->isFloating() && window.dockWidgetArea(dock) == area;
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
    if (ArrangePanelBesideTree() && layout())
        layout()->activate();
    const bool tabbed = PanelTabbed();
    // Tabbed (by the share or by a layout file), the panel must not hold the
    // tree's place to its own wish.
    if (imageProcessingScroll)
        imageProcessingScroll->SetGrowth(tabbed ? CDockScrollArea::EGrowth::Grows
                                                : CDockScrollArea::EGrowth::UpToWanted);
    sharedColumn = LeftColumnHeight();
    QDockWidget* tree = OpenIn(*this, propertiesDock, Qt::LeftDockWidgetArea) ? propertiesDock : nullptr;
    if (!tree)
        return;
    const SColumnShare share = ShareColumn(tabbed);
    QList<QDockWidget*> docks;
    QList<int> heights;
    if (InLeftColumn(devicesDock)) {
        docks << devicesDock;
        heights << share.devices;
    }
    if (!tabbed && InLeftColumn(imageProcessingDock)) {
        docks << imageProcessingDock;
        heights << share.panel;
    }
    // Tabbed, the tree and the panel are one place in the column: the one in
    // front sizes it for both.
    if (tabbed && !InLeftColumn(propertiesDock))
        tree = imageProcessingDock;
    docks << tree;
    heights << share.tree;
    resizeDocks(docks, heights, Qt::Vertical);
    // In place now, not at the next layout pass: what reads the docks next
    // (a test, the next share) sees the sizes shared.
    if (layout())
        layout()->activate();
}

// The device list, the image-processing panel and the feature tree in a
// column of the height they have now. The other docks keep their least
// height first, and the feature tree's own rows (title, buttons, tabs,
// Visibility) are not the tree: of what is left, the tree gets a third of
// the column or half, whichever is more. What the others want beyond their
// least comes out of the rest, the device list's first (its cameras), then
// the panel's. Tabbed with the tree, the panel has the tree's place when it
// is in front, which is at least what the panel wants.
COpticoreClientBase::SColumnShare COpticoreClientBase::ShareColumn(bool tabbed) const
{
    SColumnShare share;
    const bool devices = deviceTree && InLeftColumn(devicesDock);
    const bool panel = imageProcessingScroll && OpenIn(*this, imageProcessingDock, Qt::LeftDockWidgetArea);
    int total = LeftColumnHeight();
    if (PanelTabbed() && !tabbed)
        total += TabBarHeight(); // where the tabs are
    const int chrome = FeatureTreeChrome();
    const int devicesLeast = devices ? devicesDock->minimumSizeHint().height() : 0;
    const int devicesExtra = devices
                                 ? qMax(0, DockHeightFor(*devicesDock, *deviceTree, ListHeight(*deviceTree, 3, true)) -
                                               devicesLeast)
                                 : 0;
    const int panelLeast = panel && !tabbed ? imageProcessingDock->minimumSizeHint().height() : 0;
    const int panelWanted = panel ? PanelDockWanted() : 0;
    const int panelExtra = panel && !tabbed ? qMax(0, panelWanted - panelLeast) : 0;
    const int left = qMax(0, total - devicesLeast - panelLeast - chrome);
    int room = left - qMin(left, qMax(total / 3, left / 2));
    if (tabbed) // the tree's place holds the panel whole
        room = qMin(room, qMax(0, total - devicesLeast - panelWanted));
    const int devicesMore = qMin(devicesExtra, room);
    room -= devicesMore;
    const int panelMore = qMin(panelExtra, room);
    share.devices = devicesLeast + devicesMore;
    share.panel = panelLeast + panelMore;
    share.tree = total - share.devices - (tabbed ? 0 : share.panel);
    share.panelWhole = !panel || (tabbed ? share.tree >= panelWanted : share.panel >= panelWanted);
    return share;
}

// The panel's dock when its page shows whole: its title and frame and what
// the page wants, from the hints, which it has even when tabbed away.
int COpticoreClientBase::PanelDockWanted() const
{
    return imageProcessingDock->sizeHint().height();
}

// Where the column cannot hold the panel's page whole beside the tree's
// share, the panel goes into a tab beside the tree (the tree in front, where
// the user works, unless the user last showed the panel from the menu), and
// each has the whole place when in front; where
// it can again, the panel goes back below the tree. Only the panel and the
// tree of the left column are arranged, both open there. True when the
// arrangement changed.
bool COpticoreClientBase::ArrangePanelBesideTree()
{
    if (!imageProcessingScroll || !OpenIn(*this, propertiesDock, Qt::LeftDockWidgetArea) ||
        !OpenIn(*this, imageProcessingDock, Qt::LeftDockWidgetArea))
        return false;
    const bool tabbed = PanelTabbed();
    // Whether the column would hold the page whole with the panel below the
    // tree, counted from the column as it is (tabbed, it holds one dock and
    // the tabs less, so a panel that only just fits stays in its tab).
    const bool whole = ShareColumn(false).panelWhole;
    if (!tabbed && !whole) {
        tabifyDockWidget(propertiesDock, imageProcessingDock);
        (dockShownFromMenu == imageProcessingDock ? imageProcessingDock : propertiesDock)->raise();
        return true;
    }
    if (tabbed && whole) {
        splitDockWidget(propertiesDock, imageProcessingDock, Qt::Vertical);
        return true;
    }
    return false;
}

bool COpticoreClientBase::PanelTabbed() const
{
    return propertiesDock && imageProcessingDock && tabifiedDockWidgets(propertiesDock).contains(imageProcessingDock);
}

// The tabs under the tree and the panel, when shown.
const QTabBar* COpticoreClientBase::TreeTabs() const
{
    if (!PanelTabbed())
        return nullptr;
    for (const QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == propertiesDock->windowTitle())
                return bar;
    }
    return nullptr;
}

int COpticoreClientBase::TabBarHeight() const
{
    const QTabBar* bar = TreeTabs();
    return bar ? bar->height() : 0;
}

// Whether the dock is shown and docked in the left column, not in a tab
// behind another (which Qt keeps visible, out of the window's sight).
bool COpticoreClientBase::InLeftColumn(QDockWidget* dock) const
{
    if (!DockedIn(*this, dock, Qt::LeftDockWidgetArea))
        return false;
    const QTabBar* bar = (dock == propertiesDock || dock == imageProcessingDock) ? TreeTabs() : nullptr;
    return !bar || bar->tabText(bar->currentIndex()) == dock->windowTitle();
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
        if (InLeftColumn(dock))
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
