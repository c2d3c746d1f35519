// The feature browser over the real library and a simulated camera serving a
// real camera's description: the tree at each visibility level with the
// right editor per feature, row colours and texts by access mode, edits
// written at once and followed by a re-read, selectors, commands and the
// signals after the writes the image side follows.
#include "CGenICamItemDlg.h"
#include "CPropertiesDlg.h"
#include "CPropertyBrowser.h"
#include "CRegistersModel.h"
#include "CSettingsDlg.h"

#include "FeatureBrowserFixture.h"
#include "GenicamCorpus.h"
#include "QtTestApp.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// The largest real camera description of the corpus; its registers hold
// what the simulated camera starts with.
constexpr const char* kCorpusDescription = "basler_ace2-a2a2600-20gmbas_gige.xml";

// The simulated camera's own description, whose registers behave like a
// camera's: the edits and their signals.
class FeatureBrowser : public FeatureBrowserBase
{
protected:
    static void SetUpTestSuite() { Open(SSimCameraConfig::DefaultDescriptionPath()); }
};

// A real camera's description: the tree at each level.
class FeatureBrowserCorpus : public FeatureBrowserBase
{
protected:
    static void SetUpTestSuite()
    {
        if (HasCorpus())
            Open(CorpusPath(kCorpusDescription));
    }
    void SetUp() override
    {
        OVRA_SKIP_WITHOUT_CORPUS();
        FeatureBrowserBase::SetUp();
    }
};

// The manager a feature's property must belong to, by the node's kind.
const char* ExpectedManager(const INode& node)
{
    switch (node.GetNodeType()) {
    case ovra_NODE_TYPE_INTEGER: {
        ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
        node.GetIntegerNodeRepresentation(representation);
        const bool text = representation == ovra_REPRESENTATION_HEX_NUMBER ||
                          representation == ovra_REPRESENTATION_IPV4_ADDRESS ||
                          representation == ovra_REPRESENTATION_MAC_ADDRESS;
        return text ? "QtStringPropertyManager" : "QtInt64PropertyManager";
    }
    case ovra_NODE_TYPE_FLOAT: return "QtDoublePropertyManager";
    case ovra_NODE_TYPE_STRING: return "QtStringPropertyManager";
    case ovra_NODE_TYPE_BOOLEAN: return "QtBoolPropertyManager";
    case ovra_NODE_TYPE_ENUMERATION: return "QtEnumPropertyManager";
    case ovra_NODE_TYPE_CATEGORY: return "QtGroupPropertyManager";
    case ovra_NODE_TYPE_COMMAND: {
        const std::string name = node.GetName(false);
        return name == "AcquisitionStart" || name == "AcquisitionStop" ? "QtStringPropertyManager"
                                                                       : "QtEnumPropertyManager";
    }
    default: return nullptr;
    }
}

// The features a category walk shows at a level: visible and implemented
// nodes of a kind that has a row, below visible categories.
void CollectShown(const INode& category, ovra_VISIBILITY level, std::set<std::string>& names)
{
    std::vector<INode> features;
    category.GetSubFeatures(features);
    for (const INode& feature : features) {
        if (!feature.GetHandle() || !IsVisible(feature.GetVisibility(), level) || !feature.IsImplemented())
            continue;
        if (feature.GetNodeType() == ovra_NODE_TYPE_CATEGORY)
            CollectShown(feature, level, names);
        else if (ExpectedManager(feature))
            names.insert(feature.GetName(false));
    }
}

