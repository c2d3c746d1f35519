// The node-information widget: the attributes of one GenICam node (names,
// description, value with limits and increment, type, access mode and
// flags) as a read-only list of rows. It reads the node once per call.
#pragma once

#include "OpticoreInterfaces.h"

#include <QStringList>
#include <QWidget>

#include <vector>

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

    // Replaces the rows with those of the node, read on the camera's worker
    // (none: the node does not wait, as the API's own parameters).
    void GetNodeInfo(const TInterfaceBase<INodeInterface, void*>& node, const IDevice& camera = IDevice());
    // Removes every row (and frees its property).
    void DeleteItemList();

    QtTreePropertyBrowser* Browser() const { return m_browser; }

private:
    using INodeRef = TInterfaceBase<INodeInterface, void*>;
    // One row: a label and its text, or a list of texts shown below it.
    struct SRow
    {
        SRow(QString label, QString text) : name(std::move(label)), value(std::move(text)) {}
        SRow(QString label, QStringList texts) : name(std::move(label)), list(true), values(std::move(texts)) {}
        QString name;
        QString value;
        bool list = false;
        QStringList values;
    };
    static std::vector<SRow> ReadNode(const INodeRef& node);
    void ShowRows(const std::vector<SRow>& rows);
    static QString AccessModeText(ovra_ACCESS_MODE mode);
    static void IntNode(const INodeRef& node, std::vector<SRow>& rows);
    static void StringNode(const INodeRef& node, std::vector<SRow>& rows);
    static void FloatNode(const INodeRef& node, std::vector<SRow>& rows);
    static void BoolNode(const INodeRef& node, std::vector<SRow>& rows);
    static void EnumNode(const INodeRef& node, std::vector<SRow>& rows);
    static void CommonNodeInfo(const INodeRef& node, std::vector<SRow>& rows);
    QtProperty* AddPropertyItem(const QString& name, const QString& value);
    static QString IsTrueOrFalse(bool flag);

    QVBoxLayout* verticalLayout_3 = nullptr;
    QVBoxLayout* m_vertLayout = nullptr;
    QtTreePropertyBrowser* m_browser = nullptr;
    QtStringPropertyManager* m_stringManager = nullptr;
    QtGroupPropertyManager* m_groupManager = nullptr;
    QtProperty* m_lastProperty = nullptr;
    unsigned m_asked = 0; // counts GetNodeInfo calls: only the latest answer is shown
};

} // namespace ovra
