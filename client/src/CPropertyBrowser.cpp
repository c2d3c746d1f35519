#include "CPropertyBrowser.h"

#include "AddressText.h"
#include "CustomFolder.h"
#include "HexText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ovra {

namespace {

const QString kPixelFormat = QStringLiteral("PixelFormat");
const QString kLutValue = QStringLiteral("LUTValue");
const QString kChunkModeActive = QStringLiteral("ChunkModeActive");
const QString kUserSetLoad = QStringLiteral("UserSetLoad");
const QString kXmlLocation = QStringLiteral("GenICamXMLLocation");
const QString kXmlFile = QStringLiteral("GenICamXMLFile");
constexpr int64_t kCustomDescriptionFile = 1;

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

bool isAcquisitionCommand(const std::string& name)
{
    return name == "AcquisitionStart" || name == "AcquisitionStop";
}

} // namespace

// An integer the tree shows and edits as text: how its value reads and how
// typed text becomes a value again.
struct SIntegerTextForm
{
    ovra_REPRESENTATION representation;
    QString (*toText)(qint64);
    bool (*fromText)(const QString&, qint64&);
    QString (*pattern)();
};

namespace {

// The text form of an integer node's representation; null for numbers
// edited in the spin box.
const SIntegerTextForm* textFormOf(const INode& node)
{
    static const SIntegerTextForm kForms[] = {
        {ovra_REPRESENTATION_HEX_NUMBER, hexTextFromValue, valueFromHexText, hexTextPattern},
        {ovra_REPRESENTATION_IPV4_ADDRESS, ipv4TextFromValue, valueFromIpv4Text, ipv4TextPattern},
        {ovra_REPRESENTATION_MAC_ADDRESS, macTextFromValue, valueFromMacText, macTextPattern},
    };
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    if (node.GetNodeType() != ovra_NODE_TYPE_INTEGER || !node.GetIntegerNodeRepresentation(representation))
        return nullptr;
    for (const SIntegerTextForm& form : kForms) {
        if (form.representation == representation)
            return &form;
    }
    return nullptr;
}

bool isWritableOf(const INode& node, ovra_NODE_TYPE type)
{
    return node.GetNodeType() == type && node.IsWritable();
}

QString defaultChooser(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

} // namespace

CPropertyBrowser::CPropertyBrowser()
    : QtTreePropertyBrowser(nullptr)
    , m_xmlFolder(CustomFolder(QStringLiteral("xml")))
    , m_boolManager(new QtBoolPropertyManager(this))
    , m_int64Manager(new QtInt64PropertyManager(this))
    , m_doubleManager(new QtDoublePropertyManager(this))
    , m_stringManager(new QtStringPropertyManager(this))
    , m_enumManager(new QtEnumPropertyManager(this))
    , m_groupManager(new QtGroupPropertyManager(this))
    , m_checkBoxFactory(new QtCheckBoxFactory(this))
    , m_spinBox64Factory(new QtSpinBox64Factory(this))
    , m_doubleSpinBoxFactory(new QtDoubleSpinBoxFactory(this))
    , m_lineEditFactory(new QtLineEditFactory(this))
    , m_enumEditorFactory(new QtEnumEditorFactory(this))
    , m_chooseFile(defaultChooser)
{
    // The signals' argument type by its own name, for queued connections and spies.
    qRegisterMetaType<UINT32>("UINT32");
    setFactoryForManager(m_boolManager, m_checkBoxFactory);
    setFactoryForManager(m_int64Manager, m_spinBox64Factory);
    setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    setFactoryForManager(m_stringManager, m_lineEditFactory);
    setFactoryForManager(m_enumManager, m_enumEditorFactory);

    connect(m_boolManager, &QtBoolPropertyManager::valueChanged, this, &CPropertyBrowser::BoolValueChanged);
    connect(m_int64Manager, &QtInt64PropertyManager::valueChanged, this, &CPropertyBrowser::Int64ValueChanged);
    connect(m_doubleManager, &QtDoublePropertyManager::valueChanged, this, &CPropertyBrowser::FloatValueChanged);
    connect(m_stringManager, &QtStringPropertyManager::valueChanged, this, &CPropertyBrowser::StringValueChanged);
    connect(m_enumManager, &QtEnumPropertyManager::valueChanged, this, &CPropertyBrowser::EnumValueChanged);
}

CPropertyBrowser::~CPropertyBrowser()
{
    disconnect(m_boolManager, nullptr, this, nullptr);
    disconnect(m_int64Manager, nullptr, this, nullptr);
    disconnect(m_doubleManager, nullptr, this, nullptr);
    disconnect(m_stringManager, nullptr, this, nullptr);
    disconnect(m_enumManager, nullptr, this, nullptr);
    m_rows.clear();
}

void CPropertyBrowser::clear()
{
    QtTreePropertyBrowser::clear();
    m_rows.clear();
    for (QtAbstractPropertyManager* manager :
         std::initializer_list<QtAbstractPropertyManager*>{m_boolManager, m_int64Manager, m_doubleManager,
                                                           m_stringManager, m_enumManager, m_groupManager})
        manager->clear();
}

void CPropertyBrowser::CreatePropGroup(QtProperty* parent, const INode& node, ovra_VISIBILITY level)
{
    if (node.GetNodeType() != ovra_NODE_TYPE_CATEGORY)
        return;
    m_level = level;
    std::vector<INode> features;
    node.GetSubFeatures(features);
    for (const INode& feature : features) {
        if (feature.GetHandle())
            CreatePropNode(parent, feature, false);
    }
}

void CPropertyBrowser::CreatePropSelector(QtProperty* parent, const INode& node)
{
    if (!node.GetHandle() || !node.IsSelector())
        return;
    std::vector<INode> selected;
    node.GetSelectedFeatures(selected);
    for (const INode& feature : selected) {
        if (feature.GetHandle())
            CreatePropNode(parent, feature, true);
    }
}

void CPropertyBrowser::CreatePropNode(QtProperty* parent, const INode& node, bool fromSelector)
{
    if (!node.GetHandle())
        return;
    if (!IsVisible(node.GetVisibility(), m_level) || !node.IsImplemented())
        return;
    const QString displayName = fromLocal(node.GetDisplayName());
    const QString toolTip = fromLocal(node.GetToolTip());
    const QString name = fromLocal(node.GetName(false));

    // A selected feature is shown under its selector; reached through the
    // category walk it is skipped once any build gave it a property.
    if (!fromSelector && m_seenNodes.count(node.GetHandle())) {
        std::vector<INode> selecting;
        node.GetSelectingFeatures(selecting);
        if (!selecting.empty())
            return;
    }

    if (node.GetNodeType() == ovra_NODE_TYPE_CATEGORY) {
        QtProperty* group = m_groupManager->addProperty(displayName);
        group->setToolTip(toolTip);
        Place(parent, group, node);
        std::vector<INode> features;
        node.GetSubFeatures(features);
        for (const INode& feature : features) {
            if (feature.GetHandle())
                CreatePropNode(group, feature, false);
        }
        return;
    }

    QtProperty* property = CreateFeatureProperty(node, displayName, name);
    if (!property)
        return;
    property->setToolTip(toolTip);
    property->setEnabled(node.IsWritable());
    Place(parent, property, node);
    CreatePropSelector(property, node);
}

// The property of a feature by the kind of its node; none for entries,
// registers, ports and nodes of other kinds.
QtProperty* CPropertyBrowser::CreateFeatureProperty(const INode& node, const QString& name, const QString& key)
{
    switch (node.GetNodeType()) {
    case ovra_NODE_TYPE_COMMAND: {
        if (isAcquisitionCommand(node.GetName(false))) {
            QtProperty* property = m_stringManager->addProperty(name, key);
            m_stringManager->setValue(property, tr("--> Use Start/Stop buttons <--"));
            property->setEnabled(false);
            return property;
        }
        // Names and value are set before the property has a node, so this
        // first change executes nothing.
        QtProperty* property = m_enumManager->addProperty(name, key);
        m_enumManager->setEnumNames(property, {tr("--> Show command <--"), tr("Execute command!")});
        m_enumManager->setValue(property, 0);
        return property;
    }
    case ovra_NODE_TYPE_INTEGER:
        if (const SIntegerTextForm* form = textFormOf(node)) {
            QtProperty* property = m_stringManager->addProperty(name, key);
            m_stringManager->setRegExp(property, QRegExp(form->pattern(), Qt::CaseSensitive, QRegExp::RegExp));
            return property;
        }
        return m_int64Manager->addProperty(name, key);
    case ovra_NODE_TYPE_FLOAT:
        return m_doubleManager->addProperty(name, key);
    case ovra_NODE_TYPE_STRING:
        return m_stringManager->addProperty(name, key);
    case ovra_NODE_TYPE_BOOLEAN:
        return m_boolManager->addProperty(name, key);
    case ovra_NODE_TYPE_ENUMERATION:
        return m_enumManager->addProperty(name, key);
    default:
        return nullptr;
    }
}

CPropertyBrowser::SRow CPropertyBrowser::DescribeRow(const INode& node)
{
    SRow row;
    row.node = node;
    row.type = node.GetNodeType();
    switch (row.type) {
    case ovra_NODE_TYPE_INTEGER:
        row.textForm = textFormOf(node);
        break;
    case ovra_NODE_TYPE_COMMAND:
        row.acquisition = isAcquisitionCommand(node.GetName(false));
        break;
    case ovra_NODE_TYPE_ENUMERATION: {
        std::vector<INode> entries;
        node.GetEnumNodeEntriesList(entries);
        for (const INode& entry : entries) {
            if (!entry.GetHandle() || entry.GetNodeType() != ovra_NODE_TYPE_ENUM_ENTRY)
                continue;
            SEntry e;
            e.node = entry;
            std::string symbol;
            entry.GetStringNodeValue(symbol);
            e.symbol = fromLocal(symbol);
            e.hasValue = entry.GetIntegerNodeValue(e.value);
            row.entries.push_back(std::move(e));
        }
        break;
    }
    default:
        break;
    }
    return row;
}

INode CPropertyBrowser::GetNodeFromProp(QtProperty* property) const
{
    const auto it = m_rows.constFind(property);
    return it == m_rows.cend() ? INode() : it->node;
}

void CPropertyBrowser::Place(QtProperty* parent, QtProperty* property, const INode& node)
{
    if (parent)
        parent->addSubProperty(property);
    else
        addProperty(property);
    m_rows.insert(property, DescribeRow(node));
    m_seenNodes.insert(node.GetHandle());
    UpdatePropNode(property);
}

void CPropertyBrowser::UpdatePropNode(QtProperty* property)
{
    const bool wasUpdating = m_updating;
    m_updating = true;
    const auto it = m_rows.constFind(property);
    if (it != m_rows.cend() && it->node.GetHandle()) {
        const SRow& row = *it;
        // One access-mode read serves the availability, readable and
        // writable tests: every node call costs a trip into the library.
        const ovra_ACCESS_MODE mode = row.node.GetAccessMode();
        const bool readable = mode == ovra_ACCESS_MODE_RO || mode == ovra_ACCESS_MODE_RW;
        const bool writable = mode == ovra_ACCESS_MODE_WO || mode == ovra_ACCESS_MODE_RW;
        property->setAvailable(mode > ovra_ACCESS_MODE_NA && readable);
        if (row.type != ovra_NODE_TYPE_CATEGORY)
            property->setEnabled(writable && !row.acquisition);
        if (readable) {
            switch (row.type) {
            case ovra_NODE_TYPE_INTEGER:
                ReadInteger(property, row);
                break;
            case ovra_NODE_TYPE_FLOAT: {
                double minimum = 0, maximum = 0, value = 0;
                if (row.node.GetFloatNodeMin(minimum) && row.node.GetFloatNodeMax(maximum)
                    && row.node.GetFloatNodeValue(value)) {
                    minimum = qMin(minimum, value);
                    maximum = qMax(maximum, value);
                    m_doubleManager->setRange(property, minimum, maximum);
                    m_doubleManager->setValue(property, value);
                }
                break;
            }
            case ovra_NODE_TYPE_STRING: {
                std::string value;
                if (row.node.GetStringNodeValue(value))
                    m_stringManager->setValue(property, fromLocal(value));
                break;
            }
            case ovra_NODE_TYPE_BOOLEAN: {
                bool value = false;
                if (row.node.GetBooleanNodeValue(value))
                    m_boolManager->setValue(property, value);
                break;
            }
            case ovra_NODE_TYPE_ENUMERATION:
                ReadEnumeration(property, row);
                break;
            default:
                break;
            }
        }
    }
    m_updating = wasUpdating;
}

void CPropertyBrowser::ReadInteger(QtProperty* property, const SRow& row)
{
    int64_t value = 0;
    if (row.textForm) {
        if (row.node.GetIntegerNodeValue(value))
            m_stringManager->setValue(property, row.textForm->toText(value));
        return;
    }
    int64_t minimum = 0, maximum = 0, increment = 0;
    const bool ok = row.node.GetIntegerNodeMin(minimum) && row.node.GetIntegerNodeMax(maximum)
                    && row.node.GetIntegerNodeValue(value);
    const bool haveIncrement = row.node.GetIntegerNodeIncrement(increment);
    if (ok) {
        m_int64Manager->setRange(property, minimum, maximum);
        m_int64Manager->setValue(property, value);
    }
    if (haveIncrement)
        m_int64Manager->setSingleStep(property, increment);
}

// The readable entries in entry order; the index is the last entry whose
// integer value is the enumeration's, -1 when none is. Which entries are
// readable is asked anew each time.
void CPropertyBrowser::ReadEnumeration(QtProperty* property, const SRow& row)
{
    int64_t value = 0;
    if (!row.node.GetIntegerNodeValue(value))
        return;
    QStringList names;
    int index = -1;
    for (const SEntry& entry : row.entries) {
        if (!entry.node.IsReadable())
            continue;
        if (entry.hasValue && entry.value == value)
            index = names.size();
        names << entry.symbol;
    }
    m_enumManager->setEnumNames(property, names);
    m_enumManager->setValue(property, index);
}

void CPropertyBrowser::UpdatePropTree(const QList<QtProperty*>& properties)
{
    for (QtProperty* property : properties) {
        UpdatePropNode(property);
        UpdatePropTree(property->subProperties());
    }
}

void CPropertyBrowser::UpdateSelectableNodes(const INode& node)
{
    std::vector<INode> selected;
    node.GetSelectedFeatures(selected);
    for (const INode& feature : selected) {
        if (!feature.GetHandle())
            continue;
        if (QtProperty* property = GetPropFromNode(feature))
            UpdatePropNode(property);
    }
}

QtProperty* CPropertyBrowser::GetPropFromNode(const INode& node) const
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it->node == node)
            return it.key();
    }
    return nullptr;
}