TEST_F(FeatureBrowserCorpus, EveryFeatureShowsAtItsLevelWithTheRightEditorAndRowState)
{
    size_t previous = 0;
    for (const ovra_VISIBILITY level : {ovra_VISIBILITY_BEGINNER, ovra_VISIBILITY_EXPERT, ovra_VISIBILITY_GURU}) {
        SCOPED_TRACE(int(level));
        browser->ForgetNodes();
        Build(level);
        std::set<std::string> expected;
        CollectShown(Root(), level, expected);
        std::set<std::string> shown;
        for (QtBrowserItem* item : AllItems()) {
            QtProperty* property = item->property();
            const INode node = browser->GetNodeFromProp(property);
            ASSERT_NE(node.GetHandle(), nullptr);
            const std::string name = node.GetName(false);
            EXPECT_TRUE(IsVisible(node.GetVisibility(), level)) << name;
            EXPECT_NE(node.GetVisibility(), ovra_VISIBILITY_INVISIBLE) << name;
            EXPECT_STREQ(property->propertyManager()->metaObject()->className(), ExpectedManager(node)) << name;
            if (node.GetNodeType() == ovra_NODE_TYPE_CATEGORY) {
                EXPECT_TRUE(property->propertyKey().isEmpty());
                continue;
            }
            shown.insert(name);
            EXPECT_EQ(property->propertyKey().toStdString(), name);
            EXPECT_EQ(property->propertyName().toStdString(), node.GetDisplayName());

            // Row state: enabled (black) when writable under an enabled row;
            // grey otherwise, with "Not available" when the value cannot be read.
            const QTreeWidgetItem* row = browser->treeItem(item);
            const QTreeWidgetItem* parentRow = row->parent();
            const bool acquisition = name == "AcquisitionStart" || name == "AcquisitionStop";
            const bool enabled = node.IsWritable() && !acquisition &&
                                 (!parentRow || (parentRow->flags() & Qt::ItemIsEditable));
            EXPECT_EQ(bool(row->flags() & Qt::ItemIsEditable), enabled) << name;
            EXPECT_EQ(row->foreground(0).color(), enabled ? QColor(0, 0, 0) : QColor(128, 128, 128)) << name;
            const bool readable = node.IsAvailable() && node.IsReadable();
            // The acquisition commands say where Start and Stop are, unless
            // the camera really lacks them where they stand.
            if (acquisition && node.IsAvailable()) {
                EXPECT_EQ(row->text(1), QStringLiteral("--> Use Start/Stop buttons <--")) << name;
            } else if (!enabled && !readable) {
                EXPECT_EQ(row->text(1), QStringLiteral("Not available")) << name;
            } else if (readable) {
                EXPECT_NE(row->text(1), QStringLiteral("Not available")) << name;
            }
        }
        // Every feature of the walk has its row (selected features may sit
        // under their selector rather than their category).
        for (const std::string& name : expected)
            EXPECT_TRUE(shown.count(name)) << name;
        EXPECT_GT(shown.size(), previous);
        previous = shown.size();
        // A rebuild frees the properties of the build it replaces (the
        // second build may be smaller: a selected feature already shown is
        // not shown again at its category), and later builds do not grow.
        Build(level);
        const int held = browser->PropertyCount();
        EXPECT_EQ(size_t(held), AllItems().size());
        Build(level);
        EXPECT_EQ(browser->PropertyCount(), held);

        browser->show();
        const QString shot = QDir::current().absoluteFilePath(
            QStringLiteral("feature_browser_level%1.png").arg(int(level)));
        EXPECT_TRUE(browser->grab().save(shot)) << shot.toStdString();
        std::printf("  level %d: %zu features shown, screenshot %s\n", int(level), shown.size(), qPrintable(shot));
    }
}

// The rows are off by the viewer's choice: they say where Start and Stop
// are and why, never that the camera lacks the commands.
TEST_F(FeatureBrowser, AcquisitionCommandsAreDisabledRows)
{
    Build(ovra_VISIBILITY_GURU);
    for (const char* name : {"AcquisitionStart", "AcquisitionStop"}) {
        SCOPED_TRACE(name);
        QtProperty* command = Property(QString::fromLatin1(name));
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command->isEnabled());
        EXPECT_EQ(command->valueText(), QStringLiteral("--> Use Start/Stop buttons <--"));
        const QTreeWidgetItem* row = browser->treeItem(browser->items(command).value(0));
        EXPECT_FALSE(row->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(row->text(1), QStringLiteral("--> Use Start/Stop buttons <--"));
        EXPECT_TRUE(command->toolTip().startsWith("Off here on purpose")) << command->toolTip().toStdString();
        EXPECT_TRUE(command->toolTip().contains("Control menu")) << command->toolTip().toStdString();
    }
}

