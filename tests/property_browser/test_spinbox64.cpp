// QSpinBox64's value and text models: binding and wrapping near both ends of
// the qint64 range, range changes, typed text against the range in three
// locales, the text of a value and the order of its signals.
#include "CaseName.h"
#include "QSpinBox64.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Republishes stepEnabled as public, so that a test can read which directions the box allows in
// its present state. The inherited constructors serve both forms used below, the one with a parent
// and the one with a range and a step.
class SpinBox : public QSpinBox64
{
public:
    using QSpinBox64::QSpinBox64;
    using QSpinBox64::stepEnabled;
};

// A spin box inside a parent of the given locale (the group separator is
// taken from the parent's locale when the box is made).
struct LocaleBox
{
    explicit LocaleBox(const QLocale& locale)
    {
        parent.setLocale(locale);
        box = new SpinBox(&parent);
    }
    QWidget parent;
    // A child of parent, whose destructor deletes it. It is therefore valid just as long as the
    // LocaleBox that made it.
    SpinBox* box;
};

// One row of the step table. step is the size given to setSingleStep and steps the signed count
// given to stepBy, so step 5 with steps -1 asks for a move by -5.
struct StepCase
{
    qint64 min, max;
    bool wrapping;
    // start has to lie within min and max: the test asserts that the box took it unchanged before
    // it steps.
    qint64 start, step;
    int steps;
    qint64 expected;
};

class SpinBoxStep : public ::testing::TestWithParam<StepCase>
{
};

// A bound or value as part of a case name: the ends of the qint64 range by
// name, values near them from there.
std::string NamePart(qint64 v)
{
    // gtest allows only letters, digits and underscores in a case name, hence words in place of a
    // minus sign. The order of the tests matters: the values near both ends have returned before
    // the last line, so neither the subtractions nor the negation there can overflow, while
    // negating kMin itself would.
    if (v == kMin)
        return "Min";
    if (v == kMax)
        return "Max";
    if (v > kMax - 1000)
        return "MaxMinus" + std::to_string(kMax - v);
    if (v < kMin + 1000)
        return "MinPlus" + std::to_string(v - kMin);
    return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
}

// Builds the name from all inputs of a row but not from its expected value. gtest refuses
// duplicate names, so two rows must differ in more than the result. The row {0, 10, true, 9, 1, 3,
// 10} becomes Wrapping_0To10_From9_Up3Times1.
std::string StepCaseName(const ::testing::TestParamInfo<StepCase>& info)
{
    const StepCase& c = info.param;
    return std::string(c.wrapping ? "Wrapping_" : "Bounded_") + NamePart(c.min) + "To" + NamePart(c.max) + "_From" +
           NamePart(c.start) + (c.steps < 0 ? "_Down" : "_Up") + std::to_string(std::abs(c.steps)) + "Times" +
           NamePart(c.step);
}

TEST_P(SpinBoxStep, BindsOrWrapsTheSum)
{
    const StepCase& c = GetParam();
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    // The range comes before the value, because a new box spans 0 to 99 and would bind a start
    // such as kMax to that.
    l.box->setRange(c.min, c.max);
    l.box->setWrapping(c.wrapping);
    l.box->setSingleStep(c.step);
    l.box->setValue(c.start);
    // Stops here if the start value was bound, since the result of the step would then say nothing
    // about the row.
    ASSERT_EQ(l.box->value(), c.start);
    l.box->stepBy(c.steps);
    EXPECT_EQ(l.box->value(), c.expected);
}

