// The 64-bit integer property manager's rules and its spin-box factory, both
// directions: manager changes reach open editors without echo, a committed
// editor value reaches the manager once, a destroyed editor is forgotten.
#include "QSpinBox64.h"
#include "QtEditorFactories.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Records the manager's signals in order, as text.
struct Recorder
{
    // The lambdas hold this object's address and are connected without a receiver, so the
    // connections last as long as the manager. A Recorder must therefore not be copied or moved,
    // and no recorded signal may arrive after it is gone.
    explicit Recorder(QtInt64PropertyManager& manager)
    {
        QObject::connect(&manager, &QtInt64PropertyManager::valueChanged,
                         [this](QtProperty*, qint64 v) { log << QStringLiteral("value %1").arg(v); });
        QObject::connect(&manager, &QtInt64PropertyManager::rangeChanged, [this](QtProperty*, qint64 a, qint64 b) {
            log << QStringLiteral("range %1 %2").arg(a).arg(b);
        });
        QObject::connect(&manager, &QtInt64PropertyManager::singleStepChanged,
                         [this](QtProperty*, qint64 s) { log << QStringLiteral("step %1").arg(s); });
        QObject::connect(&manager, &QtAbstractPropertyManager::propertyChanged,
                         [this](QtProperty*) { log << QStringLiteral("changed"); });
    }
    QStringList log;
};

TEST(Int64PropertyManager, NewPropertyDefaults)
{
    QtInt64PropertyManager manager;
    QtProperty* p = manager.addProperty(QStringLiteral("Width"), QStringLiteral("Width"));
    EXPECT_EQ(manager.value(p), 0);
    // The default minimum is -kMax, one above the lowest qint64, so the default range is symmetric
    // around 0.
    EXPECT_EQ(manager.minimum(p), -9223372036854775807LL);
    EXPECT_EQ(manager.maximum(p), kMax);
    EXPECT_EQ(manager.singleStep(p), 1);
    EXPECT_EQ(p->valueText(), QStringLiteral("0"));

    // Queries on a property of another manager give 0; setters do nothing.
    QtInt64PropertyManager other;
    QtProperty* foreign = other.addProperty();
    // The property's own manager would report kMax here, so 0 can only be the answer for an
    // unknown property.
    EXPECT_EQ(manager.maximum(foreign), 0);
    manager.setValue(foreign, 5);
    EXPECT_EQ(other.value(foreign), 0);
}

// Each case starts from a new property with the defaults: value 0, range -kMax to kMax, step 1. It
// runs one action and then compares the final state and the full signal log.
TEST(Int64PropertyManager, SetterRulesAndSignalOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(QtInt64PropertyManager&, QtProperty*)> act;
        qint64 value, min, max, step;
        QStringList log;
    };
    const qint64 kLowest = -kMax;
    // When a range moves the value, the order is range, changed, value: setRange(10, 5) is stored
    // as 5 to 10 and lifts the value from 0 to 5. If the value already fits, only the range signal
    // is sent.
    const Case cases[] = {
        {"value below the default minimum is bound",
         [](auto& m, auto* p) { m.setValue(p, kMin); },
         kLowest,
         kLowest,
         kMax,
         1,
         {"changed", QStringLiteral("value %1").arg(kLowest)}},
        {"same value emits nothing", [](auto& m, auto* p) { m.setValue(p, 0); }, 0, kLowest, kMax, 1, {}},
        {"range is swapped",
         [](auto& m, auto* p) { m.setRange(p, 10, 5); },
         5,
         5,
         10,
         1,
         {"range 5 10", "changed", "value 5"}},
        {"range keeping the value", [](auto& m, auto* p) { m.setRange(p, -5, 5); }, 0, -5, 5, 1, {"range -5 5"}},
        {"minimum above the value moves it, range first",
         [](auto& m, auto* p) { m.setMinimum(p, 7); },
         7,
         7,
         kMax,
         1,
         {"range 7 9223372036854775807", "changed", "value 7"}},
        {"maximum below the value moves it",
         [](auto& m, auto* p) { m.setMaximum(p, -3); },
         -3,
         kLowest,
         -3,
         1,
         {QStringLiteral("range %1 -3").arg(kLowest), "changed", "value -3"}},
        {"maximum below the minimum lowers it",
         [](auto& m, auto* p) {
             // The first call lifts the value from 0 to 10. The second puts the maximum below the
             // minimum of 10, so the minimum follows it down to 4 and the value is bound to 4;
             // each call sends its own three signals.
             m.setRange(p, 10, 20);
             m.setMaximum(p, 4);
         },
         4,
         4,
         4,
         1,
         {"range 10 20", "changed", "value 10", "range 4 4", "changed", "value 4"}},
        {"negative step becomes 0, no propertyChanged",
         [](auto& m, auto* p) { m.setSingleStep(p, -3); },
         0,
         kLowest,
         kMax,
         0,
         {"step 0"}},
        {"value above the maximum after a range",
         [](auto& m, auto* p) {
             // 0 lies inside the new range, so this call logs no value change; the 1000 set next
             // is bound to 100.
             m.setRange(p, 0, 100);
             m.setValue(p, 1000);
         },
         100,
         0,
         100,
         1,
         {"range 0 100", "changed", "value 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtInt64PropertyManager manager;
        QtProperty* p = manager.addProperty(QStringLiteral("X"));
        // Connected after the property is added and before the action, so the log holds nothing
        // but the action's signals.
        Recorder recorder(manager);
        c.act(manager, p);
        EXPECT_EQ(manager.value(p), c.value);
        EXPECT_EQ(manager.minimum(p), c.min);
        EXPECT_EQ(manager.maximum(p), c.max);
        EXPECT_EQ(manager.singleStep(p), c.step);
        // Comparing whole lists makes an extra, missing or reordered signal fail the case.
        EXPECT_EQ(recorder.log, c.log);
    }
}

class TestFactory : public QtSpinBox64Factory
{
public:
    using QtSpinBox64Factory::createEditor;
};

// Members are destroyed in reverse order: the factory first, then the manager, and last the parent
// widget with the editors still open under it. Editors therefore outlive both the factory and the
// manager at the end of a test.
struct FactoryFixture : ::testing::Test
{
    FactoryFixture()
    {
        // Child widgets inherit this locale, so the editors read and show numbers the same way
        // whatever the machine's own locale is.
        parent.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        property = manager.addProperty(QStringLiteral("Gain"));
        manager.setRange(property, -1000, 1000);
        manager.setSingleStep(property, 5);
        manager.setValue(property, 250);
        factory.addPropertyManager(&manager);
    }
    // Every call makes a further editor for the same property, owned by the parent widget. The
    // cast is unchecked, so it relies on the factory making a QSpinBox64.
    QSpinBox64* open() { return static_cast<QSpinBox64*>(factory.createEditor(&manager, property, &parent)); }
    QWidget parent;
    QtInt64PropertyManager manager;
    TestFactory factory;
    QtProperty* property = nullptr;
};

TEST_F(FactoryFixture, EditorShowsStepRangeAndValueWithTrackingOff)
{
    QSpinBox64* editor = open();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->singleStep(), 5);
    EXPECT_EQ(editor->minimum(), -1000);
    EXPECT_EQ(editor->maximum(), 1000);
    EXPECT_EQ(editor->value(), 250);
    EXPECT_FALSE(editor->keyboardTracking());
    // Through the base interface the factory finds the manager it serves.
    EXPECT_EQ(factory.propertyManager(property), &manager);
}

