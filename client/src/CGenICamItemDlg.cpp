/*
 * Shows the properties of one camera node as rows in a property browser. GetNodeInfo clears the
 * old rows and has ReadNode run on the camera's worker; that turns the node into plain SRow data,
 * which ShowRows makes into properties on the GUI thread. The reading helpers append to one
 * vector, so the order of their calls is the order on screen. m_asked ties an answer to its
 * question: clearing the list or asking again makes an answer still on its way stale.
 */
#include "CGenICamItemDlg.h"

#include "CCameraWorker.h"
#include "QtPropertyManagers.h"
#include "QtTreePropertyBrowser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace ovra {

namespace {

// Each byte becomes one Latin-1 character, and the text ends at the first zero byte because it
// goes through c_str().
QString fromAscii(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

} // namespace

CGenICamItemDlg::CGenICamItemDlg(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CGenICamItemDlg"));
    resize(280, 409);
    setWindowTitle(QCoreApplication::translate("CGenICamItemDlg", "Form", nullptr));
    verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(3);
    verticalLayout_3->setContentsMargins(6, 6, 6, 6);
    m_vertLayout = new QVBoxLayout();
    m_vertLayout->setObjectName(QStringLiteral("m_vertLayout"));
    verticalLayout_3->addLayout(m_vertLayout);

    m_browser = new QtTreePropertyBrowser(this);
    m_vertLayout->addWidget(m_browser);
    // No editor factory is set for either manager, so the browser only displays the values and
    // offers no editing.
    m_stringManager = new QtStringPropertyManager(this);
    m_groupManager = new QtGroupPropertyManager(this);
}

void CGenICamItemDlg::DeleteItemList()
{
    // Makes a pending answer stale; otherwise its rows would appear in the list just emptied.
    ++m_asked;
    m_browser->clear();
    m_stringManager->clear();
    m_groupManager->clear();
    // Clearing the managers deletes their properties, so the pointer would dangle if it were kept.
    m_lastProperty = nullptr;
}

// The property belongs to m_stringManager. The returned pointer is good until the next
// DeleteItemList.
QtProperty* CGenICamItemDlg::AddPropertyItem(const QString& name, const QString& value)
{
    QtProperty* property = m_stringManager->addProperty(name);
    m_stringManager->setValue(property, value);
    m_browser->addProperty(property);
    m_lastProperty = property;
    return property;
}

QString CGenICamItemDlg::IsTrueOrFalse(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

// A mode outside the listed ones gives an empty text, and its row is shown without a value.
QString CGenICamItemDlg::AccessModeText(ovra_ACCESS_MODE mode)
{
    switch (mode) {
    case ovra_ACCESS_MODE_NI: return tr("Not Implemented");
    case ovra_ACCESS_MODE_NA: return tr("Not Applicable");
    case ovra_ACCESS_MODE_WO: return tr("Write Only");
    case ovra_ACCESS_MODE_RO: return tr("Read Only");
    case ovra_ACCESS_MODE_RW: return tr("Read / Write");
    case ovra_ACCESS_MODE_UNDEFINED: return tr("Undefined");
    default: return QString();
    }
}

// The node is read on its camera's worker (texts are made there too:
// translation is thread-safe); the rows are made here when the answer is in.
void CGenICamItemDlg::GetNodeInfo(const TInterfaceBase<INodeInterface, void*>& node, const IDevice& camera)
{
    DeleteItemList();
    // The second increase, after the one in DeleteItemList: a first question takes m_asked from 0
    // to 2. Only equality is tested later, so the gap does no harm.
    const unsigned asked = ++m_asked;
    // The node handle is captured by value and ReadNode is static, so the reading does not use the
    // widget's members.
    AskCameraFor(
        *this, camera, [node] { return ReadNode(node); },
        [this, asked](const std::vector<SRow>& rows) {
            // A later question made this answer stale.
            if (asked == m_asked)
                ShowRows(rows);
        });
}

void CGenICamItemDlg::ShowRows(const std::vector<SRow>& rows)
{
    for (const SRow& row : rows) {
        if (!row.list) {
            AddPropertyItem(row.name, row.value);
            continue;
        }
        // A list becomes a group with one child per text: "Off" and "On" appear as "Value 0" and
        // "Value 1" below it. An empty list leaves a group without children.
        QtProperty* group = m_groupManager->addProperty(row.name);
        for (int i = 0; i < row.values.size(); ++i) {
            QtProperty* sub = m_stringManager->addProperty(tr("Value %1").arg(i));
            m_stringManager->setValue(sub, row.values.at(i));
            group->addSubProperty(sub);
        }
        m_browser->addProperty(group);
        // Points to the group, the top-level row, not to its last child.
        m_lastProperty = group;
    }
}

std::vector<CGenICamItemDlg::SRow> CGenICamItemDlg::ReadNode(const TInterfaceBase<INodeInterface, void*>& node)
{
    std::vector<SRow> rows;
    rows.emplace_back(tr("Display Name"), fromAscii(node.GetDisplayName()));
    rows.emplace_back(tr("Node Name"), fromAscii(node.GetName(false)));
    rows.emplace_back(tr("Description"), fromAscii(node.GetDescription()));

    // Gates the value rows only. An integer node that can't be read still gets its three name rows
    // and the seven common ones; a readable one has five more between them.
    const bool readable = node.IsAvailable() && node.IsReadable();
    switch (node.GetNodeType()) {
    case ovra_NODE_TYPE_INTEGER:
        if (readable)
            IntNode(node, rows);
        break;
    case ovra_NODE_TYPE_STRING:
        if (readable)
            StringNode(node, rows);
        break;
    case ovra_NODE_TYPE_FLOAT:
        if (readable)
            FloatNode(node, rows);
        break;
    case ovra_NODE_TYPE_BOOLEAN:
        if (readable)
            BoolNode(node, rows);
        break;
    case ovra_NODE_TYPE_ENUMERATION:
        if (readable)
            EnumNode(node, rows);
        break;
    // Needs no readable test, since no value is fetched from the node.
    case ovra_NODE_TYPE_COMMAND: rows.emplace_back(tr("Value Type"), tr("Command Node")); break;
    // Other node types, registers among them, get just the name rows and the common rows.
    default: break;
    }
    CommonNodeInfo(node, rows);
    return rows;
}

void CGenICamItemDlg::IntNode(const INodeRef& node, std::vector<SRow>& rows)
{
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    // Hexadecimal is used only when the query succeeds and says so; a failed query falls back to
    // decimal.
    const bool hex = node.GetIntegerNodeRepresentation(representation) &&
                     representation == ovra_REPRESENTATION_HEX_NUMBER;
    const int base = hex ? 16 : 10;
    // The getters' results are not tested. Starting from 0 keeps the shown numbers defined if a
    // getter leaves its argument alone.
    int64_t value = 0, maximum = 0, minimum = 0, increment = 0;
    node.GetIntegerNodeValue(value);
    node.GetIntegerNodeMax(maximum);
    node.GetIntegerNodeMin(minimum);
    node.GetIntegerNodeIncrement(increment);
    // All four numbers use the same base. Hexadecimal has no prefix: 255 is shown as "ff".
    rows.emplace_back(tr("Value"), QString::number(qint64(value), base));
    rows.emplace_back(tr("Max Value"), QString::number(qint64(maximum), base));
    rows.emplace_back(tr("Min Value"), QString::number(qint64(minimum), base));
    rows.emplace_back(tr("Increment"), QString::number(qint64(increment), base));
    rows.emplace_back(tr("Value Type"), tr("Integer"));
}

void CGenICamItemDlg::StringNode(const INodeRef& node, std::vector<SRow>& rows)
{
    std::string value;
    node.GetStringNodeValue(value);
    rows.emplace_back(tr("Value"), fromAscii(value));
    rows.emplace_back(tr("Value Type"), tr("String"));
}

void CGenICamItemDlg::FloatNode(const INodeRef& node, std::vector<SRow>& rows)
{
    double value = 0, increment = 0, minimum = 0, maximum = 0;
    std::string unit;
    node.GetFloatNodeValue(value);
    node.GetFloatNodeUnit(unit);
    node.GetFloatNodeIncrement(increment);
    node.GetFloatNodeMin(minimum);
    node.GetFloatNodeMax(maximum);
    // Six significant digits, with an exponent where that is shorter: 1234567 is shown as
    // 1.23457e+06.
    rows.emplace_back(tr("Value"), QString::number(value, 'g', 6));
    rows.emplace_back(tr("Node Unit"), fromAscii(unit));
    rows.emplace_back(tr("Increment"), QString::number(increment, 'g', 6));
    rows.emplace_back(tr("Min Value"), QString::number(minimum, 'g', 6));
    rows.emplace_back(tr("Max Value"), QString::number(maximum, 'g', 6));
    rows.emplace_back(tr("Value Type"), tr("Float"));
}

void CGenICamItemDlg::BoolNode(const INodeRef& node, std::vector<SRow>& rows)
{
    bool value = false;
    node.GetBooleanNodeValue(value);
    rows.emplace_back(tr("Value"), IsTrueOrFalse(value));
    rows.emplace_back(tr("Value Type"), tr("Boolean"));
}

// Lists the symbols the enumeration offers, in the order the node returns them. The current value
// is not read.
void CGenICamItemDlg::EnumNode(const INodeRef& node, std::vector<SRow>& rows)
{
    std::vector<std::string> symbols;
    node.GetEnumNodeValuesList(symbols);
    QStringList texts;
    for (const std::string& symbol : symbols)
        texts << fromAscii(symbol);
    rows.emplace_back(tr("Values list"), texts);
    rows.emplace_back(tr("Value Type"), tr("Enumeration"));
}

// Runs for every node, readable or not, as the last part of ReadNode.
void CGenICamItemDlg::CommonNodeInfo(const INodeRef& node, std::vector<SRow>& rows)
{
    rows.emplace_back(tr("Access Mode"), AccessModeText(node.GetAccessMode()));
    rows.emplace_back(tr("Available"), IsTrueOrFalse(node.IsAvailable()));
    rows.emplace_back(tr("Cachable"), IsTrueOrFalse(node.IsCachable()));
    rows.emplace_back(tr("Implemented"), IsTrueOrFalse(node.IsImplemented()));
    rows.emplace_back(tr("Selector"), IsTrueOrFalse(node.IsSelector()));
    rows.emplace_back(tr("Streamable"), IsTrueOrFalse(node.IsStreamable()));
    uint64_t address = 0;
    // The address is asked of register nodes only; the others show 0. It is printed in decimal, so
    // 0xA15C appears as 41308.
    if (node.GetNodeType() == ovra_NODE_TYPE_REGISTER)
        node.GetRegisterNodeAddress(address);
    rows.emplace_back(tr("Address"), QString::number(address));
}

} // namespace ovra