// In [0, 10] with wrapping, 10 plus 1 goes to 0, but 9 plus 3 stops at 10: a sum past an end wraps
// when the start was already on that end. Over the full range kMin + 1 minus 3 passes the lower
// end by two and arrives at kMax - 1. Without wrapping, kMax - 1 plus 5 overflows to kMin + 3,
// which lies below -100 and is bound to it. Twice kMax is no qint64, counts as kMin, and 50 plus
// kMin is bound to 0. kMax is odd, so twice kMax / 2 gives kMax - 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SpinBoxStep,
    ::testing::Values(
        // wrapping in [0, 10]
        StepCase{0, 10, true, 10, 1, 1, 0}, StepCase{0, 10, true, 0, 1, -1, 10}, StepCase{0, 10, true, 9, 1, 3, 10},
        StepCase{0, 10, true, 1, 1, -3, 0}, StepCase{0, 10, true, 5, 1, 2, 7},
        // no wrapping: the ends hold
        StepCase{0, 10, false, 9, 1, 3, 10}, StepCase{0, 10, false, 1, 1, -3, 0},
        // steps across the ends of the qint64 range, wrapping over the full range
        StepCase{kMin, kMax, true, kMax, 1, 1, kMin}, StepCase{kMin, kMax, true, kMin, 1, -1, kMax},
        StepCase{kMin, kMax, true, kMax - 1, 1, 1, kMax}, StepCase{kMin, kMax, true, kMin + 1, 1, -3, kMax - 1},
        // without wrapping an overflowing sum wraps in two's complement and
        // is then bound by its sign
        StepCase{-100, kMax, false, kMax - 1, 5, 1, -100}, StepCase{kMin, 100, false, kMin + 1, 5, -1, 100},
        StepCase{kMin, kMax, false, kMax - 10, 3, 3, kMax - 1},
        // a product outside the qint64 range counts as the qint64 minimum
        StepCase{0, kMax, false, 50, kMax, 2, 0}, StepCase{kMin, kMax, false, 0, kMax / 2, 2, kMax - 1},
        StepCase{kMin + 10, kMax, false, 0, 1000000000000000000LL, -9, -9000000000000000000LL}),
    StepCaseName);

TEST(SpinBox64, DefaultsAndRanges)
{
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    SpinBox& box = *l.box;
    l.parent.show();
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 99);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.singleStep(), 1);
    EXPECT_EQ(box.text(), QStringLiteral("0"));
    EXPECT_EQ(box.lineEdit()->objectName(), QStringLiteral("qt_spinbox_lineedit"));
    EXPECT_NE(box.findChild<QValidator*>(QStringLiteral("qt_spinbox64validator")), nullptr);

    // A maximum below the minimum is raised to it, so the minimum wins and the range shrinks to
    // the single value 5. The constructor further down treats reversed bounds differently: it
    // sorts them.
    box.setRange(5, 1);
    EXPECT_EQ(box.minimum(), 5);
    EXPECT_EQ(box.maximum(), 5);

    box.setRange(0, 10);
    box.setSingleStep(-3); // ignored
    EXPECT_EQ(box.singleStep(), 1);
    box.setMinimum(20); // raises the maximum
    EXPECT_EQ(box.maximum(), 20);
    box.setMaximum(-4); // lowers the minimum
    EXPECT_EQ(box.minimum(), -4);
    // The value was carried along by each range: 5 from the range [5, 5], kept in [0, 10], raised
    // to 20 with the minimum and lowered to -4 with the maximum.
    EXPECT_EQ(box.value(), -4);

    box.setRange(0, 10);
    box.setValue(10);
    // At the maximum only down is left. Wrapping opens both directions, as a step up then has
    // somewhere to go, and read-only closes both even though wrapping is still on.
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox64::StepsAllowed(QAbstractSpinBox64::StepDownAllowed));
    box.setWrapping(true);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox64::StepUpAllowed | QAbstractSpinBox64::StepDownAllowed);
    box.setReadOnly(true);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox64::StepsAllowed(QAbstractSpinBox64::StepNone));

    // The constructor with a range takes a negative step as it is.
    SpinBox ranged(9, 3, -2);
    // The bounds 9 and 3 come out in order, as 3 to 9, where setRange(9, 3) would follow the rule
    // above and give 9 to 9.
    EXPECT_EQ(ranged.minimum(), 3);
    EXPECT_EQ(ranged.maximum(), 9);
    EXPECT_EQ(ranged.singleStep(), -2);
}

TEST(SpinBox64, RangeChangeMovesTheValueAndSignalsOnlyThen)
{
    struct Case
    {
        bool wrapping;
        qint64 min, max, expected;
        int emitted;
    };
    // The value 50 starts in [0, 100]. When the new range leaves it out, it moves to the nearer
    // end without wrapping and to the opposite end with it: for [60, 100] that is 60 or 100, for
    // [0, 40] it is 40 or 0. The last two ranges still hold 50, so nothing moves and nothing is
    // emitted.
    const Case cases[] = {
        {false, 60, 100, 60, 1}, {false, 0, 40, 40, 1},  {true, 60, 100, 100, 1},
        {true, 0, 40, 0, 1},     {false, 0, 100, 50, 0}, {true, 10, 60, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.wrapping << " [" << c.min << ", " << c.max << "]");
        LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
        l.box->setRange(0, 100);
        l.box->setValue(50);
        l.box->setWrapping(c.wrapping);
        // Made after the setup, so that the signal of setValue(50) is not counted. QOverload picks
        // the number signal, since valueChanged also exists with a text.
        QSignalSpy spy(l.box, QOverload<qint64>::of(&QSpinBox64::valueChanged));
        l.box->setRange(c.min, c.max);
        EXPECT_EQ(l.box->value(), c.expected);
        EXPECT_EQ(spy.count(), c.emitted);
    }
}