void CPropertyBrowser::OnRefreshProp()
{
    // The tree as one picture of the camera: each register that is not cached
    // is read once for the whole refresh, and a GigE Vision camera is asked
    // for the ones the previous refresh read in a few exchanges up front.
    std::vector<INode> tops;
    for (QtProperty* property : properties())
        tops.push_back(GetNodeFromProp(property));
    const CNodeReadSnapshot snapshot(tops);
    for (QtProperty* property : properties()) {
        UpdatePropNode(property);
        UpdatePropTree(property->subProperties());
    }
}

void CPropertyBrowser::RefreshAfterWrite()
{
    m_updating = true;
    OnRefreshProp();
    m_updating = false;
}

void CPropertyBrowser::FloatValueChanged(QtProperty* property, double val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    if (!isWritableOf(node, ovra_NODE_TYPE_FLOAT))
        return;
    node.SetFloatNodeValue(val);
    RefreshAfterWrite();
}

void CPropertyBrowser::BoolValueChanged(QtProperty* property, bool val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    if (!isWritableOf(node, ovra_NODE_TYPE_BOOLEAN))
        return;
    const QString key = property->propertyKey();
    node.SetBooleanNodeValue(val);
    RefreshAfterWrite();
    if (key == kChunkModeActive)
        emit GetChunkMode(val);
}

