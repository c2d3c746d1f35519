// The tree browser over the managers: rows follow properties inserted and
// removed later, every row of a property is refreshed on a change, and a
// row's enabled state, colours and "Not available" text follow its property
// and its parent row. Also the property's key and availability notifications.
#include "QSpinBox64.h"
#include "QtEditorFactories.h"
#include "QtTreePropertyBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Text colours expected of a row that can be edited and of one that cannot, written with their
// alpha because QColor compares it too.
const QColor kBlack(0, 0, 0, 255);
const QColor kGrey(128, 128, 128, 255);

// A browser wired to three value managers, each with its editor factory. The group manager gets
// none, so a group row has no editor. Members are destroyed in reverse order, which makes the
// browser the last to go: it is still alive when the managers and their properties disappear.
struct Browser
{
    Browser()
    {
        browser.setFactoryForManager(&ints, &spinFactory);
        browser.setFactoryForManager(&strings, &lineFactory);
        browser.setFactoryForManager(&enums, &enumFactory);
    }
    // A property has one row for each place it is shown in, and which picks among them. An index
    // past the last place yields a null item instead of reading outside the list.
    QTreeWidgetItem* row(QtProperty* p, int which = 0) const { return browser.treeItem(browser.items(p).value(which)); }

    QtTreePropertyBrowser browser;
    QtGroupPropertyManager groups;
    QtInt64PropertyManager ints;
    QtStringPropertyManager strings;
    QtEnumPropertyManager enums;
    QtSpinBox64Factory spinFactory;
    QtLineEditFactory lineFactory;
    QtEnumEditorFactory enumFactory;
};