TEST(SpinBox64, TextOfAValueHasNoGroupSeparatorFromFourDigitsOn)
{
    struct Case
    {
        qint64 value;
        const char* text;
    };
    // 999 and 4567 lie on either side of the length at which a grouped number would get its first
    // separator. kMin is listed because its magnitude has no positive qint64, which a conversion
    // through the absolute value would get wrong.
    const Case cases[] = {
        {4567, "4567"}, {-1000, "-1000"}, {kMin, "-9223372036854775808"}, {kMax, "9223372036854775807"}, {999, "999"},
        {-999, "-999"}, {0, "0"},
    };
    // The two locales group with different characters, a comma and a full stop, and must still
    // give the same ungrouped text.
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        LocaleBox l(locale);
        l.box->setRange(kMin, kMax);
        for (const Case& c : cases) {
            l.box->setValue(c.value);
            EXPECT_EQ(l.box->text(), QString::fromLatin1(c.text)) << c.value;
            EXPECT_EQ(l.box->value(), c.value);
        }
    }
    // The temporary box and its parent live until the end of the whole comparison, so the pointer
    // is still valid when the separator is read.
    EXPECT_EQ(LocaleBox(QLocale(QLocale::English, QLocale::UnitedStates)).box->groupSeparator(), QLatin1Char(','));
    EXPECT_EQ(LocaleBox(QLocale(QLocale::German, QLocale::Germany)).box->groupSeparator(), QLatin1Char('.'));
}

// One row of the validation table. input and pos go into validate(), output and outPos are what it
// must leave in its two reference arguments, and state is what it must return.
struct ValidateCase
{
    QLocale::Language language;
    QLocale::Country country;
    qint64 min, max;
    const char* input;
    int pos;
    QValidator::State state;
    const char* output;
    int outPos;
};

class SpinBoxValidate : public ::testing::TestWithParam<ValidateCase>
{
};

std::string ValidateCaseName(const ::testing::TestParamInfo<ValidateCase>& info)
{
    // The name holds the locale, range, input and cursor but not the expected results, so rows
    // have to differ in one of the former to get distinct names.
    const ValidateCase& c = info.param;
    return ovra::test::CaseName(QLocale(c.language, c.country).name().toStdString()) + "_" + NamePart(c.min) + "To" +
           NamePart(c.max) + "_" + ovra::test::CaseName(c.input) + "_At" + std::to_string(c.pos);
}

TEST_P(SpinBoxValidate, StateInputAndCursor)
{
    const ValidateCase& c = GetParam();
    LocaleBox l(QLocale(c.language, c.country));
    l.box->setRange(c.min, c.max);
    // Local copies, because validate() may rewrite both the text and the cursor position. The
    // checks after the call read the rewritten values.
    QString input = QString::fromLatin1(c.input);
    int pos = c.pos;
    EXPECT_EQ(l.box->validate(input, pos), c.state);
    EXPECT_EQ(input, QString::fromLatin1(c.output));
    EXPECT_EQ(pos, c.outPos);
}

// Short names that keep each row of the table on one line. AnyCountry goes with the C locale,
// which belongs to no country.
constexpr auto En = QLocale::English;
constexpr auto Us = QLocale::UnitedStates;
constexpr auto De = QLocale::German;
constexpr auto Ger = QLocale::Germany;
constexpr auto C = QLocale::C;
constexpr auto Any = QLocale::AnyCountry;

