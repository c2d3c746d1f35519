#include "QtTreePropertyBrowser.h"

#include <QApplication>
#include <QItemDelegate>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QColor kEnabledColour(0, 0, 0, 255);
const QColor kDisabledColour(128, 128, 128, 255);

bool rowEnabled(const QTreeWidgetItem* item)
{
    return item->flags() & Qt::ItemIsEditable;
}

} // namespace

// The tree view: a click into column 1 of an enabled row opens its editor.
class QtPropertyEditorView : public QTreeWidget
{
public:
    QtPropertyEditorView(QtTreePropertyBrowser* browser, QWidget* parent) : QTreeWidget(parent), m_browser(browser) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QTreeWidget::mousePressEvent(event);
        QTreeWidgetItem* item = itemAt(event->pos());
        if (item && event->button() == Qt::LeftButton && header()->logicalIndexAt(event->pos().x()) == 1)
            m_browser->editItem(m_browser->browserItem(item));
    }

public:
    QTreeWidgetItem* rowFromIndex(const QModelIndex& index) const { return itemFromIndex(index); }

private:
    QtTreePropertyBrowser* m_browser;
};

// Creates editors through the browser's factories and tracks the one open
// editor, so that it can be closed when its row is disabled or removed.
class QtPropertyEditorDelegate : public QItemDelegate
{
public:
    QtPropertyEditorDelegate(QtTreePropertyBrowser* browser) : QItemDelegate(browser), m_browser(browser) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() != 1)
            return nullptr;
        QTreeWidgetItem* item = m_browser->m_treeWidget->rowFromIndex(index);
        QtBrowserItem* browserItem = m_browser->browserItem(item);
        if (!item || !browserItem || !rowEnabled(item))
            return nullptr;
        QWidget* editor = m_browser->editorFor(browserItem->property(), parent);
        if (!editor)
            return nullptr;
        editor->setAutoFillBackground(true);
        m_editor = editor;
        m_editedItem = item;
        return editor;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(0, 0, 0, -1));
    }

    // Editors read their values from the managers, never from the model.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void destroyEditor(QWidget* editor, const QModelIndex&) const override
    {
        if (editor == m_editor) {
            m_editor = nullptr;
            m_editedItem = nullptr;
        }
        editor->deleteLater();
    }

    QTreeWidgetItem* editedItem() const { return m_editor ? m_editedItem : nullptr; }

    // Closes the open editor when it belongs to item. The view releases it
    // through destroyEditor(), which only schedules the deletion.
    void closeEditorOf(QTreeWidgetItem* item)
    {
        if (m_editor && m_editedItem == item)
            emit const_cast<QtPropertyEditorDelegate*>(this)->closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QItemDelegate::sizeHint(option, index) + QSize(3, 4);
    }

private:
    QtTreePropertyBrowser* m_browser;
    mutable QPointer<QWidget> m_editor;
    mutable QTreeWidgetItem* m_editedItem = nullptr;
};

QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget* parent) : QtAbstractPropertyBrowser(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_treeWidget = new QtPropertyEditorView(this, this);
    layout->addWidget(m_treeWidget);
    setFocusProxy(m_treeWidget);

    m_treeWidget->setColumnCount(2);
    m_treeWidget->setHeaderLabels({tr("Property"), tr("Value")});
    m_treeWidget->setAlternatingRowColors(true);
    m_treeWidget->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_treeWidget->setRootIsDecorated(true);
    // Every row is one line of text. Without this the view measures the text
    // of every row again for each row added or expanded, and building a tree
    // of thousands of features takes time that grows with the square of it.
    m_treeWidget->setUniformRowHeights(true);
    m_delegate = new QtPropertyEditorDelegate(this);
    m_treeWidget->setItemDelegate(m_delegate);
    m_treeWidget->header()->setSectionsMovable(false);
    // Name and value share the width the panel has: in a narrow dock a
    // sideways scroll would hide the names, or the values, and an editor
    // that opens scrolls the view to itself.
    setResizeMode(Stretch);
    m_treeWidget->header()->setStretchLastSection(false);

    connect(m_treeWidget, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentTreeItemChanged(current); });
    connect(this, &QtAbstractPropertyBrowser::currentItemChanged, this,
            &QtTreePropertyBrowser::onBrowserCurrentItemChanged);
}

QtTreePropertyBrowser::~QtTreePropertyBrowser()
{
    // The rows go with the view; the base frees the browser items.
    m_treeWidget->disconnect(this);
    m_indexToItem.clear();
    m_itemToIndex.clear();
}

QTreeWidget* QtTreePropertyBrowser::treeWidget() const
{
    return m_treeWidget;
}

void QtTreePropertyBrowser::setExpanded(QtBrowserItem* item, bool expanded)
{
    if (QTreeWidgetItem* row = treeItem(item))
        row->setExpanded(expanded);
}

bool QtTreePropertyBrowser::isExpanded(QtBrowserItem* item) const
{
    const QTreeWidgetItem* row = treeItem(item);
    return row && row->isExpanded();
}

void QtTreePropertyBrowser::setResizeMode(ResizeMode mode)
{
    m_resizeMode = mode;
    QHeaderView::ResizeMode section = QHeaderView::Stretch;
    switch (mode) {
    case Interactive: section = QHeaderView::Interactive; break;
    case Fixed: section = QHeaderView::Fixed; break;
    case ResizeToContents: section = QHeaderView::ResizeToContents; break;
    case Stretch: section = QHeaderView::Stretch; break;
    }
    m_treeWidget->header()->setSectionResizeMode(section);
}

