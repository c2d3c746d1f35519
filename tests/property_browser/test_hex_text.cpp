// Hexadecimal integer rows: the text of a value near both ends of the qint64
// range, typed text read back as a value, and what the line editor of a row
// with the hexadecimal pattern lets through to the manager (a value-changed
// signal is a write to the camera).
#include "HexText.h"
#include "QtEditorFactories.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

TEST(HexText, ValueIsShownUnsignedInUpperCaseWithoutLeadingZeros)
{
    struct Case
    {
        qint64 value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{255, "FF"}, Case{0xABCDEF, "ABCDEF"}, Case{-1, "FFFFFFFFFFFFFFFF"},
                          Case{kMin, "8000000000000000"}, Case{kMax, "7FFFFFFFFFFFFFFF"},
                          Case{kMin + 1, "8000000000000001"}, Case{-256, "FFFFFFFFFFFFFF00"}}) {
        EXPECT_EQ(hexTextFromValue(c.value), QLatin1String(c.text)) << c.value;
        // What is shown reads back as the same value.
        qint64 back = 0;
        EXPECT_TRUE(valueFromHexText(hexTextFromValue(c.value), back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(HexText, TypedTextIsReadAsSixtyFourBitsOrRefused)
{
    struct Case
    {
        const char* text;
        bool accepted;
        qint64 value;
    };
    const Case cases[] = {
        {"ff", true, 255},
        {"Ff", true, 255},
        {"0000000000000000000000ff", true, 255}, // leading zeros do not count
        {"000", true, 0},
        {"ffffffffffffffff", true, -1},
        {"8000000000000000", true, kMin},
        {"7FFFFFFFFFFFFFFF", true, kMax},
        {"0ffffffffffffffff", true, -1}, // 16 significant digits after a zero
        {"10000000000000000", false, 0}, // 17 significant digits: 65 bits
        {"fffffffffffffffff", false, 0},
        {"", false, 0},
        {"0x1f", false, 0},
        {"-1", false, 0},
        {" ff", false, 0},
        {"ff ", false, 0},
        {"fg", false, 0},
        {"\xd9\xa3", false, 0}, // an Arabic-Indic digit three
    };
    for (const Case& c : cases) {
        qint64 value = 42;
        EXPECT_EQ(valueFromHexText(QString::fromUtf8(c.text), value), c.accepted) << c.text;
        // A refused text leaves the value alone.
        EXPECT_EQ(value, c.accepted ? c.value : 42) << c.text;
    }
}

class LineEditors : public QtLineEditFactory
{
public:
    using QtLineEditFactory::createEditor;
};

// A hexadecimal row's editor: only text that matches the whole pattern
// reaches the manager, once, when the edit is committed with Enter; an
// emptied field or a refused character sends nothing.
TEST(HexText, EditorPassesOnlyWholeHexadecimalTextToTheManager)
{
    QWidget parent;
    QtStringPropertyManager manager;
    QtProperty* property = manager.addProperty(QStringLiteral("Address"), QStringLiteral("Address"));
    manager.setRegExp(property, QRegExp(hexTextPattern(), Qt::CaseSensitive, QRegExp::RegExp));
    manager.setValue(property, hexTextFromValue(kMin));
    LineEditors factory;
    factory.addPropertyManager(&manager);
    auto* editor = static_cast<QLineEdit*>(factory.createEditor(&manager, property, &parent));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("8000000000000000"));

    QSignalSpy spy(&manager, &QtStringPropertyManager::valueChanged);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace); // empty: never handed on
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(manager.value(property), QStringLiteral("8000000000000000"));

    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClicks(editor, QStringLiteral("1x-g f")); // only the digits and f get in
    EXPECT_EQ(editor->text(), QStringLiteral("1f"));
    EXPECT_EQ(spy.count(), 0) << "handed on before the edit was committed";
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("1f"));

    // A direct set of text outside the pattern is refused by the manager too.
    manager.setValue(property, QStringLiteral("0x1f"));
    manager.setValue(property, QString());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(manager.value(property), QStringLiteral("1f"));
}

} // namespace
