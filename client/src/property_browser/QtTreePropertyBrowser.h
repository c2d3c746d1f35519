// A two-column tree of properties: column 0 the name, column 1 the value
// text and icon. A row without a value (a group) spans the first column.
//
// Row refresh (updateItem), run for every row of a property whenever its
// manager emits propertyChanged():
//  1. column 1: value text, value icon and tool tip (the property's tool tip,
//     else the value text); column 0: name, tool tip, status tip, what's-this;
//     the first column spans when the property has no value;
//  2. enabled state: the row's Qt::ItemIsEditable flag carries it. A row is
//     wanted enabled when its property is enabled and its parent row (if any)
//     is enabled; disableItem()/enableItem() bring it there. Qt::ItemIsEnabled
//     is never cleared, so a disabled row stays selectable;
//  3. colours: columns 0 and 1 black (0,0,0,255) on an enabled row, grey
//     (128,128,128,255) on a disabled one; a disabled row of an unavailable
//     property shows "Not available" in column 1.
// Editors open in column 1 of the current row, one at a time, only on an
// enabled row. An editor is closed with deleteLater, never synchronously: the
// closing may be reached from the editor's own value signal.
#pragma once

#include "QtPropertyBrowser.h"

#include <QHeaderView>
#include <QMap>

class QTreeWidget;
class QTreeWidgetItem;
class QtPropertyEditorDelegate;
class QtPropertyEditorView;

class QtTreePropertyBrowser : public QtAbstractPropertyBrowser
{
    Q_OBJECT
public:
    enum ResizeMode { Interactive, Stretch, Fixed, ResizeToContents };
    Q_ENUM(ResizeMode)

    explicit QtTreePropertyBrowser(QWidget* parent = nullptr);
    ~QtTreePropertyBrowser() override;

    void setExpanded(QtBrowserItem* item, bool expanded);
    bool isExpanded(QtBrowserItem* item) const;

    ResizeMode resizeMode() const { return m_resizeMode; }
    void setResizeMode(ResizeMode mode);
    int splitterPosition() const;
    void setSplitterPosition(int position);
    void setHeaderVisible(bool visible);
    bool isHeaderVisible() const;

    // The view and its rows, for inspection (tests read flags and colours).
    QTreeWidget* treeWidget() const;
    QTreeWidgetItem* treeItem(QtBrowserItem* item) const { return m_indexToItem.value(item); }
    QtBrowserItem* browserItem(QTreeWidgetItem* item) const { return m_itemToIndex.value(item); }
    // Opens the editor of item's row when the row is enabled and has a value.
    void editItem(QtBrowserItem* item);

protected:
    void itemInserted(QtBrowserItem* item, QtBrowserItem* afterItem) override;
    void itemRemoved(QtBrowserItem* item) override;
    void itemChanged(QtBrowserItem* item) override;

private:
    friend class QtPropertyEditorDelegate;
    void updateItem(QTreeWidgetItem* item);
    void disableItem(QTreeWidgetItem* item);
    void enableItem(QTreeWidgetItem* item);
    void paintItem(QTreeWidgetItem* item);
    void onCurrentTreeItemChanged(QTreeWidgetItem* current);
    void onBrowserCurrentItemChanged(QtBrowserItem* item);
    QWidget* editorFor(QtProperty* property, QWidget* parent) { return createEditor(property, parent); }

    QtPropertyEditorView* m_treeWidget = nullptr;
    QtPropertyEditorDelegate* m_delegate = nullptr;
    QMap<QtBrowserItem*, QTreeWidgetItem*> m_indexToItem;
    QMap<QTreeWidgetItem*, QtBrowserItem*> m_itemToIndex;
    ResizeMode m_resizeMode = Stretch;
    bool m_settingCurrent = false;
};