// Intermediate means that more typing could still reach the range: in [10, 20] a 1 can become 10
// to 19, while 25 is already past the end and more digits lead further away. A sign the range has
// no room for is refused at once, even in -0. With a single allowed value, as in [5, 5], even
// empty text is invalid. Blanks around a number are dropped and the cursor follows, from 5 to 2
// for the padded 42. One above kMax is invalid though it has as many digits as kMax.
INSTANTIATE_TEST_SUITE_P(
    Table, SpinBoxValidate,
    ::testing::Values(ValidateCase{En, Us, 0, 99, "", 0, QValidator::Intermediate, "", 0},
                      ValidateCase{En, Us, 0, 99, "+", 1, QValidator::Intermediate, "+", 1},
                      ValidateCase{En, Us, 0, 99, "-5", 2, QValidator::Invalid, "-5", 2},
                      ValidateCase{En, Us, 0, 99, "-0", 2, QValidator::Invalid, "-0", 2},
                      ValidateCase{En, Us, 0, 99, "42", 2, QValidator::Acceptable, "42", 2},
                      ValidateCase{En, Us, 0, 99, "  42 ", 5, QValidator::Acceptable, "42", 2},
                      ValidateCase{En, Us, 0, 99, "4x", 2, QValidator::Invalid, "4x", 2},
                      ValidateCase{En, Us, -5, 99, "-", 1, QValidator::Intermediate, "-", 1},
                      ValidateCase{En, Us, 10, 20, "1", 1, QValidator::Intermediate, "1", 1},
                      ValidateCase{En, Us, 10, 20, "25", 2, QValidator::Invalid, "25", 2},
                      ValidateCase{En, Us, 10, 20, "-3", 2, QValidator::Invalid, "-3", 2},
                      ValidateCase{En, Us, -20, -10, "-1", 2, QValidator::Intermediate, "-1", 2},
                      ValidateCase{En, Us, -20, -10, "-25", 3, QValidator::Invalid, "-25", 3},
                      ValidateCase{En, Us, 5, 5, "", 0, QValidator::Invalid, "", 0},
                      ValidateCase{En, Us, 5, 5, "+", 1, QValidator::Invalid, "+", 1},
                      ValidateCase{En, Us, 5, 5, "6", 1, QValidator::Invalid, "6", 1},
                      ValidateCase{En, Us, 5, 5, "5", 1, QValidator::Acceptable, "5", 1},
                      ValidateCase{En, Us, kMin, kMax, "-9223372036854775808", 20, QValidator::Acceptable,
                                   "-9223372036854775808", 20},
                      ValidateCase{En, Us, kMin, kMax, "9223372036854775808", 19, QValidator::Invalid,
                                   "9223372036854775808", 19},
                      // separators the locale parser refuses are removed (the cursor moves
                      // back by their number) and the text is only intermediate
                      ValidateCase{En, Us, 0, 100000, "45,67", 5, QValidator::Intermediate, "4567", 4},
                      ValidateCase{En, Us, 0, 100000, "1,2,3", 5, QValidator::Intermediate, "123", 3},
                      ValidateCase{De, Ger, 0, 100000, "45.67", 5, QValidator::Intermediate, "4567", 4},
                      ValidateCase{De, Ger, -100000, 0, "-45.67", 6, QValidator::Intermediate, "-4567", 5},
                      // no removal when the range stays within -999 .. 999
                      ValidateCase{En, Us, 0, 999, "4,5", 3, QValidator::Invalid, "4,5", 3},
                      ValidateCase{C, Any, 0, 99, "42", 2, QValidator::Acceptable, "42", 2},
                      ValidateCase{C, Any, 0, 99, "4 2", 3, QValidator::Invalid, "4 2", 3}),
    ValidateCaseName);

TEST(SpinBox64, ValidationKeepsPrefixAndSuffixAndStripsThem)
{
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    l.box->setPrefix(QStringLiteral("x="));
    l.box->setSuffix(QStringLiteral(" px"));
    l.box->setRange(0, 99);
    l.box->setValue(12);
    EXPECT_EQ(l.box->text(), QStringLiteral("x=12 px"));
    EXPECT_EQ(l.box->cleanText(), QStringLiteral("12"));
    // The cursor stands behind the 7. The blank between prefix and number is dropped, which moves
    // it from 4 to 3, while prefix and suffix stay in the text and their length stays in the
    // position.
    QString input = QStringLiteral("x= 7 px");
    int pos = 4;
    EXPECT_EQ(l.box->validate(input, pos), QValidator::Acceptable);
    EXPECT_EQ(input, QStringLiteral("x=7 px"));
    EXPECT_EQ(pos, 3);
}

TEST(SpinBox64, TextSignalComesBeforeNumberSignalOncePerChange)
{
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    // The full range lets kMax through unbound, so that the step down by one gives the second pair
    // of signals.
    l.box->setRange(kMin, kMax);
    QStringList order;
    // Both handlers append to the same list, which therefore shows the order across the two
    // signals; two separate spies would show only their counts.
    QObject::connect(l.box, QOverload<const QString&>::of(&QSpinBox64::valueChanged),
                     [&](const QString& text) { order << QStringLiteral("text:") + text; });
    QObject::connect(l.box, QOverload<qint64>::of(&QSpinBox64::valueChanged),
                     [&](qint64 value) { order << QStringLiteral("value:") + QString::number(value); });
    l.box->setValue(kMax);
    // Sets the value the box already has, which must add nothing to the list.
    l.box->setValue(kMax);
    l.box->stepBy(-1);
    EXPECT_EQ(order,
              QStringList({QStringLiteral("text:9223372036854775807"), QStringLiteral("value:9223372036854775807"),
                           QStringLiteral("text:9223372036854775806"), QStringLiteral("value:9223372036854775806")}));
}

