// The node-information widget: the attributes of one GenICam node (names,
// description, value with limits and increment, type, access mode and
// flags) as a read-only list of rows. It reads the node once per call.
#pragma once

#include "OpticoreInterfaces.h"

#include <QWidget>

class QVBoxLayout;
class QtGroupPropertyManager;
class QtProperty;
class QtStringPropertyManager;
class QtTreePropertyBrowser;

namespace ovra {

class CGenICamItemDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CGenICamItemDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Replaces the rows with those of the node.
    void GetNodeInfo(const TInterfaceBase<INodeInterface, void*>& node);
    // Removes every row (and frees its property).
    void DeleteItemList();

    QtTreePropertyBrowser* Browser() const { return m_browser; }

private:
    QString GetAccessMode() const;
    void IntNode();
    void StringNode();
    void FloatNode();
    void BoolNode();
    void EnumNode();
    void CommandNode();
    void CommonNodeInfo();
    QtProperty* AddPropertyItem(const QString& name, const QString& value);
    static QString IsTrueOrFalse(bool flag);

    QVBoxLayout* verticalLayout_3 = nullptr;
    QVBoxLayout* m_vertLayout = nullptr;
    QtTreePropertyBrowser* m_browser = nullptr;
    QtStringPropertyManager* m_stringManager = nullptr;
    QtGroupPropertyManager* m_groupManager = nullptr;
    QtProperty* m_lastProperty = nullptr;
    TInterfaceBase<INodeInterface, void*> m_node;
};

} // namespace ovra
