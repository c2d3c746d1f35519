// The feature browser's number editors as the user types into them: a value
// in range (and on the increment) is written once; a value past a limit or
// off the increment keeps its digits while typed, writes nothing when
// committed, and the editor says why (its tooltip names the limit or the
// increment); a value the manager corrects afterwards is what the editor shows.
#include "CCheckedSpinBoxes.h"
#include "QtEditorFactories.h"
#include "QtPropertyManagers.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TIntFactory : public QtSpinBox64Factory
{
public:
    using QtSpinBox64Factory::createEditor;
};

class TDoubleFactory : public QtDoubleSpinBoxFactory
{
public:
    using QtDoubleSpinBoxFactory::createEditor;
};

// Selects the editor's text, types `typed` and presses Enter; returns the
// text the editor held just before Enter.
template <class TEditor>
QString TypeAndCommit(TEditor* editor, const QString& typed)
{
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    const QString before = editor->text();
    QTest::keyClick(editor, Qt::Key_Return);
    return before;
}

struct SIntCase
{
    const char* name;
    const char* typed;
    qint64 written;     // the manager's value afterwards
    const char* reason; // a part of the tooltip; null: none
};

TEST(CheckedEditors, IntegerInputPastALimitOrOffTheIncrementWritesNothingAndSaysWhy)
{
    const SIntCase cases[] = {
        {"on the increment", "1280", 1280, nullptr},
        {"off the increment", "1279", 640, "1279 is not a step of 4 from 16 (try 1276 or 1280)"},
        {"below the minimum", "8", 640, "8 is below the minimum 16"},
        {"above the maximum", "9999", 640, "9999 is above the maximum 4096"},
    };
    for (const SIntCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        QtInt64PropertyManager manager;
        QtProperty* width = manager.addProperty(QStringLiteral("Width"));
        manager.setRange(width, 16, 4096);
        manager.setSingleStep(width, 4);
        manager.setValue(width, 640);
        TIntFactory factory;
        factory.addPropertyManager(&manager);
        auto* editor = static_cast<QSpinBox64*>(factory.createEditor(&manager, width, &parent));
        parent.show();
        EXPECT_EQ(TypeAndCommit(editor, c.typed), c.typed) << "every digit typed stays";
        EXPECT_EQ(manager.value(width), c.written);
        EXPECT_EQ(editor->value(), c.written) << "the editor shows what the feature holds";
        if (c.reason)
            EXPECT_TRUE(editor->toolTip().contains(c.reason)) << editor->toolTip().toStdString();
        else
            EXPECT_TRUE(editor->toolTip().isEmpty()) << editor->toolTip().toStdString();
    }
}

TEST(CheckedEditors, FloatInputPastALimitWritesNothingAndSaysWhyAndACorrectionIsShown)
{
    QWidget parent;
    parent.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QtDoublePropertyManager manager;
    QtProperty* rate = manager.addProperty(QStringLiteral("AcquisitionFrameRate"));
    manager.setDecimals(rate, 2);
    manager.setRange(rate, 1.0, 120.0);
    manager.setValue(rate, 30.0);
    TDoubleFactory factory;
    factory.addPropertyManager(&manager);
    auto* editor = static_cast<QDoubleSpinBox*>(factory.createEditor(&manager, rate, &parent));
    parent.show();
    int writes = 0;
    QObject::connect(&manager, &QtDoublePropertyManager::valueChanged, [&](QtProperty*, double) { ++writes; });

    EXPECT_EQ(TypeAndCommit(editor, "500"), "500") << "the last digit is not dropped";
    EXPECT_EQ(writes, 0) << "not 50, nor anything else";
    EXPECT_DOUBLE_EQ(manager.value(rate), 30.0);
    EXPECT_TRUE(editor->toolTip().contains("500 is above the maximum 120")) << editor->toolTip().toStdString();

    TypeAndCommit(editor, "60");
    EXPECT_EQ(writes, 1);
    EXPECT_DOUBLE_EQ(manager.value(rate), 60.0);
    // The camera corrects the value it was given (as the browser's re-read
    // reports it): the editor shows the corrected value.
    manager.setValue(rate, 59.94);
    EXPECT_DOUBLE_EQ(editor->value(), 59.94);
}

} // namespace
