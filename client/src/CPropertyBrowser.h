// The viewer's GenICam feature tree: one row per visible feature of a node
// map, written back to its node on every edit, after which the whole tree is
// re-read from the nodes.
//
// A build starts at a root category (CreatePropGroup) and walks it: a
// category becomes a heading, every other feature one editable row (integer,
// hexadecimal integer, float, string, boolean, enumeration or command), and
// the selected features of a selector hang below the selector's row. A
// property's key is its node's name; a category's key is empty.
//
// What a row needs of its node beyond values, limits and access (kind,
// representation, name, the entries of an enumeration) is fixed by the
// description and is looked up once, when the row is made; a refresh asks
// the node map only for what can change.
//
// The node calls of a camera's tree run on the camera's worker (AskCamera):
// a build reads the facts of the whole tree in one call, a refresh all rows'
// values in one call, and an edit writes and re-reads in one call, in the
// order they were made. Every one returns at once; the rows are made or set
// when the answer is back on the GUI thread. Meanwhile the pending widget
// (the browser, or the panel that holds it) takes no input. An answer for a
// build that clear() removed, or for a browser that ended, is dropped. Trees
// of the API's own parameters have no camera: their calls run at once and
// answer from the event loop all the same.
//
// clear() frees the properties of the build it removes. The nodes that ever
// had a property are remembered (until ForgetNodes()), so that a selected
// feature already shown once is not shown again at its category's level in a
// later build of the same node map.
#pragma once

#include "QtEditorFactories.h"
#include "QtTreePropertyBrowser.h"

#include "OpticoreInterfaces.h"

#include <QMap>

#include <QPointer>

#include <functional>
#include <set>
#include <vector>

using UINT32 = uint32_t;

namespace ovra {

struct SIntegerTextForm;

using INode = TInterfaceBase<INodeInterface, void*>;

class CPropertyBrowser : public QtTreePropertyBrowser
{
    Q_OBJECT
public:
    // Asks for one existing file: (parent, caption, start folder, filter) →
    // path, or an empty text when the user cancels.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    CPropertyBrowser();
    ~CPropertyBrowser() override;

    void CreatePropGroup(QtProperty* parent, const INode& node, ovra_VISIBILITY level);
    void CreatePropNode(QtProperty* parent, const INode& node, bool fromSelector);
    void CreatePropSelector(QtProperty* parent, const INode& node);
    void UpdatePropNode(QtProperty* property);
    void UpdatePropTree(const QList<QtProperty*>& properties);
    void UpdateSelectableNodes(const INode& node);
    QtProperty* GetPropFromNode(const INode& node) const;
    INode GetNodeFromProp(QtProperty* property) const;
    // Properties the browser holds: those of the current build only.
    int PropertyCount() const { return m_rows.size(); }

    // Removes the view's rows and frees the properties of the build.
    void clear();
    // Forgets which nodes had a property; for a node map of another owner.
    void ForgetNodes() { m_seenNodes.clear(); }