TEST(SpinBox64, KeyboardTrackingDecidesWhenTypedTextBecomesTheValue)
{
    for (const bool tracking : {false, true}) {
        SCOPED_TRACE(tracking);
        LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
        l.box->setRange(0, 1000);
        l.box->setKeyboardTracking(tracking);
        QSignalSpy spy(l.box, QOverload<qint64>::of(&QSpinBox64::valueChanged));
        // Clears the line edit and not the box, so the three keys start from empty text. The spy
        // already listens here, so the expected counts also prove that clearing emits nothing.
        l.box->lineEdit()->clear();
        QTest::keyClicks(l.box->lineEdit(), QStringLiteral("123"));
        EXPECT_EQ(l.box->value(), tracking ? 123 : 0);
        EXPECT_EQ(spy.count(), tracking ? 3 : 0); // 1, 12, 123 while typed
        // Without tracking this is the moment the typed text becomes the value, with one signal
        // for the whole number. With tracking the value is 123 already and no fourth signal
        // follows.
        l.box->interpretText();
        EXPECT_EQ(l.box->value(), 123);
        EXPECT_EQ(spy.count(), tracking ? 3 : 1);
    }
}

TEST(SpinBox64, InterpretationCorrectsUnacceptableText)
{
    for (const auto mode : {QAbstractSpinBox64::CorrectToPreviousValue, QAbstractSpinBox64::CorrectToNearestValue}) {
        LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
        l.box->setRange(10, 1000);
        l.box->setValue(500);
        // Tracking is off so that interpretText() is the step that judges the text.
        l.box->setKeyboardTracking(false);
        l.box->setCorrectionMode(mode);
        l.box->lineEdit()->setText(QStringLiteral("5")); // intermediate
        l.box->interpretText();
        // 5 lies below [10, 1000] but could grow into it. One mode goes back to the 500 held
        // before, the other takes the nearest allowed value, 10. The text is rewritten as well, so
        // the 5 does not stay on display.
        EXPECT_EQ(l.box->value(), mode == QAbstractSpinBox64::CorrectToPreviousValue ? 500 : 10);
        EXPECT_EQ(l.box->text(), QString::number(l.box->value()));
    }
}

TEST(SpinBox64, ClearedTextIsNotInterpretedAtFocusLoss)
{
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    l.box->setRange(0, 100);
    l.box->setValue(42);
    QSignalSpy changed(l.box, QOverload<qint64>::of(&QSpinBox64::valueChanged));
    QSignalSpy finished(l.box, &QAbstractSpinBox64::editingFinished);
    // Clears through the box, which empties the text but leaves the value at 42.
    l.box->clear();
    // Sent straight to the box, because the parent is never shown and the box gets no real focus
    // to lose.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(l.box, &focusOut);
    EXPECT_EQ(l.box->value(), 42);
    EXPECT_TRUE(l.box->text().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(finished.count(), 1);
    // The next step ends the cleared state: the empty text is interpreted
    // (back to the previous value) and, not being acceptable, not stepped.
    l.box->stepBy(1);
    EXPECT_EQ(l.box->value(), 42);
    EXPECT_EQ(l.box->text(), QStringLiteral("42"));
    // The text is 42 again and acceptable, so this time the step is carried out.
    l.box->stepBy(1);
    EXPECT_EQ(l.box->value(), 43);
}

TEST(SpinBox64, SpecialValueTextStandsForTheMinimum)
{
    LocaleBox l(QLocale(QLocale::English, QLocale::UnitedStates));
    // The minimum is -1, so auto stands for -1 and 0 remains an ordinary number.
    l.box->setRange(-1, 10);
    l.box->setSpecialValueText(QStringLiteral("auto"));
    l.box->setValue(-1);
    EXPECT_EQ(l.box->text(), QStringLiteral("auto"));
    // Steps from the special text, which must be read as the minimum: -1 plus 1 shows 0.
    l.box->stepBy(1);
    EXPECT_EQ(l.box->text(), QStringLiteral("0"));
    l.box->stepBy(-1);
    EXPECT_EQ(l.box->text(), QStringLiteral("auto"));
}

} // namespace