TEST(TreeBrowser, RowStateByEnabledAvailableAndParentRow)
{
    struct Case
    {
        bool enabled, available, parentEnabled;
        bool editable;
        QColor colour;
        const char* text;
    };
    // A row is editable and black when both the property and its parent are enabled, and grey
    // otherwise. Availability alone changes nothing, as the second row shows; the text Not
    // available appears when an unavailable property is also locked, be it by its own state or by
    // its parent's.
    const Case cases[] = {
        {true, true, true, true, kBlack, "42"},  {true, false, true, true, kBlack, "42"},
        {false, true, true, false, kGrey, "42"}, {false, false, true, false, kGrey, "Not available"},
        {true, true, false, false, kGrey, "42"}, {true, false, false, false, kGrey, "Not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << c.available << c.parentEnabled);
        Browser b;
        QtProperty* parent = b.groups.addProperty(QStringLiteral("Group"));
        QtProperty* child = b.ints.addProperty(QStringLiteral("Width"), QStringLiteral("WidthKey"));
        b.ints.setValue(child, 42);
        parent->addSubProperty(child);
        b.browser.addProperty(parent);
        // The states change after the property is on display, so the row has to be brought up to
        // date by the notifications and not by being built.
        parent->setEnabled(c.parentEnabled);
        child->setAvailable(c.available);
        child->setEnabled(c.enabled);

        QTreeWidgetItem* row = b.row(child);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(bool(row->flags() & Qt::ItemIsEditable), c.editable);
        // A locked row loses the editable flag but keeps the enabled one, so that it can still be
        // selected.
        EXPECT_TRUE(row->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(row->foreground(0).color(), c.colour);
        EXPECT_EQ(row->foreground(1).color(), c.colour);
        EXPECT_EQ(row->text(1), QString::fromLatin1(c.text));
        EXPECT_EQ(row->text(0), QStringLiteral("Width"));
    }
}

TEST(TreeBrowser, DisablingAParentDisablesAllAndEnablingRestoresOnlyEnabledChildren)
{
    Browser b;
    QtProperty* top = b.groups.addProperty(QStringLiteral("Top"));
    QtProperty* on = b.ints.addProperty(QStringLiteral("On"));
    QtProperty* off = b.ints.addProperty(QStringLiteral("Off"));
    QtProperty* grandchild = b.ints.addProperty(QStringLiteral("Deep"));
    top->addSubProperty(on);
    top->addSubProperty(off);
    on->addSubProperty(grandchild);
    // Set before the tree is shown: this is the child's own state, which the later switching of
    // the parent must not overwrite.
    off->setEnabled(false);
    b.browser.addProperty(top);

    // Reaches down through all levels, to the grandchild below an enabled child as well.
    top->setEnabled(false);
    for (QtProperty* p : {top, on, off, grandchild}) {
        EXPECT_FALSE(b.row(p)->flags() & Qt::ItemIsEditable) << p->propertyName().toStdString();
        EXPECT_EQ(b.row(p)->foreground(0).color(), kGrey);
    }
    // Each row goes back to its property's own state: On and Deep become editable again, Off stays
    // grey because it was disabled by itself.
    top->setEnabled(true);
    EXPECT_TRUE(b.row(on)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(b.row(grandchild)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(b.row(grandchild)->foreground(1).color(), kBlack);
    EXPECT_FALSE(b.row(off)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(b.row(off)->foreground(0).color(), kGrey);
}

TEST(TreeBrowser, DisabledRowIsSelectableButOpensNoEditorAndClosesAnOpenOne)
{
    Browser b;
    QtProperty* p = b.ints.addProperty(QStringLiteral("Gain"));
    QtBrowserItem* item = b.browser.addProperty(p);
    b.browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.browser));

    QSignalSpy current(&b.browser, &QtAbstractPropertyBrowser::currentItemChanged);
    b.browser.editItem(item);
    EXPECT_EQ(b.browser.currentItem(), item);
    // A QPointer turns null when its widget is deleted, which is how the test sees the editor go
    // without touching a dangling pointer.
    QPointer<QSpinBox64> editor = b.browser.treeWidget()->findChild<QSpinBox64*>();
    ASSERT_FALSE(editor.isNull());

    p->setEnabled(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 2000)); // closed later, not at once

    // Leaves no current item, so that selecting the disabled row is a real change and has to emit
    // the signal once.
    b.browser.setCurrentItem(nullptr);
    const int before = current.count();
    b.browser.setCurrentItem(item);
    EXPECT_EQ(current.count(), before + 1);
    EXPECT_EQ(b.browser.treeWidget()->currentItem(), b.row(p));
    // Asks for an editor on the disabled row. The events processed next give a delayed editor the
    // chance to appear before the search.
    b.browser.editItem(item);
    QCoreApplication::processEvents();
    EXPECT_EQ(b.browser.treeWidget()->findChild<QSpinBox64*>(), nullptr);
}

TEST(TreeBrowser, PropertySettersNotifyOnlyOnChange)
{
    QtInt64PropertyManager manager;
    QtProperty* p = manager.addProperty(QStringLiteral("A"));
    QSignalSpy spy(&manager, &QtAbstractPropertyManager::propertyChanged);
    // The first new key and the first change of availability make the two signals expected. The
    // repeated calls, and enabling what is enabled already, add none.
    p->setPropertyKey(QStringLiteral("Key"));
    p->setPropertyKey(QStringLiteral("Key"));
    p->setAvailable(false);
    p->setAvailable(false);
    p->setEnabled(true); // already enabled
    EXPECT_EQ(spy.count(), 2);
}

// A manager that records the key its property carries when it is initialised.
class KeyWitness : public QtAbstractPropertyManager
{
public:
    QString keySeen;
    bool wasInSet = false;

protected:
    // Called by the manager while addProperty is still running, so the two members keep what a
    // manager can rely on at that moment: the key is set and the property is already in the
    // manager's set.
    void initializeProperty(QtProperty* property) override
    {
        keySeen = property->propertyKey();
        wasInSet = properties().contains(property);
    }
};

TEST(TreeBrowser, KeyIsSetBeforeInitialisation)
{
    KeyWitness manager;
    QtProperty* p = manager.addProperty(QStringLiteral("Exposure Time"), QStringLiteral("ExposureTime"));
    // An empty string here would mean that the key was set after the initialisation, too late for
    // a manager that looks things up by it.
    EXPECT_EQ(manager.keySeen, QStringLiteral("ExposureTime"));
    EXPECT_TRUE(manager.wasInSet);
    EXPECT_EQ(p->propertyName(), QStringLiteral("Exposure Time"));
}

TEST(TreeBrowser, RowsFollowLaterInsertionsRemovalsAndEveryPlaceIsRefreshed)
{
    Browser b;
    QtProperty* a = b.groups.addProperty(QStringLiteral("A"));
    QtProperty* c = b.groups.addProperty(QStringLiteral("C"));
    QtProperty* shared = b.ints.addProperty(QStringLiteral("Shared"));
    b.browser.addProperty(a);
    b.browser.addProperty(c);
    // Sub-properties added after the parent is shown appear at once, in order.
    QtProperty* first = b.ints.addProperty(QStringLiteral("First"));
    a->addSubProperty(shared);
    // A null predecessor puts the property in front, so First comes before Shared although it was
    // added later.
    a->insertSubProperty(first, nullptr);
    c->addSubProperty(shared);
    // The same property now sits below A and below C, which gives it two items and two rows.
    ASSERT_EQ(b.browser.items(shared).size(), 2);
    QTreeWidgetItem* rowA = b.browser.treeItem(b.browser.topLevelItem(a));
    ASSERT_EQ(rowA->childCount(), 2);
    EXPECT_EQ(rowA->child(0)->text(0), QStringLiteral("First"));
    EXPECT_EQ(rowA->child(1)->text(0), QStringLiteral("Shared"));
    // A group has no value to show, so its name may run across both columns.
    EXPECT_TRUE(rowA->isFirstColumnSpanned());

    b.ints.setValue(shared, 9);
    EXPECT_EQ(b.row(shared, 0)->text(1), QStringLiteral("9"));
    EXPECT_EQ(b.row(shared, 1)->text(1), QStringLiteral("9"));

    // Takes away only the place below A; the one below C stays, which leaves one item.
    a->removeSubProperty(shared);
    EXPECT_EQ(b.browser.items(shared).size(), 1);
    EXPECT_EQ(rowA->childCount(), 1);

    // A top-level property inserted after another goes right after it.
    QtProperty* between = b.groups.addProperty(QStringLiteral("B"));
    b.browser.insertProperty(between, a);
    // The order follows the predecessor given to insertProperty and not the order of creation: B
    // was made last but stands between A and C.
    EXPECT_EQ(b.browser.properties(), QList<QtProperty*>({a, between, c}));
    EXPECT_EQ(b.browser.treeWidget()->topLevelItem(1)->text(0), QStringLiteral("B"));

    // Deleting a property removes its rows everywhere.
    delete shared;
    EXPECT_TRUE(b.browser.items(shared).isEmpty());
    EXPECT_EQ(b.browser.treeItem(b.browser.topLevelItem(c))->childCount(), 0);
}

TEST(TreeBrowser, ClearRemovesRowsButKeepsProperties)
{
    Browser b;
    QtProperty* p = b.ints.addProperty(QStringLiteral("P"));
    b.browser.addProperty(p);
    // Empties the view alone. The properties belong to their manager, so P is still in its set
    // until the manager's own clear() removes it.
    b.browser.clear();
    EXPECT_TRUE(b.browser.properties().isEmpty());
    EXPECT_EQ(b.browser.treeWidget()->topLevelItemCount(), 0);
    EXPECT_TRUE(b.ints.properties().contains(p));
    b.ints.clear();
    EXPECT_TRUE(b.ints.properties().isEmpty());
}

// The caller re-reads the tree inside an editor's own value signal: new
// enumeration names and a disabled row reach the very editor that emits.
TEST(TreeBrowser, EditorSurvivesARefreshFromItsOwnSignal)
{
    Browser b;
    QtProperty* mode = b.enums.addProperty(QStringLiteral("Mode"));
    b.enums.setEnumNames(mode, {QStringLiteral("Off"), QStringLiteral("On")});
    QtProperty* text = b.strings.addProperty(QStringLiteral("Hex"));
    b.strings.setRegExp(text, QRegExp(QStringLiteral("[0-9a-fA-F]+")));
    QtBrowserItem* modeItem = b.browser.addProperty(mode);
    QtBrowserItem* textItem = b.browser.addProperty(text);
    b.browser.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.browser.isVisible(); }));

    // Runs while the combo box is still inside its own signal. New names refill that combo box and
    // disabling the row asks for it to be closed, so the editor must not be deleted until the
    // signal has returned.
    QObject::connect(&b.enums, &QtEnumPropertyManager::valueChanged, [&](QtProperty* p, int) {
        b.enums.setEnumNames(p, {QStringLiteral("Off"), QStringLiteral("On"), QStringLiteral("Auto")});
        p->setEnabled(false);
    });
    b.browser.editItem(modeItem);
    QPointer<QComboBox> combo = b.browser.treeWidget()->findChild<QComboBox*>();
    ASSERT_FALSE(combo.isNull());
    // Starts the whole chain: the editor's signal sets the manager's value, whose signal runs the
    // handler above.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo.isNull(); }, 2000));
    EXPECT_EQ(b.enums.enumNames(mode).size(), 3);

    // The string manager refuses text outside its pattern; an empty text is
    // refused as well.
    b.browser.editItem(textItem);
    QLineEdit* edit = b.browser.treeWidget()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The pattern takes hexadecimal digits, so f is typed and z is kept out by the editor. The
    // manager sees nothing until Return commits the text, and its value then is f.
    QTest::keyClicks(edit, QStringLiteral("fz"));
    EXPECT_TRUE(b.strings.value(text).isEmpty()) << "written before the edit was committed";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(b.strings.value(text), QStringLiteral("f"));
    // The pattern asks for at least one digit, so the empty string does not match and f remains.
    b.strings.setValue(text, QString());
    EXPECT_EQ(b.strings.value(text), QStringLiteral("f"));
}

} // namespace