TEST_F(FeatureBrowser, IntegerEditWritesAtOnceAndTheTreeRereads)
{
    Build(ovra_VISIBILITY_GURU);
    QtProperty* width = Property(QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    auto* ints = qobject_cast<QtInt64PropertyManager*>(width->propertyManager());
    ASSERT_NE(ints, nullptr);
    const qint64 wanted = AnotherValue(*ints, width);
    ints->setValue(width, wanted);
    Settle();
    int64_t onCamera = 0;
    ASSERT_TRUE(Node("Width").GetIntegerNodeValue(onCamera));
    EXPECT_EQ(onCamera, wanted);
    EXPECT_EQ(width->valueText(), QString::number(wanted));

    // The re-read after an edit reaches other features too: OffsetX's range
    // follows the width just written.
    QtProperty* offsetX = Property(QStringLiteral("OffsetX"));
    if (offsetX) {
        int64_t maximum = 0;
        ASSERT_TRUE(Node("OffsetX").GetIntegerNodeMax(maximum));
        EXPECT_EQ(ints->maximum(offsetX), maximum);
    }
}

// Address features read as addresses: the camera's own IP address, mask and
// MAC address as the camera was given them.
TEST_F(FeatureBrowser, AddressFeaturesShowAsDottedQuadsAndColonSeparatedHex)
{
    Build(ovra_VISIBILITY_GURU);
    const struct
    {
        const char* feature;
        const char* text;
    } rows[] = {
        {"GevCurrentIPAddress", "10.81.0.2"},
        {"GevCurrentSubnetMask", "255.255.255.0"},
        {"GevMACAddress", "02:00:4F:56:52:41"},
    };
    for (const auto& row : rows) {
        QtProperty* property = Property(QString::fromLatin1(row.feature));
        ASSERT_NE(property, nullptr) << row.feature;
        EXPECT_STREQ(property->propertyManager()->metaObject()->className(), "QtStringPropertyManager") << row.feature;
        EXPECT_EQ(property->valueText(), row.text) << row.feature;
    }
}

TEST_F(FeatureBrowser, WritesThatTheImageSideFollowsAreSignalledAfterTheRefresh)
{
    Build(ovra_VISIBILITY_GURU);

    // Pixel format: another readable entry is chosen; the signal carries its
    // value and comes after the row shows it.
    QtProperty* pixelFormat = Property(QStringLiteral("PixelFormat"));
    ASSERT_NE(pixelFormat, nullptr);
    auto* enums = qobject_cast<QtEnumPropertyManager*>(pixelFormat->propertyManager());
    const QStringList names = enums->enumNames(pixelFormat);
    ASSERT_GE(names.size(), 2);
    const int chosen = enums->value(pixelFormat) == 0 ? 1 : 0;
    QString shownAtSignal;
    QObject::connect(browser.get(), &CPropertyBrowser::GetPixelType,
                     [&](UINT32) { shownAtSignal = pixelFormat->valueText(); });
    QSignalSpy pixelSpy(browser.get(), &CPropertyBrowser::GetPixelType);
    enums->setValue(pixelFormat, chosen);
    Settle();
    ASSERT_EQ(pixelSpy.count(), 1);
    int64_t written = 0;
    ASSERT_TRUE(Node("PixelFormat").GetIntegerNodeValue(written));
    EXPECT_EQ(pixelSpy.at(0).at(0).value<UINT32>(), UINT32(written));
    EXPECT_EQ(shownAtSignal, names.at(chosen));

    // Chunk mode.
    QtProperty* chunk = Property(QStringLiteral("ChunkModeActive"));
    ASSERT_NE(chunk, nullptr);
    auto* bools = qobject_cast<QtBoolPropertyManager*>(chunk->propertyManager());
    QSignalSpy chunkSpy(browser.get(), &CPropertyBrowser::GetChunkMode);
    const bool mode = !bools->value(chunk);
    bools->setValue(chunk, mode);
    Settle();
    ASSERT_EQ(chunkSpy.count(), 1);
    EXPECT_EQ(chunkSpy.at(0).at(0).toBool(), mode);
    bool onCamera = !mode;
    ASSERT_TRUE(Node("ChunkModeActive").GetBooleanNodeValue(onCamera));
    EXPECT_EQ(onCamera, mode);

    // LUT value: a selected feature of the LUT selector, shown under it.
    QtProperty* lutValue = Property(QStringLiteral("LUTValue"));
    ASSERT_NE(lutValue, nullptr);
    if (lutValue->isEnabled()) {
        auto* ints = qobject_cast<QtInt64PropertyManager*>(lutValue->propertyManager());
        QSignalSpy lutSpy(browser.get(), &CPropertyBrowser::GetLUTValue);
        const qint64 value = ints->value(lutValue) == ints->minimum(lutValue) ? ints->maximum(lutValue)
                                                                              : ints->minimum(lutValue);
        ints->setValue(lutValue, value);
        Settle();
        ASSERT_EQ(lutSpy.count(), 1);
        EXPECT_EQ(lutSpy.at(0).at(0).value<UINT32>(), UINT32(value));
    }

    // User set load: executed once, the row goes back to its prompt.
    QtProperty* userSetLoad = Property(QStringLiteral("UserSetLoad"));
    ASSERT_NE(userSetLoad, nullptr);
    QSignalSpy loadSpy(browser.get(), &CPropertyBrowser::UserSetLoad);
    enums = qobject_cast<QtEnumPropertyManager*>(userSetLoad->propertyManager());
    enums->setValue(userSetLoad, 1);
    Settle();
    EXPECT_EQ(loadSpy.count(), 1);
    EXPECT_EQ(enums->value(userSetLoad), 0);
    EXPECT_EQ(userSetLoad->valueText(), QStringLiteral("--> Show command <--"));
}

TEST_F(FeatureBrowser, SelectedFeaturesHangUnderTheirSelectorAndAreReread)
{
    Build(ovra_VISIBILITY_GURU);
    const INode selector = Node("LUTSelector");
    ASSERT_TRUE(selector.IsSelector());
    QtProperty* selectorProperty = browser->GetPropFromNode(selector);
    ASSERT_NE(selectorProperty, nullptr);
    std::vector<INode> selected;
    selector.GetSelectedFeatures(selected);
    ASSERT_FALSE(selected.empty());
    std::set<QString> below;
    for (QtProperty* sub : selectorProperty->subProperties())
        below.insert(sub->propertyKey());
    for (const INode& feature : selected) {
        if (IsVisible(feature.GetVisibility(), ovra_VISIBILITY_GURU) && feature.IsImplemented() &&
            ExpectedManager(feature)) {
            EXPECT_TRUE(below.count(QString::fromStdString(feature.GetName(false)))) << feature.GetName(false);
        }
    }

    // A second build shows a selected feature of a category only under its selector.
    Build(ovra_VISIBILITY_GURU);
    for (const INode& feature : selected) {
        if (QtProperty* property = browser->GetPropFromNode(feature)) {
            EXPECT_EQ(browser->items(property).size(), 1);
        }
    }
}

// A refresh is one picture of the camera: each register that is not cached
// is read once, and the next refresh asks for what this one read in a few
// READREGs of many registers up front, with the camera's values of that
// moment.
TEST_F(FeatureBrowser, ARefreshReadsUncachedRegistersOnceAndAheadInBatches)
{
    constexpr uint32_t kTemperatureRegister = 0xA080; // 16-bit reading in 1/16 degree, then 2 spare bytes
    Build(ovra_VISIBILITY_GURU);
    QtProperty* temperature = Property(QStringLiteral("DeviceTemperature"));
    ASSERT_NE(temperature, nullptr);
    auto* doubles = qobject_cast<QtDoublePropertyManager*>(temperature->propertyManager());
    ASSERT_NE(doubles, nullptr);
    CSimCamera& camera = s_camera->Camera();
    browser->OnRefreshProp();
    Settle();

    for (const auto& [word, degrees] : {std::pair<uint32_t, double>{0x02880000u, 40.5}, {0x01900000u, 25.0}}) {
        ASSERT_TRUE(camera.SetRegister(kTemperatureRegister, word));
        camera.Transcript().Clear();
        browser->OnRefreshProp();
        Settle();
        Settle();
        EXPECT_DOUBLE_EQ(doubles->value(temperature), degrees);

        std::map<uint32_t, int> asked;
        size_t batches = 0;
        for (const SDatagram& d : camera.Transcript().Snapshot()) {
            const std::vector<uint32_t> addresses = d.ReadAddresses();
            batches += addresses.size() > 1 ? 1 : 0;
            for (uint32_t address : addresses)
                ++asked[address];
        }
        EXPECT_GE(batches, 1u);
        EXPECT_EQ(asked[kTemperatureRegister], 1);
        for (const auto& [address, times] : asked)
            EXPECT_EQ(times, 1) << std::hex << address;
    }
}

TEST_F(FeatureBrowser, RegistersTableReadsAndWritesOnDemand)
{
    const uint32_t address = CRegistersModel::kBaseAddress + 4u * 3u;
    s_camera->Camera().AddRegister(address, 0x12345678u);
    CRegistersModel model;
    EXPECT_EQ(model.rowCount(), 256);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("0xc0000000"));
    EXPECT_EQ(model.headerData(255, Qt::Vertical).toString(), QStringLiteral("0xc00003fc"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(3, 1)).isValid()); // no device

    // A value is asked for when a view first wants it and shown when the
    // camera's answer is in.
    model.ConnectModel(s_camera->Device());
    EXPECT_EQ(model.data(model.index(10, 0)).toString(), QStringLiteral("0x0a"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto shows = [&](const char* text) {
        return ProcessUntil([&] { return model.data(model.index(3, 1)).toString() == QLatin1String(text); }, 10s);
    };
    ASSERT_TRUE(shows("12345678"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(3, 0), Qt::EditRole).toString(), QStringLiteral("12345678"));
    EXPECT_FALSE(model.data(model.index(3, 1), Qt::ToolTipRole).isValid());

    // An edit writes, then reads the register back.
    EXPECT_TRUE(model.setData(model.index(3, 1), QStringLiteral("1A")));
    ASSERT_TRUE(shows("0000001a"));
    EXPECT_EQ(s_camera->Camera().GetRegister(address).value_or(0), 0x1Au);
    EXPECT_FALSE(model.setData(model.index(3, 1), QStringLiteral("zz")));
    EXPECT_FALSE(model.setData(model.index(3, 1), QStringLiteral("1B"), Qt::DisplayRole));
    EXPECT_TRUE(model.setData(model.index(3, 0), QStringLiteral("2c"))); // column 0 writes the same register
    ASSERT_TRUE(shows("0000002c"));
    EXPECT_EQ(s_camera->Camera().GetRegister(address).value_or(0), 0x2Cu);
    EXPECT_TRUE(model.flags(model.index(3, 0)) & Qt::ItemIsEditable);

    model.DisconnectModel();
    EXPECT_FALSE(model.data(model.index(3, 1)).isValid());
    EXPECT_FALSE(model.setData(model.index(3, 1), QStringLiteral("1")));
}

// The rows of the node-information widget, label to text, in order.
QList<QPair<QString, QString>> Rows(CGenICamItemDlg& dlg)
{
    QList<QPair<QString, QString>> rows;
    for (QtProperty* property : dlg.Browser()->properties())
        rows.append({property->propertyName(), property->valueText()});
    return rows;
}

QStringList Labels(CGenICamItemDlg& dlg)
{
    QStringList labels;
    for (const auto& row : Rows(dlg))
        labels << row.first;
    return labels;
}

TEST_F(FeatureBrowser, NodeInformationRowsByNodeType)
{
    CGenICamItemDlg dlg;
    dlg.DeleteItemList(); // on an empty list
    const QStringList closing = {"Access Mode", "Available",  "Cachable", "Implemented",
                                 "Selector",    "Streamable", "Address"};
    const QStringList names = {"Display Name", "Node Name", "Description"};

    dlg.GetNodeInfo(Node("Width"));

    Settle();
    int64_t width = 0;
    Node("Width").GetIntegerNodeValue(width);
    const QStringList integerRows = {"Value", "Max Value", "Min Value", "Increment", "Value Type"};
    EXPECT_EQ(Labels(dlg), names + integerRows + closing);
    EXPECT_EQ(Rows(dlg).at(3).second, QString::number(width));
    EXPECT_EQ(Rows(dlg).at(7).second, QStringLiteral("Integer"));
    EXPECT_EQ(Rows(dlg).at(8).second, QStringLiteral("Read / Write"));

    dlg.GetNodeInfo(Node("Gain")); // replaces, does not append

    Settle();
    const QStringList floatRows = {"Value", "Node Unit", "Increment", "Min Value", "Max Value", "Value Type"};
    EXPECT_EQ(Labels(dlg), names + floatRows + closing);

    dlg.GetNodeInfo(Node("ReverseX"));

    Settle();
    EXPECT_EQ(Rows(dlg).at(4), qMakePair(QStringLiteral("Value Type"), QStringLiteral("Boolean")));

    dlg.GetNodeInfo(Node("DeviceVendorName"));

    Settle();
    EXPECT_EQ(Rows(dlg).at(3).second, QString::fromStdString(s_camera->Camera().Config().manufacturer));

    dlg.GetNodeInfo(Node("PixelFormat"));

    Settle();
    std::vector<std::string> symbols;
    Node("PixelFormat").GetEnumNodeValuesList(symbols);
    QtProperty* list = dlg.Browser()->properties().at(3);
    EXPECT_EQ(list->propertyName(), QStringLiteral("Values list"));
    ASSERT_EQ(list->subProperties().size(), int(symbols.size()));
    EXPECT_EQ(list->subProperties().at(0)->propertyName(), QStringLiteral("Value 0"));
    EXPECT_EQ(list->subProperties().at(0)->valueText(), QString::fromStdString(symbols.at(0)));

    dlg.GetNodeInfo(Node("AcquisitionStart"));

    Settle();
    EXPECT_EQ(Rows(dlg).at(3), qMakePair(QStringLiteral("Value Type"), QStringLiteral("Command Node")));

    dlg.GetNodeInfo(Root());

    Settle();
    EXPECT_EQ(Labels(dlg), names + closing);
}

TEST_F(FeatureBrowser, SettingsDockShowsApiParametersAndDeviceStatistics)
{
    CSettingsDlg dlg;
    EXPECT_FALSE(dlg.IsDeviceTabEnabled());
    dlg.InitApiParams(s_camera->Api());
    Settle();
    ASSERT_FALSE(dlg.ApiBrowser()->properties().isEmpty());

    std::function<void(CPropertyBrowser*, const QList<QtProperty*>&)> beginnerOnly =
        [&](CPropertyBrowser* browser, const QList<QtProperty*>& properties) {
            for (QtProperty* property : properties) {
                EXPECT_EQ(browser->GetNodeFromProp(property).GetVisibility(), ovra_VISIBILITY_BEGINNER)
                    << property->propertyName().toStdString();
                beginnerOnly(browser, property->subProperties());
            }
        };
    beginnerOnly(dlg.ApiBrowser(), dlg.ApiBrowser()->properties());

    dlg.ConnectModel(s_camera->Device());
    Settle();
    EXPECT_TRUE(dlg.IsDeviceTabEnabled());
    beginnerOnly(dlg.DeviceBrowser(), dlg.DeviceBrowser()->properties());

    // A tick re-reads the API tree: a parameter changed behind its back shows.
    QtProperty* buffers = nullptr;
    std::function<void(const QList<QtProperty*>&)> find = [&](const QList<QtProperty*>& properties) {
        for (QtProperty* property : properties) {
            if (property->propertyKey() == QStringLiteral("FrameBufferCount"))
                buffers = property;
            find(property->subProperties());
        }
    };
    find(dlg.ApiBrowser()->properties());
    ASSERT_NE(buffers, nullptr);
    const INode node = s_camera->Api().GetApiParametersNode("FrameBufferCount");
    int64_t count = 0;
    ASSERT_TRUE(node.GetIntegerNodeValue(count));
    ASSERT_TRUE(node.SetIntegerNodeValue(count + 1));
    std::thread search([] {});
    dlg.SetSearchThread(&search); // joinable: the tick is skipped
    dlg.StatisticsUpdate();
    Settle();
    EXPECT_EQ(buffers->valueText(), QString::number(count));
    search.join();
    dlg.StatisticsUpdate();
    Settle();
    EXPECT_EQ(buffers->valueText(), QString::number(count + 1));
    node.SetIntegerNodeValue(count);

    // The node-information widget follows the current row only while visible.
    CGenICamItemDlg info;
    dlg.SetGeniCamItemDlg(&info);
    QtBrowserItem* item = dlg.ApiBrowser()->items(buffers).value(0);
    dlg.ApiBrowser()->setCurrentItem(item);
    Settle();
    EXPECT_TRUE(info.Browser()->properties().isEmpty());
    info.show();
    dlg.ApiBrowser()->setCurrentItem(nullptr);
    dlg.ApiBrowser()->setCurrentItem(item);
    Settle();
    ASSERT_FALSE(info.Browser()->properties().isEmpty());
    EXPECT_EQ(info.Browser()->properties().at(1)->valueText(), QStringLiteral("FrameBufferCount"));

    dlg.DisconnectModel();
    EXPECT_FALSE(dlg.IsDeviceTabEnabled());
    EXPECT_TRUE(dlg.DeviceBrowser()->properties().isEmpty());
}

TEST(PropertiesPanel, IpConfigurationText)
{
    EXPECT_EQ(CPropertiesDlgBase::IpConfigToString(7), QStringLiteral("LLA, DHCP, Permanent Ip"));
    EXPECT_EQ(CPropertiesDlgBase::IpConfigToString(3), QStringLiteral("DHCP, Permanent Ip"));
    EXPECT_EQ(CPropertiesDlgBase::IpConfigToString(4), QStringLiteral("LLA"));
    EXPECT_EQ(CPropertiesDlgBase::IpConfigToString(0), QString());
}

TEST_F(FeatureBrowser, PropertiesPanelStatesStartStopAndDeviceInfo)
{
    CPropertiesDlg panel;
    IDevice device = s_camera->Device();
    EXPECT_FALSE(panel.StartButton()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.Tabs()->isTabEnabled(0));
    EXPECT_FALSE(panel.Tabs()->isTabEnabled(2));

    ASSERT_TRUE(device.SetIntegerNodeValue("TLParamsLocked", 1));
    panel.ConnectModel(device);
    Settle();
    EXPECT_TRUE(panel.StartButton()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.Tabs()->isTabEnabled(0));
    EXPECT_FALSE(panel.Tabs()->isTabEnabled(2)); // the registers stay out of reach
    EXPECT_TRUE(panel.StartButton()->isEnabled());
    EXPECT_FALSE(panel.StopButton()->isEnabled());
    int64_t locked = 1;
    ASSERT_TRUE(device.GetIntegerNodeValue("TLParamsLocked", locked));
    EXPECT_EQ(locked, 0); // an idle camera is unlocked at connect
    EXPECT_FALSE(panel.Browser()->properties().isEmpty());

    // Device Info of a GigE Vision camera: twelve rows, only S/N editable.
    const QStringList items = {"Manufacturer",
                               "Model",
                               "Name",
                               "MAC Address",
                               "Supp. Ip Config.",
                               "Enabled Ip Config.",
                               "Ip Address",
                               "Subnet Mask",
                               "Gateway",
                               "Version",
                               "Info",
                               "S/N"};
    ASSERT_EQ(panel.StatTree()->topLevelItemCount(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QTreeWidgetItem* row = panel.StatTree()->topLevelItem(i);
        EXPECT_EQ(row->text(0), items.at(i));
        EXPECT_EQ(bool(row->flags() & Qt::ItemIsEditable), i == items.size() - 1) << i;
    }
    EXPECT_EQ(panel.StatTree()->topLevelItem(6)->text(1), QString::fromLatin1(CBrowserCamera::kCameraText));
    EXPECT_EQ(panel.StatTree()->topLevelItem(0)->text(1),
              QString::fromStdString(s_camera->Camera().Config().manufacturer));

    // Start, then Start again: one acquisition start, a Start() each time.
    QSignalSpy started(&panel, &CPropertiesDlgBase::Start);
    QSignalSpy stopped(&panel, &CPropertiesDlgBase::Stop);
    panel.OnStart();
    Settle();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(CPropertiesDlgBase::IsRunning(device));
    EXPECT_TRUE(panel.StopButton()->isEnabled());
    ASSERT_TRUE(device.GetIntegerNodeValue("TLParamsLocked", locked));
    EXPECT_EQ(locked, 1);
    panel.OnStart();
    Settle();
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(stopped.count(), 0);

    // Leaving and coming back finds the camera running again.
    panel.DisconnectModel();
    EXPECT_TRUE(panel.Browser()->properties().isEmpty());
    EXPECT_EQ(panel.StatTree()->topLevelItemCount(), 0);
    EXPECT_TRUE(CPropertiesDlgBase::IsRunning(device));
    panel.ConnectModel(device);
    Settle();
    EXPECT_TRUE(panel.IsRunningMode());
    EXPECT_FALSE(panel.StartButton()->isEnabled());

    panel.OnStop();
    Settle();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(CPropertiesDlgBase::IsRunning(device));
    panel.OnStop(); // idle: only the signal
    Settle();
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_TRUE(s_camera->Camera().WaitStreamIdle(std::chrono::seconds(5)));

    // Expert, then Guru: the tree is replaced each time, never appended to.
    panel.VisibilityBox()->setCurrentIndex(1);
    Settle();
    const int expertRows = panel.Browser()->topLevelItems().size();
    panel.VisibilityBox()->setCurrentIndex(2);
    Settle();
    CPropertyBrowser fresh;
    fresh.SetCamera(s_camera->Device());
    fresh.CreatePropGroup(nullptr, Root(), ovra_VISIBILITY_GURU);
    Settle();
    EXPECT_EQ(panel.Browser()->topLevelItems().size(), fresh.topLevelItems().size());
    EXPECT_GE(panel.Browser()->topLevelItems().size(), expertRows);

    // A hidden node-information widget is left alone; a shown one follows.
    CGenICamItemDlg info;
    panel.SetGeniCamItemDlg(&info);
    QtBrowserItem* first = panel.Browser()->topLevelItems().value(0);
    ASSERT_NE(first, nullptr);
    QtBrowserItem* feature = first->children().value(0);
    ASSERT_NE(feature, nullptr);
    panel.Browser()->setCurrentItem(feature);
    Settle();
    EXPECT_TRUE(info.Browser()->properties().isEmpty());
    info.show();
    panel.Browser()->setCurrentItem(nullptr);
    panel.Browser()->setCurrentItem(feature);
    Settle();
    ASSERT_FALSE(info.Browser()->properties().isEmpty());
    EXPECT_EQ(info.Browser()->properties().at(1)->valueText(), feature->property()->propertyKey());

    panel.resize(369, 638);
    panel.show();
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("properties_panel.png"));
    EXPECT_TRUE(panel.grab().save(shot));
    panel.DisconnectModel();
}

// Choosing a custom description file: the chooser opens in the start folder,
// the chosen path goes to the API's path parameter, and the next chooser
// opens in that file's folder; any other choice writes an empty path.
TEST_F(FeatureBrowser, CustomDescriptionFileIsChosenAndItsPathWritten)
{
    CPropertyBrowser api;
    QStringList folders;
    QString answer = QStringLiteral("/opt/cameras/xml/Custom.xml");
    api.SetFileChooser([&](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
        EXPECT_EQ(caption, QStringLiteral("Select xml file to be loaded."));
        EXPECT_EQ(filter, QStringLiteral("XML files (*.xml)"));
        folders << folder;
        return answer;
    });
    api.CreatePropGroup(nullptr, s_camera->Api().GetApiRootParametersNode(), ovra_VISIBILITY_GURU);
    Settle();
    api.SetXmlPathNode(s_camera->Api().GetApiParametersNode("GenICamXMLFile"));
    const QString start = api.XmlStartFolder();
    EXPECT_TRUE(start.endsWith(QStringLiteral("/xml")));

    QtProperty* location = nullptr;
    std::function<void(const QList<QtProperty*>&)> find = [&](const QList<QtProperty*>& properties) {
        for (QtProperty* property : properties) {
            if (property->propertyKey() == QStringLiteral("GenICamXMLLocation"))
                location = property;
            find(property->subProperties());
        }
    };
    find(api.properties());
    ASSERT_NE(location, nullptr);
    auto* enums = qobject_cast<QtEnumPropertyManager*>(location->propertyManager());
    const int custom = enums->enumNames(location).indexOf(QStringLiteral("CustomFile"));
    const int automatic = enums->enumNames(location).indexOf(QStringLiteral("Automatic"));
    ASSERT_GE(custom, 0);
    ASSERT_GE(automatic, 0);
    const INode path = s_camera->Api().GetApiParametersNode("GenICamXMLFile");

    enums->setValue(location, custom);
    Settle();
    std::string written;
    ASSERT_TRUE(path.GetStringNodeValue(written));
    EXPECT_EQ(written, "/opt/cameras/xml/Custom.xml");
    EXPECT_EQ(folders, QStringList{start});

    enums->setValue(location, automatic);
    Settle();
    ASSERT_TRUE(path.GetStringNodeValue(written));
    EXPECT_EQ(written, "");

    answer.clear(); // cancelled: nothing written, the folder stays
    enums->setValue(location, custom);
    Settle();
    EXPECT_EQ(folders, QStringList({start, QStringLiteral("/opt/cameras/xml")}));
    ASSERT_TRUE(path.GetStringNodeValue(written));
    EXPECT_EQ(written, "");
    enums->setValue(location, automatic);
    Settle();
}

} // namespace
} // namespace ovra::test