void CPropertyBrowser::Int64ValueChanged(QtProperty* property, qint64 val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    if (!isWritableOf(node, ovra_NODE_TYPE_INTEGER))
        return;
    const QString key = property->propertyKey();
    node.SetIntegerNodeValue(val);
    RefreshAfterWrite();
    if (key == kLutValue)
        emit GetLUTValue(UINT32(quint64(val) & 0xFFFFFFFFu));
}

// Strings are written as they are; a hexadecimal integer only when the text
// is a number of at most 64 bits (leading zeros do not count), an address
// only when the text is a whole address.
void CPropertyBrowser::StringValueChanged(QtProperty* property, const QString& val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    if (isWritableOf(node, ovra_NODE_TYPE_STRING)) {
        node.SetStringNodeValue(val.toLocal8Bit().toStdString());
        RefreshAfterWrite();
        return;
    }
    const SIntegerTextForm* form = textFormOf(node);
    if (!form || !node.IsWritable())
        return;
    qint64 value = 0;
    if (!form->fromText(val, value))
        return;
    node.SetIntegerNodeValue(value);
    RefreshAfterWrite();
}

void CPropertyBrowser::EnumValueChanged(QtProperty* property, int val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    if (isWritableOf(node, ovra_NODE_TYPE_COMMAND)) {
        const QString key = property->propertyKey();
        node.CommandNodeExecute();
        m_updating = true;
        m_enumManager->setValue(property, 0);
        OnRefreshProp();
        m_updating = false;
        if (key == kUserSetLoad)
            emit UserSetLoad();
        return;
    }
    if (isWritableOf(node, ovra_NODE_TYPE_ENUMERATION))
        WriteEnumeration(property, node, val);
}