    ovra_VISIBILITY VisibilityLevel() const { return m_level; }
    QString XmlStartFolder() const { return m_xmlFolder; }
    // The string node that takes the path of a custom description file. When
    // none is set, the row keyed "GenICamXMLFile" of this tree is used.
    void SetXmlPathNode(const INode& node) { m_xmlPathNode = node; }
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The camera whose node map the rows show (none: the API's parameters).
    void SetCamera(const IDevice& camera) { m_camera = camera; }
    // Disabled while a camera call of the tree is outstanding; the browser
    // itself unless set.
    void SetPendingWidget(QWidget* widget) { m_pendingWidget = widget; }
    bool IsPending() const { return m_busy > 0; }

public slots:
    void OnRefreshProp();

signals:
    void GetPixelType(UINT32 pixelType);
    void GetLUTValue(UINT32 value);
    void UserSetLoad();
    void GetChunkMode(bool mode);
    // A typed value was not written: the feature's name, why, and what the
    // feature takes (its range, and its increment when it has one).
    void ValueRefused(const QString& text);

private slots:
    void BoolValueChanged(QtProperty* property, bool val);
    void Int64ValueChanged(QtProperty* property, qint64 val);
    void FloatValueChanged(QtProperty* property, double val);
    void StringValueChanged(QtProperty* property, const QString& val);
    void EnumValueChanged(QtProperty* property, int val);

private:
    struct SEntry
    {
        INode node;
        QString symbol;
        bool hasValue = false;
        int64_t value = 0;
    };
    // A property's node and its fixed facts.
    struct SRow
    {
        INode node;
        ovra_NODE_TYPE type = ovra_NODE_TYPE_INVALID;
        const SIntegerTextForm* textForm = nullptr; // integer shown as hexadecimal or address text
        bool acquisition = false;                   // AcquisitionStart or AcquisitionStop
        std::vector<SEntry> entries;                // enumeration: its entries of type 5, in order
    };
    // What a refresh reads of a row's node (on the camera's worker).
    struct SRowValues
    {
        bool known = false; // the row has a node
        ovra_ACCESS_MODE mode = ovra_ACCESS_MODE_NI;
        bool ok = false; // the value (and its limits) were read
        int64_t integer = 0, minimum = 0, maximum = 0, increment = 0;
        bool haveIncrement = false;
        double real = 0, realMinimum = 0, realMaximum = 0;
        std::string text;
        bool boolean = false;
        std::vector<bool> entryReadable; // enumeration: per entry of the row
    };
    // What a build reads of a feature's node (on the camera's worker).
    struct SNodeFacts
    {
        bool show = false; // visible at the level, implemented, not shown elsewhere
        QString displayName, toolTip, name;
        bool writable = false;
        std::vector<SNodeFacts> children; // a category's features, a selector's selected features
        SRow row;
        SRowValues values;
    };
    // The rows a refresh reads, and what it read.
    struct SRefresh
    {
        std::vector<std::pair<QtProperty*, SRow>> rows;
        std::vector<INode> tops; // for the snapshot; empty: none
        std::vector<SRowValues> values;
    };
    static SRow DescribeRow(const INode& node);
    static SRowValues ReadValues(const SRow& row);
    static SNodeFacts ReadFacts(const INode& node, ovra_VISIBILITY level, bool fromSelector, bool seen);
    // The facts of a feature and of every feature below it, in the order the
    // rows are made; `seen` gains the nodes that get a row.
    static SNodeFacts ReadTree(const INode& node, ovra_VISIBILITY level, bool fromSelector, std::set<void*>& seen);
    static bool HasEditor(ovra_NODE_TYPE type);
    void BuildBelow(QtProperty* parent, const INode& node, bool selected);
    // Runs `call` on the camera's worker and `done` on the GUI thread after
    // it, unless the browser ended or the tree was cleared meanwhile (the
    // rows the caller holds are gone then). The pending widget takes no
    // input until the answer is in.
    void Ask(std::function<void()> call, std::function<void()> done);
    QWidget* PendingWidget();
    void CreateFromFacts(QtProperty* parent, const SNodeFacts& facts);
    void ApplyValues(QtProperty* property, const SRow& row, const SRowValues& values);
    SRefresh CollectRows(const QList<QtProperty*>& properties, bool snapshot) const;
    static void ReadRows(SRefresh& refresh);
    void ApplyRows(const SRefresh& refresh);
    // Re-reads the rows of the properties and their sub-properties in one call.
    void RefreshRows(const QList<QtProperty*>& properties, bool snapshot);

    QtProperty* CreateFeatureProperty(const SRow& row, const QString& name, const QString& key);
    static QString AcquisitionToolTip(const QString& cameraTip);
    void Place(QtProperty* parent, QtProperty* property, const SNodeFacts& facts);
    // Runs `write` on the camera's worker (it answers whether it wrote) and
    // re-reads the tree in the same call; `after` runs once the rows show
    // what was read, when it wrote.
    void WriteThenRefresh(std::function<bool()> write, std::function<void()> after = {});
    void ShowInteger(QtProperty* property, const SRow& row, const SRowValues& values);
    void ShowEnumeration(QtProperty* property, const SRow& row, const SRowValues& values);
    void WriteEnumeration(QtProperty* property, const INode& node, int index);
    void ExecuteCommandOrWrite(QtProperty* property, const INode& node, int index);
    void HandleDescriptionLocation(int64_t entryValue);
    INode XmlPathNode() const;
    void ReportRefusal(QtProperty* property, const QString& reason);

    ovra_VISIBILITY m_level = ovra_VISIBILITY_BEGINNER;
    bool m_updating = false;
    IDevice m_camera;
    QPointer<QWidget> m_pendingWidget;
    int m_busy = 0;       // camera calls of the tree outstanding
    unsigned m_build = 0; // counts clear()s: rows held across a call are stale once it moved
    QString m_xmlFolder;
    QtBoolPropertyManager* m_boolManager;
    QtInt64PropertyManager* m_int64Manager;
    QtDoublePropertyManager* m_doubleManager;
    QtStringPropertyManager* m_stringManager;
    QtEnumPropertyManager* m_enumManager;
    QtGroupPropertyManager* m_groupManager;
    QtCheckBoxFactory* m_checkBoxFactory;
    QtSpinBox64Factory* m_spinBox64Factory;
    QtDoubleSpinBoxFactory* m_doubleSpinBoxFactory;
    QtLineEditFactory* m_lineEditFactory;
    QtEnumEditorFactory* m_enumEditorFactory;
    QMap<QtProperty*, SRow> m_rows;
    std::set<void*> m_seenNodes;
    INode m_xmlPathNode;
    FileChooser m_chooseFile;
};

} // namespace ovra
