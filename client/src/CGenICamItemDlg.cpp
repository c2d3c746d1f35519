#include "CGenICamItemDlg.h"

#include "QtPropertyManagers.h"
#include "QtTreePropertyBrowser.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace ovra {

namespace {

QString fromAscii(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

} // namespace

CGenICamItemDlg::CGenICamItemDlg(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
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
    m_stringManager = new QtStringPropertyManager(this);
    m_groupManager = new QtGroupPropertyManager(this);
}

void CGenICamItemDlg::DeleteItemList()
{
    m_browser->clear();
    m_stringManager->clear();
    m_groupManager->clear();
    m_lastProperty = nullptr;
}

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

QString CGenICamItemDlg::GetAccessMode() const
{
    switch (m_node.GetAccessMode()) {
    case ovra_ACCESS_MODE_NI: return tr("Not Implemented");
    case ovra_ACCESS_MODE_NA: return tr("Not Applicable");
    case ovra_ACCESS_MODE_WO: return tr("Write Only");
    case ovra_ACCESS_MODE_RO: return tr("Read Only");
    case ovra_ACCESS_MODE_RW: return tr("Read / Write");
    case ovra_ACCESS_MODE_UNDEFINED: return tr("Undefined");
    default: return QString();
    }
}

void CGenICamItemDlg::GetNodeInfo(const TInterfaceBase<INodeInterface, void*>& node)
{
    DeleteItemList();
    m_node = node;
    AddPropertyItem(tr("Display Name"), fromAscii(node.GetDisplayName()));
    AddPropertyItem(tr("Node Name"), fromAscii(node.GetName(false)));
    AddPropertyItem(tr("Description"), fromAscii(node.GetDescription()));

    const bool readable = node.IsAvailable() && node.IsReadable();
    switch (node.GetNodeType()) {
    case ovra_NODE_TYPE_INTEGER: if (readable) IntNode(); break;
    case ovra_NODE_TYPE_STRING: if (readable) StringNode(); break;
    case ovra_NODE_TYPE_FLOAT: if (readable) FloatNode(); break;
    case ovra_NODE_TYPE_BOOLEAN: if (readable) BoolNode(); break;
    case ovra_NODE_TYPE_ENUMERATION: if (readable) EnumNode(); break;
    case ovra_NODE_TYPE_COMMAND: CommandNode(); break;
    default: break;
    }
    CommonNodeInfo();
}

void CGenICamItemDlg::IntNode()
{
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    const bool hex = m_node.GetIntegerNodeRepresentation(representation)
                     && representation == ovra_REPRESENTATION_HEX_NUMBER;
    const int base = hex ? 16 : 10;
    int64_t value = 0, maximum = 0, minimum = 0, increment = 0;
    m_node.GetIntegerNodeValue(value);
    m_node.GetIntegerNodeMax(maximum);
    m_node.GetIntegerNodeMin(minimum);
    m_node.GetIntegerNodeIncrement(increment);
    AddPropertyItem(tr("Value"), QString::number(qint64(value), base));
    AddPropertyItem(tr("Max Value"), QString::number(qint64(maximum), base));
    AddPropertyItem(tr("Min Value"), QString::number(qint64(minimum), base));
    AddPropertyItem(tr("Increment"), QString::number(qint64(increment), base));
    AddPropertyItem(tr("Value Type"), tr("Integer"));
}

void CGenICamItemDlg::StringNode()
{
    std::string value;
    m_node.GetStringNodeValue(value);
    AddPropertyItem(tr("Value"), fromAscii(value));
    AddPropertyItem(tr("Value Type"), tr("String"));
}

void CGenICamItemDlg::FloatNode()
{
    double value = 0, increment = 0, minimum = 0, maximum = 0;
    std::string unit;
    m_node.GetFloatNodeValue(value);
    m_node.GetFloatNodeUnit(unit);
    m_node.GetFloatNodeIncrement(increment);
    m_node.GetFloatNodeMin(minimum);
    m_node.GetFloatNodeMax(maximum);
    AddPropertyItem(tr("Value"), QString::number(value, 'g', 6));
    AddPropertyItem(tr("Node Unit"), fromAscii(unit));
    AddPropertyItem(tr("Increment"), QString::number(increment, 'g', 6));
    AddPropertyItem(tr("Min Value"), QString::number(minimum, 'g', 6));
    AddPropertyItem(tr("Max Value"), QString::number(maximum, 'g', 6));
    AddPropertyItem(tr("Value Type"), tr("Float"));
}

void CGenICamItemDlg::BoolNode()
{
    bool value = false;
    m_node.GetBooleanNodeValue(value);
    AddPropertyItem(tr("Value"), IsTrueOrFalse(value));
    AddPropertyItem(tr("Value Type"), tr("Boolean"));
}

void CGenICamItemDlg::EnumNode()
{
    std::vector<std::string> symbols;
    m_node.GetEnumNodeValuesList(symbols);
    QtProperty* group = m_groupManager->addProperty(tr("Values list"));
    for (size_t i = 0; i < symbols.size(); ++i) {
        QtProperty* row = m_stringManager->addProperty(tr("Value %1").arg(i));
        m_stringManager->setValue(row, fromAscii(symbols[i]));
        group->addSubProperty(row);
    }
    m_browser->addProperty(group);
    m_lastProperty = group;
    AddPropertyItem(tr("Value Type"), tr("Enumeration"));
}

void CGenICamItemDlg::CommandNode()
{
    AddPropertyItem(tr("Value Type"), tr("Command Node"));
}

void CGenICamItemDlg::CommonNodeInfo()
{
    AddPropertyItem(tr("Access Mode"), GetAccessMode());
    AddPropertyItem(tr("Available"), IsTrueOrFalse(m_node.IsAvailable()));
    AddPropertyItem(tr("Cachable"), IsTrueOrFalse(m_node.IsCachable()));
    AddPropertyItem(tr("Implemented"), IsTrueOrFalse(m_node.IsImplemented()));
    AddPropertyItem(tr("Selector"), IsTrueOrFalse(m_node.IsSelector()));
    AddPropertyItem(tr("Streamable"), IsTrueOrFalse(m_node.IsStreamable()));
    uint64_t address = 0;
    if (m_node.GetNodeType() == ovra_NODE_TYPE_REGISTER)
        m_node.GetRegisterNodeAddress(address);
    AddPropertyItem(tr("Address"), QString::number(address));
}

} // namespace ovra
