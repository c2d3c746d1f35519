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
// clear() frees the properties of the build it removes. The nodes that ever
// had a property are remembered (until ForgetNodes()), so that a selected
// feature already shown once is not shown again at its category's level in a
// later build of the same node map.
#pragma once

#include "QtEditorFactories.h"
#include "QtTreePropertyBrowser.h"

#include "OpticoreInterfaces.h"

#include <QMap>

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

public slots:
    void OnRefreshProp();

signals:
    void GetPixelType(UINT32 pixelType);
    void GetLUTValue(UINT32 value);
    void UserSetLoad();
    void GetChunkMode(bool mode);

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
        bool acquisition = false; // AcquisitionStart or AcquisitionStop
        std::vector<SEntry> entries; // enumeration: its entries of type 5, in order
    };
    static SRow DescribeRow(const INode& node);

    QtProperty* CreateFeatureProperty(const INode& node, const QString& name, const QString& key);
    void Place(QtProperty* parent, QtProperty* property, const INode& node);
    void RefreshAfterWrite();
    void ReadInteger(QtProperty* property, const SRow& row);
    void ReadEnumeration(QtProperty* property, const SRow& row);
    void WriteEnumeration(QtProperty* property, const INode& node, int index);
    void HandleDescriptionLocation(int64_t entryValue);
    INode XmlPathNode() const;

    ovra_VISIBILITY m_level = ovra_VISIBILITY_BEGINNER;
    bool m_updating = false;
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