namespace {

// Names and values longer than a narrow panel: both columns share the
// panel's width (nothing to scroll sideways), before and while a value is
// edited, so the names stay in view.
TEST(TreeBrowser, NameAndValueColumnsShareThePanelsWidthAlsoWhileEditing)
{
    Browser b;
    QtProperty* name = b.strings.addProperty(QStringLiteral("DeviceLinkHeartbeatTimeoutAndSomeMoreWordsOfAName"));
    b.strings.setValue(name, QString(80, QChar('v')));
    QtBrowserItem* item = b.browser.addProperty(name);
    // Far too narrow for the long name and the 80 characters of the value, so columns sized to
    // their contents would not fit.
    b.browser.resize(310, 300);
    b.browser.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.browser.isVisible(); }));
    QTreeWidget* tree = b.browser.treeWidget();
    // Processes events first, so that pending layout work is done before anything is measured. The
    // columns together may not exceed the viewport, and each must keep at least a third of it: in
    // a viewport 300 wide, neither may fall below 100. This stops one column from squeezing out
    // the other.
    const auto expectShared = [&](const char* when) {
        QCoreApplication::processEvents();
        const int viewport = tree->viewport()->width();
        EXPECT_LE(tree->header()->length(), viewport) << when;
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << when;
        EXPECT_EQ(tree->horizontalScrollBar()->value(), 0) << when;
        EXPECT_GE(tree->columnWidth(0), viewport / 3) << when;
        EXPECT_GE(tree->columnWidth(1), viewport / 3) << when;
    };
    expectShared("shown");
    // Opening the editor on the long value must neither widen its column nor scroll the tree
    // sideways, so the same checks run again.
    b.browser.editItem(item);
    ASSERT_NE(tree->findChild<QLineEdit*>(), nullptr);
    expectShared("editing");
}

} // namespace
