#include "CPropertyBrowser.h"

#include "AddressText.h"
#include "CCameraWorker.h"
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

// Restores m_updating and the pending state when the call is over, unless
// the browser ended meanwhile.
class CPropertyBrowser::CBusy
{
public:
    CBusy(CPropertyBrowser* browser, bool updating) : m_browser(browser), m_wasUpdating(browser->m_updating)
    {
        browser->m_updating = m_wasUpdating || updating;
        if (browser->m_busy++ == 0)
            browser->ShowPending(true);
    }
    ~CBusy()
    {
        if (!m_browser)
            return;
        m_browser->m_updating = m_wasUpdating;
        if (--m_browser->m_busy == 0)
            m_browser->ShowPending(false);
    }
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;

private:
    QPointer<CPropertyBrowser> m_browser;
    bool m_wasUpdating;
};

bool CPropertyBrowser::OnCamera(const std::function<void()>& call)
{
    const QPointer<CPropertyBrowser> self(this);
    const unsigned build = m_build;
    CallCamera(m_camera, call);
    return self && build == m_build;
}

// Only a camera's tree waits: the API's parameters answer at once.
void CPropertyBrowser::ShowPending(bool pending)
{
    if (!m_camera.GetHandle())
        return;
    QWidget* widget = m_pendingWidget ? m_pendingWidget.data() : this;
    widget->setEnabled(!pending);
}

void CPropertyBrowser::clear()
{
    ++m_build;
    QtTreePropertyBrowser::clear();
    m_rows.clear();
    for (QtAbstractPropertyManager* manager :
         std::initializer_list<QtAbstractPropertyManager*>{m_boolManager, m_int64Manager, m_doubleManager,
                                                           m_stringManager, m_enumManager, m_groupManager})
        manager->clear();
}

void CPropertyBrowser::CreatePropGroup(QtProperty* parent, const INode& node, ovra_VISIBILITY level)
{
    CBusy busy(this, false);
    bool category = false;
    std::vector<INode> features;
    if (!OnCamera([&] {
            category = node.GetNodeType() == ovra_NODE_TYPE_CATEGORY;
            if (category)
                node.GetSubFeatures(features);
        }) || !category)
        return;
    m_level = level;
    for (const INode& feature : features) {
        if (feature.GetHandle())
            CreatePropNode(parent, feature, false);
    }
}

void CPropertyBrowser::CreatePropSelector(QtProperty* parent, const INode& node)
{
    if (!node.GetHandle())
        return;
    CBusy busy(this, false);
    std::vector<INode> selected;
    if (!OnCamera([&] {
            if (node.IsSelector())
                node.GetSelectedFeatures(selected);
        }))
        return;
    for (const INode& feature : selected) {
        if (feature.GetHandle())
            CreatePropNode(parent, feature, true);
    }
}

// A selected feature is shown under its selector; reached through the
// category walk it is skipped once any build gave it a property.
CPropertyBrowser::SNodeFacts CPropertyBrowser::ReadFacts(const INode& node, ovra_VISIBILITY level, bool fromSelector,
                                                         bool seen)
{
    SNodeFacts facts;
    if (!IsVisible(node.GetVisibility(), level) || !node.IsImplemented())
        return facts;
    if (!fromSelector && seen) {
        std::vector<INode> selecting;
        node.GetSelectingFeatures(selecting);
        if (!selecting.empty())
            return facts;
    }
    facts.show = true;
    facts.displayName = fromLocal(node.GetDisplayName());
    facts.toolTip = fromLocal(node.GetToolTip());
    facts.name = fromLocal(node.GetName(false));
    facts.row = DescribeRow(node);
    if (facts.row.type == ovra_NODE_TYPE_CATEGORY) {
        node.GetSubFeatures(facts.children);
        return facts;
    }
    facts.writable = node.IsWritable();
    if (node.IsSelector())
        node.GetSelectedFeatures(facts.children);
    facts.values = ReadValues(facts.row);
    return facts;
}

void CPropertyBrowser::CreatePropNode(QtProperty* parent, const INode& node, bool fromSelector)
{
    if (!node.GetHandle())
        return;
    CBusy busy(this, false);
    const bool seen = m_seenNodes.count(node.GetHandle()) > 0;
    const ovra_VISIBILITY level = m_level;
    SNodeFacts facts;
    if (!OnCamera([&] { facts = ReadFacts(node, level, fromSelector, seen); }) || !facts.show)
        return;
    CreateFromFacts(parent, facts);
}

