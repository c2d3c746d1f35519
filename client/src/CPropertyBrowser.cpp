/*
 * Turns a camera's node map into an editable property tree and writes edits back. Work on nodes
 * runs in two halves through Ask(): the first reads or writes the camera and fills a shared
 * result, the second puts that result into the tree. Building goes from ReadTree() to
 * CreateFromFacts(), refreshing from CollectRows() through ReadRows() to ApplyRows(), and an edit
 * from a manager's valueChanged signal through a write to the same refresh. m_rows ties each
 * property to its node, m_updating tells shown values from user edits, and m_build discards
 * answers meant for a tree that was cleared.
 */
#include "CPropertyBrowser.h"

#include "AddressText.h"
#include "CCameraWorker.h"
#include "CustomFolder.h"
#include "HexText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

namespace ovra {

namespace {

// Feature names that are compared with property keys, which come from GetName(false). They have to
// match the camera's names exactly, not the display names.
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

// These two get a row that cannot be used, because the panel's buttons also keep the running state
// and the parameter lock in step.
bool isAcquisitionCommand(const std::string& name)
{
    return name == "AcquisitionStart" || name == "AcquisitionStop";
}

} // namespace

// An integer the tree shows and edits as text: how its value reads and how
// typed text becomes a value again.
struct SIntegerTextForm
{
    // What textFormOf() matches against the node.
    ovra_REPRESENTATION representation;
    QString (*toText)(qint64);
    // False means the text is not a value; StringValueChanged() then writes nothing.
    bool (*fromText)(const QString&, qint64&);
    // Limits what can be typed; fromText still decides whether the finished text counts.
    QString (*pattern)();
};

namespace {

// The text form of an integer node's representation; null for numbers
// edited in the spin box.
const SIntegerTextForm* textFormOf(const INode& node)
{
    // Static, so the pointers handed out stay valid for the whole run and row copies can carry
    // them to the worker.
    static const SIntegerTextForm kForms[] = {
        {ovra_REPRESENTATION_HEX_NUMBER, hexTextFromValue, valueFromHexText, hexTextPattern},
        {ovra_REPRESENTATION_IPV4_ADDRESS, ipv4TextFromValue, valueFromIpv4Text, ipv4TextPattern},
        {ovra_REPRESENTATION_MAC_ADDRESS, macTextFromValue, valueFromMacText, macTextPattern},
    };
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    // Other node types and integers whose representation cannot be read are treated as plain
    // numbers.
    if (node.GetNodeType() != ovra_NODE_TYPE_INTEGER || !node.GetIntegerNodeRepresentation(representation))
        return nullptr;
    for (const SIntegerTextForm& form : kForms) {
        if (form.representation == representation)
            return &form;
    }
    return nullptr;
}

// The type is tested first, so a node of another kind is turned down without asking for its access
// mode.
bool isWritableOf(const INode& node, ovra_NODE_TYPE type)
{
    return node.GetNodeType() == type && node.IsWritable();
}

// The default for m_chooseFile, which holds the chooser as a replaceable function. It returns an
// empty path when the user cancels.
QString defaultChooser(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

} // namespace

// Each kind of value has a manager that holds the data and, except for groups, a factory that
// makes its editor. They are children of the browser and go with it.
CPropertyBrowser::CPropertyBrowser()
    : QtTreePropertyBrowser(nullptr), m_xmlFolder(CustomFolder(QStringLiteral("xml"))),
      m_boolManager(new QtBoolPropertyManager(this)), m_int64Manager(new QtInt64PropertyManager(this)),
      m_doubleManager(new QtDoublePropertyManager(this)), m_stringManager(new QtStringPropertyManager(this)),
      m_enumManager(new QtEnumPropertyManager(this)), m_groupManager(new QtGroupPropertyManager(this)),
      m_checkBoxFactory(new QtCheckBoxFactory(this)), m_spinBox64Factory(new QtSpinBox64Factory(this)),
      m_doubleSpinBoxFactory(new QtDoubleSpinBoxFactory(this)), m_lineEditFactory(new QtLineEditFactory(this)),
      m_enumEditorFactory(new QtEnumEditorFactory(this)), m_chooseFile(defaultChooser)
{
    // The signals' argument type by its own name, for queued connections and spies.
    qRegisterMetaType<UINT32>("UINT32");
    setFactoryForManager(m_boolManager, m_checkBoxFactory);
    setFactoryForManager(m_int64Manager, m_spinBox64Factory);
    setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    setFactoryForManager(m_stringManager, m_lineEditFactory);
    setFactoryForManager(m_enumManager, m_enumEditorFactory);

    // These signals also fire when the program sets a value, not just after an edit. The handlers
    // therefore return at once while m_updating is set.
    connect(m_boolManager, &QtBoolPropertyManager::valueChanged, this, &CPropertyBrowser::BoolValueChanged);
    connect(m_int64Manager, &QtInt64PropertyManager::valueChanged, this, &CPropertyBrowser::Int64ValueChanged);
    connect(m_doubleManager, &QtDoublePropertyManager::valueChanged, this, &CPropertyBrowser::FloatValueChanged);
    connect(m_stringManager, &QtStringPropertyManager::valueChanged, this, &CPropertyBrowser::StringValueChanged);
    connect(m_enumManager, &QtEnumPropertyManager::valueChanged, this, &CPropertyBrowser::EnumValueChanged);
    // Only the two number editors are connected to report refusals, which is what ReportRefusal()
    // relies on when it picks a manager.
    connect(m_spinBox64Factory, &QtAbstractEditorFactoryBase::valueRefused, this, &CPropertyBrowser::ReportRefusal);
    connect(m_doubleSpinBoxFactory, &QtAbstractEditorFactoryBase::valueRefused, this, &CPropertyBrowser::ReportRefusal);
}

// Adds the permitted range to the editor's reason. With a minimum of 16, a maximum of 4096 and a
// step of 16, an integer named Width yields "Width takes 16 to 4096 in steps of 16"; a step of 1
// is not mentioned. A property without a row gets the reason alone.
void CPropertyBrowser::ReportRefusal(QtProperty* property, const QString& reason)
{
    QString takes;
    if (m_rows.contains(property) && m_rows.value(property).type == ovra_NODE_TYPE_INTEGER) {
        takes = tr("%1 takes %2 to %3")
                    .arg(property->propertyName())
                    .arg(m_int64Manager->minimum(property))
                    .arg(m_int64Manager->maximum(property));
        if (m_int64Manager->singleStep(property) > 1)
            takes += tr(" in steps of %1").arg(m_int64Manager->singleStep(property));
    } else if (m_rows.contains(property)) {
        takes = tr("%1 takes %2 to %3")
                    .arg(property->propertyName())
                    .arg(m_doubleManager->minimum(property))
                    .arg(m_doubleManager->maximum(property));
    }
    emit ValueRefused(tr("%1: %2 %3.").arg(property->propertyName(), reason, takes));
}

// The managers and factories are deleted by the base class, after this class's own members are
// gone. Without the disconnects a signal from that phase would reach handlers that use m_rows.
CPropertyBrowser::~CPropertyBrowser()
{
    disconnect(m_boolManager, nullptr, this, nullptr);
    disconnect(m_int64Manager, nullptr, this, nullptr);
    disconnect(m_doubleManager, nullptr, this, nullptr);
    disconnect(m_stringManager, nullptr, this, nullptr);
    disconnect(m_enumManager, nullptr, this, nullptr);
    disconnect(m_spinBox64Factory, nullptr, this, nullptr);
    disconnect(m_doubleSpinBoxFactory, nullptr, this, nullptr);
    m_rows.clear();
}

// Only a camera's tree waits: the API's parameters answer at once.
QWidget* CPropertyBrowser::PendingWidget()
{
    if (!m_camera.GetHandle())
        return nullptr;
    return m_pendingWidget ? m_pendingWidget.data() : this;
}

// Runs `call` for the camera and `done` with its result, unless clear() was called in between.
// With m_build at 4 when asked and 5 when answered, `done` is skipped, which is what makes it
// possible for callers to capture plain QtProperty pointers. Results go into shared structures,
// because both halves may outlive the caller.
void CPropertyBrowser::Ask(std::function<void()> call, std::function<void()> done)
{
    // Kept for the answer instead of being looked up again: the camera or the pending widget may
    // change meanwhile, and the widget marked busy must be the one marked idle. The guarded
    // pointer covers its deletion.
    const QPointer<QWidget> pending(PendingWidget());
    if (pending)
        MarkBusy(*pending);
    ++m_busy;
    const unsigned build = m_build;
    AskCamera(*this, m_camera, std::move(call), [this, pending, build, done = std::move(done)] {
        // The counter and the busy mark are undone before the build test, so that a dropped answer
        // does not leave the panel blocked.
        --m_busy;
        if (pending)
            MarkIdle(*pending);
        if (build == m_build)
            done();
    });
}

// The build number rises first, so answers under way cannot touch the properties deleted here.
// m_rows is emptied before the managers delete their properties and so holds no dangling keys.
// m_seenNodes is kept: the next build still needs to know which nodes had a row.
void CPropertyBrowser::clear()
{
    ++m_build;
    QtTreePropertyBrowser::clear();
    m_rows.clear();
    for (QtAbstractPropertyManager* manager : std::initializer_list<QtAbstractPropertyManager*>{
             m_boolManager, m_int64Manager, m_doubleManager, m_stringManager, m_enumManager, m_groupManager})
        manager->clear();
}

// Remembers the level as well, since CreatePropSelector() and CreatePropNode() build with the one
// used last.
void CPropertyBrowser::CreatePropGroup(QtProperty* parent, const INode& node, ovra_VISIBILITY level)
{
    m_level = level;
    BuildBelow(parent, node, false);
}

void CPropertyBrowser::CreatePropSelector(QtProperty* parent, const INode& node)
{
    if (node.GetHandle())
        BuildBelow(parent, node, true);
}

// A category's features, or a selector's selected features, with all below
// them read in one call; their rows are made when the answer is in.
void CPropertyBrowser::BuildBelow(QtProperty* parent, const INode& node, bool selected)
{
    auto features = std::make_shared<std::vector<SNodeFacts>>();
    // Level and seen nodes are copies, so the worker does not share members with the tree. The
    // lambda is mutable because ReadTree() adds to its copy; m_seenNodes itself grows in Place().
    Ask(
        [features, node, selected, level = m_level, seen = m_seenNodes]() mutable {
            std::vector<INode> children;
            // A node that is no selector, or no category in the other mode, leaves the list empty
            // and nothing is added.
            if (selected && node.IsSelector())
                node.GetSelectedFeatures(children);
            else if (!selected && node.GetNodeType() == ovra_NODE_TYPE_CATEGORY)
                node.GetSubFeatures(children);
            for (const INode& feature : children) {
                if (feature.GetHandle())
                    features->push_back(ReadTree(feature, level, selected, seen));
            }
        },
        [this, parent, features] {
            for (const SNodeFacts& facts : *features)
                CreateFromFacts(parent, facts);
        });
}

// A selected feature is shown under its selector; reached through the
// category walk it is skipped once any build gave it a property.
CPropertyBrowser::SNodeFacts CPropertyBrowser::ReadFacts(const INode& node, ovra_VISIBILITY level, bool fromSelector,
                                                         bool seen)
{
    // Returned as it stands, with `show` unset, for a node that gets no row; CreateFromFacts()
    // then skips it with everything below.
    SNodeFacts facts;
    if (!IsVisible(node.GetVisibility(), level) || !node.IsImplemented())
        return facts;
    // Suppose a category lists GainSelector and then Gain, which it selects. Gain is first reached
    // below its selector and noted as seen; when the category walk comes to it, it has a selecting
    // feature and is skipped. A feature that nothing selects passes even if it was seen before.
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
    // Categories have no value to read. Their values stay unknown, and ApplyValues() leaves such a
    // row alone.
    if (facts.row.type == ovra_NODE_TYPE_CATEGORY)
        return facts;
    facts.writable = node.IsWritable();
    facts.values = ReadValues(facts.row);
    return facts;
}

// Has to name the same types for which CreateFeatureProperty() makes a property. A type missing
// here loses its selected features; one listed only here would be noted as seen without ever
// having a row.
bool CPropertyBrowser::HasEditor(ovra_NODE_TYPE type)
{
    switch (type) {
    case ovra_NODE_TYPE_COMMAND:
    case ovra_NODE_TYPE_INTEGER:
    case ovra_NODE_TYPE_FLOAT:
    case ovra_NODE_TYPE_STRING:
    case ovra_NODE_TYPE_BOOLEAN:
    case ovra_NODE_TYPE_ENUMERATION: return true;
    default: return false;
    }
}

// A category's features are walked as categories' features, a selector's
// selected features as selected ones; a node without a row has no children.
CPropertyBrowser::SNodeFacts CPropertyBrowser::ReadTree(const INode& node, ovra_VISIBILITY level, bool fromSelector,
                                                        std::set<void*>& seen)
{
    SNodeFacts facts = ReadFacts(node, level, fromSelector, seen.count(node.GetHandle()) > 0);
    const bool category = facts.row.type == ovra_NODE_TYPE_CATEGORY;
    if (!facts.show || (!category && !HasEditor(facts.row.type)))
        return facts;
    // Noted before the children are read, so the walk below already knows this node. Nodes that
    // get no row have returned above and are not noted.
    seen.insert(node.GetHandle());
    std::vector<INode> children;
    if (category)
        node.GetSubFeatures(children);
    else if (node.IsSelector())
        node.GetSelectedFeatures(children);
    for (const INode& child : children) {
        // Below a category the children count as walked features, below a selector as selected
        // ones, which lets them pass the seen test in ReadFacts().
        if (child.GetHandle())
            facts.children.push_back(ReadTree(child, level, !category, seen));
    }
    return facts;
}

// Adds a single node, with what lies below it, to an existing tree. Like the other builders it
// returns before the row exists when the camera's worker has to be asked.
void CPropertyBrowser::CreatePropNode(QtProperty* parent, const INode& node, bool fromSelector)
{
    if (!node.GetHandle())
        return;
    auto facts = std::make_shared<SNodeFacts>();
    Ask([facts, node, level = m_level, fromSelector,
         seen = m_seenNodes]() mutable { *facts = ReadTree(node, level, fromSelector, seen); },
        [this, parent, facts] { CreateFromFacts(parent, *facts); });
}

// Makes the rows from facts already read, parents before children, and asks the camera for
// nothing. Nodes without a property end their branch here.
void CPropertyBrowser::CreateFromFacts(QtProperty* parent, const SNodeFacts& facts)
{
    if (!facts.show)
        return;
    QtProperty* property = nullptr;
    if (facts.row.type == ovra_NODE_TYPE_CATEGORY) {
        property = m_groupManager->addProperty(facts.displayName);
        property->setToolTip(facts.toolTip);
    } else {
        property = CreateFeatureProperty(facts.row, facts.displayName, facts.name);
        if (!property)
            return;
        property->setToolTip(facts.row.acquisition ? AcquisitionToolTip(facts.toolTip) : facts.toolTip);
        // A first setting; where the values are known, ApplyValues() sets it again from the access
        // mode, and it also keeps acquisition commands off.
        property->setEnabled(facts.writable);
    }
    Place(parent, property, facts);
    for (const SNodeFacts& child : facts.children)
        CreateFromFacts(property, child);
}

// Why the row is off, before what the camera says of the command.
QString CPropertyBrowser::AcquisitionToolTip(const QString& cameraTip)
{
    const QString why = tr("Off here on purpose: the viewer starts and stops acquisition itself, with Start and Stop "
                           "above this tree or in the Control menu, so that its display, recording and data rate "
                           "follow.");
    return cameraTip.isEmpty() ? why : why + QStringLiteral("\n\n") + cameraTip;
}

// The property of a feature by the kind of its node; none for entries,
// registers, ports and nodes of other kinds.
QtProperty* CPropertyBrowser::CreateFeatureProperty(const SRow& row, const QString& name, const QString& key)
{
    switch (row.type) {
    case ovra_NODE_TYPE_COMMAND: {
        if (row.acquisition) {
            QtProperty* property = m_stringManager->addProperty(name, key);
            // The property is not in m_rows yet, so StringValueChanged() finds no node and does
            // not try to write this text.
            m_stringManager->setValue(property, tr("--> Use Start/Stop buttons <--"));
            property->setEnabled(false);
            return property;
        }
        // Names and value are set before the property has a node, so this
        // first change executes nothing.
        QtProperty* property = m_enumManager->addProperty(name, key);
        // Commands are shown as a two-entry list: entry 0 is the resting prompt, and choosing
        // entry 1 is the change that executes.
        m_enumManager->setEnumNames(property, {tr("--> Show command <--"), tr("Execute command!")});
        m_enumManager->setValue(property, 0);
        return property;
    }
    case ovra_NODE_TYPE_INTEGER:
        // Integers with a text form live in the string manager and not the int64 manager. Later
        // code has to look at textForm, not just the node type, to address the right one.
        if (const SIntegerTextForm* form = row.textForm) {
            QtProperty* property = m_stringManager->addProperty(name, key);
            m_stringManager->setRegExp(property, QRegExp(form->pattern(), Qt::CaseSensitive, QRegExp::RegExp));
            return property;
        }
        return m_int64Manager->addProperty(name, key);
    case ovra_NODE_TYPE_FLOAT: return m_doubleManager->addProperty(name, key);
    case ovra_NODE_TYPE_STRING: return m_stringManager->addProperty(name, key);
    case ovra_NODE_TYPE_BOOLEAN: return m_boolManager->addProperty(name, key);
    case ovra_NODE_TYPE_ENUMERATION: return m_enumManager->addProperty(name, key);
    default: return nullptr;
    }
}

// Collects what stays the same for the life of a row, so that a refresh needs to read only what
// ReadValues() asks for. It reads from the node and therefore runs in the reading half of a build.
CPropertyBrowser::SRow CPropertyBrowser::DescribeRow(const INode& node)
{
    SRow row;
    row.node = node;
    row.type = node.GetNodeType();
    switch (row.type) {
    case ovra_NODE_TYPE_INTEGER: row.textForm = textFormOf(node); break;
    case ovra_NODE_TYPE_COMMAND: row.acquisition = isAcquisitionCommand(node.GetName(false)); break;
    case ovra_NODE_TYPE_ENUMERATION: {
        std::vector<INode> entries;
        node.GetEnumNodeEntriesList(entries);
        for (const INode& entry : entries) {
            // Only true enumeration entries are kept; the positions in this list are what
            // entryReadable refers to later.
            if (!entry.GetHandle() || entry.GetNodeType() != ovra_NODE_TYPE_ENUM_ENTRY)
                continue;
            SEntry e;
            e.node = entry;
            std::string symbol;
            entry.GetStringNodeValue(symbol);
            e.symbol = fromLocal(symbol);
            // An entry whose number cannot be read keeps its name but is never matched as the
            // current value.
            e.hasValue = entry.GetIntegerNodeValue(e.value);
            row.entries.push_back(std::move(e));
        }
        break;
    }
    default: break;
    }
    return row;
}

// A property without a row gives an empty node, which the write helpers turn down by its type.
INode CPropertyBrowser::GetNodeFromProp(QtProperty* property) const
{
    const auto it = m_rows.constFind(property);
    return it == m_rows.cend() ? INode() : it->node;
}

// Puts the property into the tree, under its parent or at the top level, and registers it. From
// here on edits find a node, so the first values are shown through ApplyValues(), which holds the
// handlers off.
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
    // `ok` stays unset until the reads a type needs have succeeded; the display then keeps its
    // previous value instead of showing a half-read one.
    SRowValues values;
    if (!row.node.GetHandle())
        return values;
    values.known = true;
    values.mode = row.node.GetAccessMode();
    // Write-only and unavailable nodes report their mode alone, which is enough to grey out the
    // row.
    if (values.mode != ovra_ACCESS_MODE_RO && values.mode != ovra_ACCESS_MODE_RW)
        return values;
    const INode& node = row.node;
    switch (row.type) {
    case ovra_NODE_TYPE_INTEGER:
        // Text rows have no range to show, so a missing minimum or maximum does not matter for
        // them.
        if (row.textForm) {
            values.ok = node.GetIntegerNodeValue(values.integer);
            break;
        }
        // A plain integer is shown only with both limits and the value. The increment is optional
        // and has its own flag, so a node without one still shows its value.
        values.ok = node.GetIntegerNodeMin(values.minimum) && node.GetIntegerNodeMax(values.maximum) &&
                    node.GetIntegerNodeValue(values.integer);
        values.haveIncrement = node.GetIntegerNodeIncrement(values.increment);
        break;
    case ovra_NODE_TYPE_FLOAT:
        values.ok = node.GetFloatNodeMin(values.realMinimum) && node.GetFloatNodeMax(values.realMaximum) &&
                    node.GetFloatNodeValue(values.real);
        break;
    case ovra_NODE_TYPE_STRING: values.ok = node.GetStringNodeValue(values.text); break;
    case ovra_NODE_TYPE_BOOLEAN: values.ok = node.GetBooleanNodeValue(values.boolean); break;
    case ovra_NODE_TYPE_ENUMERATION:
        // Which entries are readable is asked anew each time.
        values.ok = node.GetIntegerNodeValue(values.integer);
        if (values.ok) {
            // One flag per entry, in the order of row.entries; ShowEnumeration() compares the
            // sizes before it pairs them.
            for (const SEntry& entry : row.entries)
                values.entryReadable.push_back(entry.node.IsReadable());
        }
        break;
    default: break;
    }
    return values;
}

void CPropertyBrowser::ApplyValues(QtProperty* property, const SRow& row, const SRowValues& values)
{
    if (!values.known)
        return;
    // Saved and restored instead of being reset to false, so that a call made while an outer
    // update is running does not end the outer one's protection. Without the flag each shown value
    // would be written back to the camera.
    const bool wasUpdating = m_updating;
    m_updating = true;
    const bool readable = values.mode == ovra_ACCESS_MODE_RO || values.mode == ovra_ACCESS_MODE_RW;
    const bool writable = values.mode == ovra_ACCESS_MODE_WO || values.mode == ovra_ACCESS_MODE_RW;
    // The acquisition commands cannot be read, being commands, yet the
    // camera has them: their row says where Start and Stop are instead of
    // "Not available".
    property->setAvailable(values.mode > ovra_ACCESS_MODE_NA && (readable || row.acquisition));
    if (row.type != ovra_NODE_TYPE_CATEGORY)
        property->setEnabled(writable && !row.acquisition);
    if (readable) {
        switch (row.type) {
        case ovra_NODE_TYPE_INTEGER: ShowInteger(property, row, values); break;
        case ovra_NODE_TYPE_FLOAT:
            if (values.ok) {
                // The range is widened to take in the value: limits of 0 and 10 with a value of
                // 10.5 give 0 to 10.5. Otherwise the manager would clip the value and the row
                // would show a number the camera does not hold.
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
        case ovra_NODE_TYPE_ENUMERATION: ShowEnumeration(property, row, values); break;
        default: break;
        }
    }
    m_updating = wasUpdating;
}

// Re-reads one row without its sub-rows. A property that has no row is ignored.
void CPropertyBrowser::UpdatePropNode(QtProperty* property)
{
    const auto it = m_rows.constFind(property);
    if (it == m_rows.cend())
        return;
    // Copied because the reading half must not reach into m_rows, which belongs to the tree.
    const SRow row = *it;
    auto values = std::make_shared<SRowValues>();
    Ask([values, row] { *values = ReadValues(row); },
        [this, property, row, values] { ApplyValues(property, row, *values); });
}

void CPropertyBrowser::ShowInteger(QtProperty* property, const SRow& row, const SRowValues& values)
{
    if (row.textForm) {
        if (values.ok)
            m_stringManager->setValue(property, row.textForm->toText(values.integer));
        return;
    }
    if (values.ok) {
        // The range goes in before the value, so the value is set against the limits that were
        // read with it and not against those of the previous refresh.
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
    // Also covers a failed read, where no readable flags were collected; the old list stays on
    // show.
    if (!values.ok || values.entryReadable.size() != row.entries.size())
        return;
    QStringList names;
    int index = -1;
    for (size_t i = 0; i < row.entries.size(); ++i) {
        const SEntry& entry = row.entries[i];
        if (!values.entryReadable[i])
            continue;
        // names.size() is the position this entry is about to get, so unreadable entries are not
        // counted. With entries A = 0, B = 1 (unreadable) and C = 2 and a value of 2, the list is
        // A, C and the index is 1.
        if (entry.hasValue && entry.value == values.integer)
            index = names.size();
        names << entry.symbol;
    }
    // The names come first because the index refers to the new list.
    m_enumManager->setEnumNames(property, names);
    m_enumManager->setValue(property, index);
}

// Refreshes the given rows and those below them by single reads, without the shared snapshot.
void CPropertyBrowser::UpdatePropTree(const QList<QtProperty*>& properties)
{
    RefreshRows(properties, false);
}

// Walks the properties depth first and copies their rows, so the worker can read without touching
// the tree. Properties without a row are passed over, but their sub-properties are still visited.
// Only the nodes of the given top properties are noted for the snapshot.
CPropertyBrowser::SRefresh CPropertyBrowser::CollectRows(const QList<QtProperty*>& properties, bool snapshot) const
{
    SRefresh refresh;
    std::function<void(const QList<QtProperty*>&)> collect = [&](const QList<QtProperty*>& list) {
        for (QtProperty* property : list) {
            const auto it = m_rows.constFind(property);
            if (it != m_rows.cend())
                refresh.rows.emplace_back(property, *it);
            collect(property->subProperties());
        }
    };
    collect(properties);
    if (snapshot && !refresh.rows.empty()) {
        for (QtProperty* property : properties)
            refresh.tops.push_back(GetNodeFromProp(property));
    }
    return refresh;
}

// The tree as one picture of the camera (with the snapshot): each register
// that is not cached is read once for the whole refresh, and a GigE Vision
// camera is asked for the ones the previous refresh read in a few exchanges
// up front. On the camera's worker.
void CPropertyBrowser::ReadRows(SRefresh& refresh)
{
    // Held until the method returns, so it is in force for all the reads below. Without tops there
    // is no snapshot and each row is read on its own.
    std::unique_ptr<CNodeReadSnapshot> picture;
    if (!refresh.tops.empty())
        picture = std::make_unique<CNodeReadSnapshot>(refresh.tops);
    refresh.values.reserve(refresh.rows.size());
    for (const auto& row : refresh.rows)
        refresh.values.push_back(ReadValues(row.second));
}

void CPropertyBrowser::ApplyRows(const SRefresh& refresh)
{
    // Values were appended in row order, so equal positions belong together; the second bound
    // guards against a read that ended short.
    for (size_t i = 0; i < refresh.rows.size() && i < refresh.values.size(); ++i)
        ApplyValues(refresh.rows[i].first, refresh.rows[i].second, refresh.values[i]);
}

void CPropertyBrowser::RefreshRows(const QList<QtProperty*>& properties, bool snapshot)
{
    auto refresh = std::make_shared<SRefresh>(CollectRows(properties, snapshot));
    // An empty tree does not bother the worker or mark the panel busy.
    if (refresh->rows.empty())
        return;
    Ask([refresh] { ReadRows(*refresh); }, [this, refresh] { ApplyRows(*refresh); });
}

// For a selector whose choice changed: the selected features now stand for other data and have to
// be read again. It takes two questions, one for the list of features and one for each that has a
// row.
void CPropertyBrowser::UpdateSelectableNodes(const INode& node)
{
    auto selected = std::make_shared<std::vector<INode>>();
    Ask([selected, node] { node.GetSelectedFeatures(*selected); },
        [this, selected] {
            // Each row by itself: the selected rows' sub-rows are not re-read here.
            for (const INode& feature : *selected) {
                if (QtProperty* property = feature.GetHandle() ? GetPropFromNode(feature) : nullptr)
                    UpdatePropNode(property);
            }
        });
}

// Compares nodes row by row, so the cost grows with the tree. A node shown in two places yields
// whichever row is met first.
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

// A write that did not happen is not followed by a re-read.
void CPropertyBrowser::WriteThenRefresh(std::function<bool()> write, std::function<void()> after)
{
    // The rows are collected before the worker is asked. The whole tree is taken because one write
    // can change values, limits or access of other features.
    auto refresh = std::make_shared<SRefresh>(CollectRows(properties(), true));
    auto written = std::make_shared<bool>(false);
    // Write and re-read share one call to the worker, so the values shown are those right after
    // the write. `after` runs last, when the rows already show the new state, and not at all if
    // nothing was written or the tree was cleared.
    Ask(
        [refresh, written, write = std::move(write)] {
            *written = write();
            if (*written)
                ReadRows(*refresh);
        },
        [this, refresh, written, after = std::move(after)] {
            if (!*written)
                return;
            ApplyRows(*refresh);
            if (after)
                after();
        });
}

void CPropertyBrowser::FloatValueChanged(QtProperty* property, double val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    // A refused write is followed by the re-read all the same: the row then
    // shows what the camera holds.
    WriteThenRefresh([node, val] {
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
    WriteThenRefresh(
        [node, val] {
            if (!isWritableOf(node, ovra_NODE_TYPE_BOOLEAN))
                return false;
            node.SetBooleanNodeValue(val);
            return true;
        },
        [this, key, val] {
            // Carries the value that was asked for, not the one read back.
            if (key == kChunkModeActive)
                emit GetChunkMode(val);
        });
}

// For integers edited in the spin box; those with a text form arrive in StringValueChanged().
void CPropertyBrowser::Int64ValueChanged(QtProperty* property, qint64 val)
{
    if (m_updating)
        return;
    const INode node = GetNodeFromProp(property);
    const QString key = property->propertyKey();
    WriteThenRefresh(
        [node, val] {
            if (!isWritableOf(node, ovra_NODE_TYPE_INTEGER))
                return false;
            node.SetIntegerNodeValue(val);
            return true;
        },
        [this, key, val] {
            // Only the low 32 bits are passed on: 0x100000005 becomes 5 and -1 becomes 0xFFFFFFFF.
            if (key == kLutValue)
                emit GetLUTValue(UINT32(quint64(val) & 0xFFFFFFFFu));
        });
}

// Strings are written as they are; a hexadecimal integer only when the text
// is a number of at most 64 bits (leading zeros do not count), an address
// only when the text is a whole address.
void CPropertyBrowser::StringValueChanged(QtProperty* property, const QString& val)
{
    if (m_updating)
        return;
    // Looked up directly because the text form is needed as well as the node. The missing row also
    // stops the prompt text set in CreateFeatureProperty().
    const auto it = m_rows.constFind(property);
    if (it == m_rows.cend())
        return;
    const INode node = it->node;
    const std::string text = val.toLocal8Bit().toStdString();
    qint64 value = 0;
    // Parsed here, before the worker is asked. `number` is false both for a string feature, which
    // has no text form, and for text that does not make a value.
    const bool number = it->textForm && it->textForm->fromText(val, value);
    WriteThenRefresh([node, text, number, value] {
        if (isWritableOf(node, ovra_NODE_TYPE_STRING)) {
            node.SetStringNodeValue(text);
            return true;
        }
        // Reached by integers shown as text. An unfinished address such as "192.168" leaves
        // `number` false, so nothing is written and, with no re-read, the row keeps the typed
        // text.
        if (!number || !node.IsWritable())
            return false;
        node.SetIntegerNodeValue(value);
        return true;
    });
}

// Commands and enumerations share the enum manager, so the kind of the node has to be found out
// before it is known what the change means.
void CPropertyBrowser::EnumValueChanged(QtProperty* property, int val)
{
    if (m_updating)
        return;
    ExecuteCommandOrWrite(property, GetNodeFromProp(property), val);
}

// A command row executes its command and shows its prompt again; an
// enumeration row writes the chosen entry.
void CPropertyBrowser::ExecuteCommandOrWrite(QtProperty* property, const INode& node, int index)
{
    struct SKind
    {
        bool command = false, enumeration = false;
    };
    // Found out on the worker, since it takes node calls. An enumeration then needs a second
    // question, because its names have to be fetched from the tree in between.
    auto kind = std::make_shared<SKind>();
    Ask(
        [kind, node] {
            kind->command = isWritableOf(node, ovra_NODE_TYPE_COMMAND);
            if (kind->command)
                node.CommandNodeExecute();
            else
                kind->enumeration = isWritableOf(node, ovra_NODE_TYPE_ENUMERATION);
        },
        [this, kind, property, node, index] {
            if (kind->enumeration) {
                WriteEnumeration(property, node, index);
                return;
            }
            if (!kind->command)
                return;
            // The prompt comes back without a second execution.
            const bool wasUpdating = m_updating;
            m_updating = true;
            // Going back to entry 0 is itself a change of value; m_updating keeps it from coming
            // back here as another command. It also makes the next choice of entry 1 a change
            // again.
            m_enumManager->setValue(property, 0);
            m_updating = wasUpdating;
            OnRefreshProp();
            if (property->propertyKey() == kUserSetLoad)
                emit UserSetLoad();
        });
}

// Identifies the entry by its symbol, not by the index: the list shows only readable entries, so
// with A, C on show index 1 may be the third entry in the node. An index of -1, which means no
// match, writes nothing.
void CPropertyBrowser::WriteEnumeration(QtProperty* property, const INode& node, int index)
{
    const QStringList names = m_enumManager->enumNames(property);
    if (index < 0 || index >= names.size())
        return;
    const std::string chosen = names.at(index).toLocal8Bit().toStdString();
    const QString key = property->propertyKey();
    auto entryValue = std::make_shared<int64_t>(0);
    WriteThenRefresh(
        [node, chosen, entryValue] {
            std::vector<INode> entries;
            node.GetEnumNodeEntriesList(entries);
            for (const INode& entry : entries) {
                std::string symbol;
                // Entries without a readable symbol are passed over. If none matches, the write
                // counts as not done and no refresh follows.
                if (!entry.GetHandle() || !entry.GetStringNodeValue(symbol) || symbol != chosen)
                    continue;
                if (!entry.GetIntegerNodeValue(*entryValue))
                    return false;
                // The entry's number is written to the enumeration node, and entryValue carries
                // the same number to the handler below.
                node.SetIntegerNodeValue(*entryValue);
                return true;
            }
            return false;
        },
        [this, key, entryValue] {
            if (key == kPixelFormat)
                emit GetPixelType(UINT32(quint64(*entryValue) & 0xFFFFFFFFu));
            else if (key == kXmlLocation)
                HandleDescriptionLocation(*entryValue);
        });
}

// Prefers the node that was set explicitly and otherwise searches the tree for the row with the
// file's key. The result can be empty when there is neither.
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

// Keeps the description file path in line with the chosen location. For the custom file the user
// picks one and its path is written; for any other location the path is emptied. Cancelling the
// dialog leaves both the path and the remembered folder as they were.
void CPropertyBrowser::HandleDescriptionLocation(int64_t entryValue)
{
    const INode pathNode = XmlPathNode();
    if (entryValue != kCustomDescriptionFile) {
        Ask([pathNode] { pathNode.SetStringNodeValue(std::string()); }, [] {});
        return;
    }
    const QString file = m_chooseFile(this, tr("Select xml file to be loaded."), m_xmlFolder, tr("XML files (*.xml)"));
    if (file.isEmpty())
        return;
    const std::string path = file.toLocal8Bit().toStdString();
    // The next dialog opens where this file was found.
    m_xmlFolder = QFileInfo(file).absolutePath();
    // The second half is empty: no refresh follows, so a row that shows the path keeps its old
    // text until the next one.
    Ask([pathNode, path] { pathNode.SetStringNodeValue(path); }, [] {});
}

} // namespace ovra