int QtTreePropertyBrowser::splitterPosition() const
{
    return m_treeWidget->header()->sectionSize(0);
}

void QtTreePropertyBrowser::setSplitterPosition(int position)
{
    m_treeWidget->header()->resizeSection(0, position);
}

void QtTreePropertyBrowser::setHeaderVisible(bool visible)
{
    m_treeWidget->header()->setVisible(visible);
}

bool QtTreePropertyBrowser::isHeaderVisible() const
{
    return m_treeWidget->header()->isVisible();
}

void QtTreePropertyBrowser::editItem(QtBrowserItem* item)
{
    QTreeWidgetItem* row = treeItem(item);
    if (!row || !rowEnabled(row) || !item->property()->hasValue() || m_delegate->editedItem() == row)
        return;
    m_treeWidget->setCurrentItem(row, 1);
    m_treeWidget->editItem(row, 1);
}

void QtTreePropertyBrowser::itemInserted(QtBrowserItem* item, QtBrowserItem* afterItem)
{
    QTreeWidgetItem* afterRow = m_indexToItem.value(afterItem);
    QTreeWidgetItem* parentRow = m_indexToItem.value(item->parent());
    // A row without a predecessor goes first, one with a predecessor right after it.
    QTreeWidgetItem* row = parentRow ? new QTreeWidgetItem(parentRow, afterRow)
                                     : new QTreeWidgetItem(m_treeWidget, afterRow);
    m_indexToItem.insert(item, row);
    m_itemToIndex.insert(row, item);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    // Rows open as their first child arrives. The view keeps a persistent
    // index for every expanded row and moves each of them on every insertion,
    // so expanding rows without children too made a build quadratic.
    if (parentRow && parentRow->childCount() == 1)
        parentRow->setExpanded(true);
    updateItem(row);
}

void QtTreePropertyBrowser::itemRemoved(QtBrowserItem* item)
{
    QTreeWidgetItem* row = m_indexToItem.take(item);
    if (!row)
        return;
    m_delegate->closeEditorOf(row);
    if (m_treeWidget->currentItem() == row) {
        const bool wasSetting = m_settingCurrent;
        m_settingCurrent = true;
        m_treeWidget->setCurrentItem(nullptr);
        m_settingCurrent = wasSetting;
    }
    m_itemToIndex.remove(row);
    delete row;
}

void QtTreePropertyBrowser::itemChanged(QtBrowserItem* item)
{
    if (QTreeWidgetItem* row = m_indexToItem.value(item))
        updateItem(row);
}

void QtTreePropertyBrowser::updateItem(QTreeWidgetItem* row)
{
    const QtProperty* property = m_itemToIndex.value(row)->property();
    if (property->hasValue()) {
        const QString toolTip = property->toolTip().isEmpty() ? property->valueText() : property->toolTip();
        row->setToolTip(1, toolTip);
        row->setIcon(1, property->valueIcon());
        row->setText(1, property->valueText());
    }
    row->setToolTip(0, property->toolTip());
    row->setStatusTip(0, property->statusTip());
    row->setWhatsThis(0, property->whatsThis());
    row->setText(0, property->propertyName());
    row->setFirstColumnSpanned(!property->hasValue());

    const QTreeWidgetItem* parentRow = row->parent();
    const bool wanted = property->isEnabled() && (!parentRow || rowEnabled(parentRow));
    if (wanted != rowEnabled(row)) {
        if (wanted)
            enableItem(row);
        else
            disableItem(row);
    }
    paintItem(row);
    m_treeWidget->viewport()->update();
}

void QtTreePropertyBrowser::paintItem(QTreeWidgetItem* row)
{
    const QtProperty* property = m_itemToIndex.value(row)->property();
    const bool enabled = rowEnabled(row);
    const QBrush brush(enabled ? kEnabledColour : kDisabledColour);
    row->setForeground(0, brush);
    row->setForeground(1, brush);
    if (!property->hasValue())
        return;
    if (!enabled && !property->isAvailable())
        row->setText(1, tr("Not available"));
    else if (row->text(1) != property->valueText())
        row->setText(1, property->valueText());
}

// Disabled rows keep their colours current here as well, so that a row
// below a disabled parent turns grey at once.
void QtTreePropertyBrowser::disableItem(QTreeWidgetItem* row)
{
    if (!rowEnabled(row))
        return;
    row->setFlags(row->flags() & ~Qt::ItemIsEditable);
    m_delegate->closeEditorOf(row);
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem* child = row->child(i);
        disableItem(child);
        paintItem(child);
    }
}

void QtTreePropertyBrowser::enableItem(QTreeWidgetItem* row)
{
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem* child = row->child(i);
        if (m_itemToIndex.value(child)->property()->isEnabled()) {
            enableItem(child);
            paintItem(child);
        }
    }
}

void QtTreePropertyBrowser::onCurrentTreeItemChanged(QTreeWidgetItem* current)
{
    if (m_settingCurrent)
        return;
    m_settingCurrent = true;
    setCurrentItem(m_itemToIndex.value(current));
    m_settingCurrent = false;
}

void QtTreePropertyBrowser::onBrowserCurrentItemChanged(QtBrowserItem* item)
{
    if (m_settingCurrent)
        return;
    m_settingCurrent = true;
    m_treeWidget->setCurrentItem(m_indexToItem.value(item));
    m_settingCurrent = false;
}