void CPropertyBrowser::WriteEnumeration(QtProperty* property, const INode& node, int index)
{
    const QStringList names = m_enumManager->enumNames(property);
    if (index < 0 || index >= names.size())
        return;
    const std::string chosen = names.at(index).toLocal8Bit().toStdString();
    std::vector<INode> entries;
    node.GetEnumNodeEntriesList(entries);
    for (const INode& entry : entries) {
        std::string symbol;
        if (!entry.GetHandle() || !entry.GetStringNodeValue(symbol) || symbol != chosen)
            continue;
        int64_t entryValue = 0;
        if (!entry.GetIntegerNodeValue(entryValue))
            return;
        const QString key = property->propertyKey();
        node.SetIntegerNodeValue(entryValue);
        RefreshAfterWrite();
        if (key == kPixelFormat)
            emit GetPixelType(UINT32(quint64(entryValue) & 0xFFFFFFFFu));
        else if (key == kXmlLocation)
            HandleDescriptionLocation(entryValue);
        return;
    }
}

INode CPropertyBrowser::XmlPathNode() const
{
    if (m_xmlPathNode.GetHandle())
        return m_xmlPathNode;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.key()->propertyKey() == kXmlFile)
            return it->node;
    }
    return INode();
}

void CPropertyBrowser::HandleDescriptionLocation(int64_t entryValue)
{
    const INode pathNode = XmlPathNode();
    if (entryValue != kCustomDescriptionFile) {
        pathNode.SetStringNodeValue(std::string());
        return;
    }
    const QString file = m_chooseFile(this, tr("Select xml file to be loaded."), m_xmlFolder, tr("XML files (*.xml)"));
    if (file.isEmpty())
        return;
    pathNode.SetStringNodeValue(file.toLocal8Bit().toStdString());
    m_xmlFolder = QFileInfo(file).absolutePath();
}

} // namespace ovra