void CPropertyBrowser::CreateFromFacts(QtProperty* parent, SNodeFacts& facts)
{
    if (facts.row.type == ovra_NODE_TYPE_CATEGORY) {
        QtProperty* group = m_groupManager->addProperty(facts.displayName);
        group->setToolTip(facts.toolTip);
        Place(parent, group, facts);
        for (const INode& feature : facts.children) {
            if (feature.GetHandle())
                CreatePropNode(group, feature, false);
        }
        return;
    }
    QtProperty* property = CreateFeatureProperty(facts.row, facts.displayName, facts.name);
    if (!property)
        return;
    property->setToolTip(facts.toolTip);
    property->setEnabled(facts.writable);
    Place(parent, property, facts);
    for (const INode& feature : facts.children) {
        if (feature.GetHandle())
            CreatePropNode(property, feature, true);
    }
}

// The property of a feature by the kind of its node; none for entries,
// registers, ports and nodes of other kinds.
QtProperty* CPropertyBrowser::CreateFeatureProperty(const SRow& row, const QString& name, const QString& key)
{
    switch (row.type) {
    case ovra_NODE_TYPE_COMMAND: {
        if (row.acquisition) {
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
        if (const SIntegerTextForm* form = row.textForm) {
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

void CPropertyBrowser::Place(QtProperty* parent, QtProperty* property, const SNodeFacts& facts)
{
    if (parent)
        parent->addSubProperty(property);
    else
        addProperty(property);
    m_rows.insert(property, facts.row);
    m_seenNodes.insert(facts.row.node.GetHandle());
    ApplyValues(property, facts.row, facts.values);
}

// One access-mode read serves the availability, readable and writable
// tests: every node call costs a trip into the library.
CPropertyBrowser::SRowValues CPropertyBrowser::ReadValues(const SRow& row)
{
    SRowValues values;
    if (!row.node.GetHandle())
        return values;
    values.known = true;
    values.mode = row.node.GetAccessMode();
    if (values.mode != ovra_ACCESS_MODE_RO && values.mode != ovra_ACCESS_MODE_RW)
        return values;
    const INode& node = row.node;
    switch (row.type) {
    case ovra_NODE_TYPE_INTEGER:
        if (row.textForm) {
            values.ok = node.GetIntegerNodeValue(values.integer);
            break;
        }
        values.ok = node.GetIntegerNodeMin(values.minimum) && node.GetIntegerNodeMax(values.maximum)
                    && node.GetIntegerNodeValue(values.integer);
        values.haveIncrement = node.GetIntegerNodeIncrement(values.increment);
        break;
    case ovra_NODE_TYPE_FLOAT:
        values.ok = node.GetFloatNodeMin(values.realMinimum) && node.GetFloatNodeMax(values.realMaximum)
                    && node.GetFloatNodeValue(values.real);
        break;
    case ovra_NODE_TYPE_STRING:
        values.ok = node.GetStringNodeValue(values.text);
        break;
    case ovra_NODE_TYPE_BOOLEAN:
        values.ok = node.GetBooleanNodeValue(values.boolean);
        break;
    case ovra_NODE_TYPE_ENUMERATION:
        // Which entries are readable is asked anew each time.
        values.ok = node.GetIntegerNodeValue(values.integer);
        if (values.ok) {
            for (const SEntry& entry : row.entries)
                values.entryReadable.push_back(entry.node.IsReadable());
        }
        break;
    default:
        break;
    }
    return values;
}

void CPropertyBrowser::ApplyValues(QtProperty* property, const SRow& row, const SRowValues& values)
{
    if (!values.known)
        return;
    const bool wasUpdating = m_updating;
    m_updating = true;
    const bool readable = values.mode == ovra_ACCESS_MODE_RO || values.mode == ovra_ACCESS_MODE_RW;
    const bool writable = values.mode == ovra_ACCESS_MODE_WO || values.mode == ovra_ACCESS_MODE_RW;
    property->setAvailable(values.mode > ovra_ACCESS_MODE_NA && readable);
    if (row.type != ovra_NODE_TYPE_CATEGORY)
        property->setEnabled(writable && !row.acquisition);
    if (readable) {
        switch (row.type) {
        case ovra_NODE_TYPE_INTEGER:
            ShowInteger(property, row, values);
            break;
        case ovra_NODE_TYPE_FLOAT:
            if (values.ok) {
                m_doubleManager->setRange(property, qMin(values.realMinimum, values.real),
                                          qMax(values.realMaximum, values.real));
                m_doubleManager->setValue(property, values.real);
            }
            break;
        case ovra_NODE_TYPE_STRING:
            if (values.ok)
                m_stringManager->setValue(property, fromLocal(values.text));
            break;
        case ovra_NODE_TYPE_BOOLEAN:
            if (values.ok)
                m_boolManager->setValue(property, values.boolean);
            break;
        case ovra_NODE_TYPE_ENUMERATION:
            ShowEnumeration(property, row, values);
            break;
        default:
            break;
        }
    }
    m_updating = wasUpdating;
}

void CPropertyBrowser::UpdatePropNode(QtProperty* property)
{
    const auto it = m_rows.constFind(property);
    if (it == m_rows.cend())
        return;
    const SRow row = *it;
    CBusy busy(this, true);
    SRowValues values;
    if (OnCamera([&] { values = ReadValues(row); }))
        ApplyValues(property, row, values);
}

void CPropertyBrowser::ShowInteger(QtProperty* property, const SRow& row, const SRowValues& values)
{
    if (row.textForm) {
        if (values.ok)
            m_stringManager->setValue(property, row.textForm->toText(values.integer));
        return;
    }
    if (values.ok) {
        m_int64Manager->setRange(property, values.minimum, values.maximum);
        m_int64Manager->setValue(property, values.integer);
    }
    if (values.haveIncrement)
        m_int64Manager->setSingleStep(property, values.increment);
}

// The readable entries in entry order; the index is the last entry whose
// integer value is the enumeration's, -1 when none is.
void CPropertyBrowser::ShowEnumeration(QtProperty* property, const SRow& row, const SRowValues& values)
{
    if (!values.ok || values.entryReadable.size() != row.entries.size())
        return;
    QStringList names;
    int index = -1;
    for (size_t i = 0; i < row.entries.size(); ++i) {
        const SEntry& entry = row.entries[i];
        if (!values.entryReadable[i])
            continue;
        if (entry.hasValue && entry.value == values.integer)
            index = names.size();
        names << entry.symbol;
    }
    m_enumManager->setEnumNames(property, names);
    m_enumManager->setValue(property, index);
}

void CPropertyBrowser::UpdatePropTree(const QList<QtProperty*>& properties)
{
    RefreshRows(properties, false);
}

// The tree as one picture of the camera (with the snapshot): each register
// that is not cached is read once for the whole refresh, and a GigE Vision
// camera is asked for the ones the previous refresh read in a few exchanges
// up front.
void CPropertyBrowser::RefreshRows(const QList<QtProperty*>& properties, bool snapshot)
{
    std::vector<std::pair<QtProperty*, SRow>> rows;
    std::function<void(const QList<QtProperty*>&)> collect = [&](const QList<QtProperty*>& list) {
        for (QtProperty* property : list) {
            const auto it = m_rows.constFind(property);
            if (it != m_rows.cend())
                rows.emplace_back(property, *it);
            collect(property->subProperties());
        }
    };
    collect(properties);
    if (rows.empty())
        return;
    std::vector<INode> tops;
    if (snapshot) {
        for (QtProperty* property : properties)
            tops.push_back(GetNodeFromProp(property));
    }
    CBusy busy(this, true);
    std::vector<SRowValues> values;
    if (!OnCamera([&] {
            std::unique_ptr<CNodeReadSnapshot> picture;
            if (snapshot)
                picture = std::make_unique<CNodeReadSnapshot>(tops);
            values.reserve(rows.size());
            for (const auto& row : rows)
                values.push_back(ReadValues(row.second));
        }))
        return;
    for (size_t i = 0; i < rows.size(); ++i)
        ApplyValues(rows[i].first, rows[i].second, values[i]);
}

void CPropertyBrowser::UpdateSelectableNodes(const INode& node)
{
    std::vector<INode> selected;
    CBusy busy(this, false);
    if (!OnCamera([&] { node.GetSelectedFeatures(selected); }))
        return;
    QList<QtProperty*> properties;
    for (const INode& feature : selected) {
        if (QtProperty* property = feature.GetHandle() ? GetPropFromNode(feature) : nullptr)
            properties.append(property);
    }
    // Each row by itself: the selected rows' sub-rows are not re-read here.
    for (QtProperty* property : properties)
        UpdatePropNode(property);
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
    RefreshRows(properties(), true);
}

void CPropertyBrowser::RefreshAfterWrite()
{
    CBusy busy(this, true);
    OnRefreshProp();
}

// Runs `write` on the camera's worker (it answers whether it wrote), then
// re-reads the tree. True when it wrote and the browser still lives: the
// signals the image side follows come after the re-read.
bool CPropertyBrowser::WriteThenRefresh(const std::function<bool()>& write)
{
    const QPointer<CPropertyBrowser> self(this);
    CBusy busy(this, false);
    bool written = false;
    if (!OnCamera([&] { written = write(); }) || !written)
        return false;
    RefreshAfterWrite();
    return self;
}

void CPropertyBrowser::FloatValueChanged(QtProperty* property, double val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    // A refused write is followed by the re-read all the same: the row then
    // shows what the camera holds.
    WriteThenRefresh([&] {
        if (!isWritableOf(node, ovra_NODE_TYPE_FLOAT))
            return false;
        node.SetFloatNodeValue(val);
        return true;
    });
}

void CPropertyBrowser::BoolValueChanged(QtProperty* property, bool val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    const QString key = property->propertyKey();
    const bool written = WriteThenRefresh([&] {
        if (!isWritableOf(node, ovra_NODE_TYPE_BOOLEAN))
            return false;
        node.SetBooleanNodeValue(val);
        return true;
    });
    if (written && key == kChunkModeActive)
        emit GetChunkMode(val);
}

void CPropertyBrowser::Int64ValueChanged(QtProperty* property, qint64 val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    const QString key = property->propertyKey();
    const bool written = WriteThenRefresh([&] {
        if (!isWritableOf(node, ovra_NODE_TYPE_INTEGER))
            return false;
        node.SetIntegerNodeValue(val);
        return true;
    });
    if (written && key == kLutValue)
        emit GetLUTValue(UINT32(quint64(val) & 0xFFFFFFFFu));
}

// Strings are written as they are; a hexadecimal integer only when the text
// is a number of at most 64 bits (leading zeros do not count), an address
// only when the text is a whole address.
void CPropertyBrowser::StringValueChanged(QtProperty* property, const QString& val)
{
    if (m_updating)
        return;
    const auto it = m_rows.constFind(property);
    if (it == m_rows.cend())
        return;
    const INode node = it->node;
    const std::string text = val.toLocal8Bit().toStdString();
    qint64 value = 0;
    const bool number = it->textForm && it->textForm->fromText(val, value);
    WriteThenRefresh([&] {
        if (isWritableOf(node, ovra_NODE_TYPE_STRING)) {
            node.SetStringNodeValue(text);
            return true;
        }
        if (!number || !node.IsWritable())
            return false;
        node.SetIntegerNodeValue(value);
        return true;
    });
}
void CPropertyBrowser::EnumValueChanged(QtProperty* property, int val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    const QString key = property->propertyKey();
    const QPointer<CPropertyBrowser> self(this);
    bool command = false, enumeration = false;
    {
        CBusy busy(this, false);
        if (!OnCamera([&] {
                command = isWritableOf(node, ovra_NODE_TYPE_COMMAND);
                if (command)
                    node.CommandNodeExecute();
                else
                    enumeration = isWritableOf(node, ovra_NODE_TYPE_ENUMERATION);
            }))
            return;
        if (command) {
            m_updating = true; // the prompt comes back without a second execution
            m_enumManager->setValue(property, 0);
            OnRefreshProp();
        }
    }
    if (self && command && key == kUserSetLoad)
        emit UserSetLoad();
    if (self && enumeration)
        WriteEnumeration(property, node, val);
}

void CPropertyBrowser::WriteEnumeration(QtProperty* property, const INode& node, int index)
{
    const QStringList names = m_enumManager->enumNames(property);
    if (index < 0 || index >= names.size())
        return;
    const std::string chosen = names.at(index).toLocal8Bit().toStdString();
    const QString key = property->propertyKey();
    int64_t entryValue = 0;
    const bool written = WriteThenRefresh([&] {
        std::vector<INode> entries;
        node.GetEnumNodeEntriesList(entries);
        for (const INode& entry : entries) {
            std::string symbol;
            if (!entry.GetHandle() || !entry.GetStringNodeValue(symbol) || symbol != chosen)
                continue;
            if (!entry.GetIntegerNodeValue(entryValue))
                return false;
            node.SetIntegerNodeValue(entryValue);
            return true;
        }
        return false;
    });
    if (!written)
        return;
    if (key == kPixelFormat)
        emit GetPixelType(UINT32(quint64(entryValue) & 0xFFFFFFFFu));
    else if (key == kXmlLocation)
        HandleDescriptionLocation(entryValue);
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
        CBusy busy(this, false);
        OnCamera([&] { pathNode.SetStringNodeValue(std::string()); });
        return;
    }
    const QString file = m_chooseFile(this, tr("Select xml file to be loaded."), m_xmlFolder, tr("XML files (*.xml)"));
    if (file.isEmpty())
        return;
    const std::string path = file.toLocal8Bit().toStdString();
    m_xmlFolder = QFileInfo(file).absolutePath();
    CBusy busy(this, false);
    OnCamera([&] { pathNode.SetStringNodeValue(path); });
}

} // namespace ovra