TEST_F(FactoryFixture, ManagerChangesReachEveryEditorWithoutEcho)
{
    QSpinBox64* a = open();
    QSpinBox64* b = open();
    QSignalSpy managerSpy(&manager, &QtInt64PropertyManager::valueChanged);
    // valueChanged is overloaded in QSpinBox64, so the qint64 signal has to be picked explicitly.
    QSignalSpy editorSpy(a, QOverload<qint64>::of(&QSpinBox64::valueChanged));
    manager.setValue(property, -40);
    EXPECT_EQ(a->value(), -40);
    EXPECT_EQ(b->value(), -40);
    EXPECT_EQ(managerSpy.count(), 1);
    // The editor takes over the new value silently; a signal from it would be an echo of the
    // manager's own change.
    EXPECT_EQ(editorSpy.count(), 0);

    manager.setRange(property, 0, 10); // moves the value to 0
    EXPECT_EQ(a->minimum(), 0);
    EXPECT_EQ(a->maximum(), 10);
    EXPECT_EQ(b->value(), 0);
    manager.setSingleStep(property, 3);
    EXPECT_EQ(a->singleStep(), 3);
    // The spy is never cleared, so this covers the value, range and step changes together.
    EXPECT_EQ(editorSpy.count(), 0);
}

TEST_F(FactoryFixture, CommittedEditorValueReachesTheManagerOnce)
{
    QSpinBox64* editor = open();
    QSignalSpy spy(&manager, &QtInt64PropertyManager::valueChanged);
    // With the old text selected, the typed digits replace 250 instead of being added to it.
    editor->lineEdit()->selectAll();
    // On the step of 5 from -1000: the step is the feature's increment.
    QTest::keyClicks(editor->lineEdit(), QStringLiteral("775"));
    EXPECT_EQ(spy.count(), 0); // tracking off: typing commits nothing
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(manager.value(property), 775);
    // Losing focus makes a spin box commit its text as well. The event is sent directly, so no
    // real focus change is needed, and as 775 is already stored it must not be reported again.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(editor, &focusOut);
    EXPECT_EQ(spy.count(), 1);

    // One step adds the property's increment of 5, from 775 to 780, with no Enter needed.
    editor->stepBy(1); // a step commits at once
    EXPECT_EQ(manager.value(property), 780);
}

TEST_F(FactoryFixture, DestroyedEditorIsForgotten)
{
    QSpinBox64* editor = open();
    delete editor;
    manager.setValue(property, 12); // no stale editor is touched
    // Range changes go to open editors too, so this path is also run after the deletion. It binds
    // the value to 5, which the editor opened next must show.
    manager.setRange(property, 0, 5);
    QSpinBox64* again = open();
    EXPECT_EQ(again->value(), 5);

    // Detached from the manager, the factory makes no editors for it.
    factory.removePropertyManager(&manager);
    // The two-argument createEditor is called through the base interface; it has to find the
    // manager from the property, and after the removal there is none to find.
    EXPECT_EQ(static_cast<QtAbstractEditorFactoryBase&>(factory).createEditor(property, &parent), nullptr);
}

} // namespace
