// QSpinBox64's reactions to keys, wheel, a held mouse button on its arrows
// (auto-repeat and reversal) and its context menu.
#include "QSpinBox64.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Republishes initStyleOption, which the mouse tests need to ask the style where the arrows of
// this very box lie.
class SpinBox : public QSpinBox64
{
public:
    using QSpinBox64::initStyleOption;
    using QSpinBox64::QSpinBox64;
};

// Fusion with a short auto-repeat, so that a held arrow repeats within a
// test's patience.
class FastRepeatStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion style it is given, so deleting this object deletes
    // both.
    FastRepeatStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        // Both hints are times in milliseconds: the threshold is the wait before the first repeat,
        // the rate the gap between repeats. Other hints go on to Fusion.
        if (hint == SH_SpinBox_ClickAutoRepeatRate)
            return 20;
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold)
            return 20;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Polls the condition and runs the event loop for 5 ms between two looks, so that the timers of
// the box can fire meanwhile. A condition that already holds returns true at once; false means
// that it did not hold within the timeout.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

struct Box
{
    Box()
    {
        parent.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        box = new SpinBox(&parent);
        // Must precede setValue, as the default maximum of 99 would bind 500.
        box->setRange(0, 1000);
        box->setValue(500);
    }
    QWidget parent;
    SpinBox* box;
};

// Delivers a press and its release directly to the widget, which needs neither focus nor a visible
// window. accepted, if given, reports on the press alone and is filled before the release goes
// out.
int sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool* accepted = nullptr)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    if (accepted)
        *accepted = press.isAccepted();
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
    return 0;
}

TEST(SpinBox64Events, ArrowAndPageKeysStep)
{
    const struct
    {
        int key;
        qint64 expected;
    } cases[] = {{Qt::Key_Up, 501}, {Qt::Key_Down, 499}, {Qt::Key_PageUp, 510}, {Qt::Key_PageDown, 490}};
    for (const auto& c : cases) {
        // A fresh box for each key, so that each result is counted from 500: one for the arrows,
        // ten for the page keys.
        Box b;
        sendKey(b.box, c.key);
        EXPECT_EQ(b.box->value(), c.expected) << c.key;
    }
    Box b;
    b.box->setValue(1000);
    sendKey(b.box, Qt::Key_PageUp);
    EXPECT_EQ(b.box->value(), 1000); // up not allowed at the maximum
}

TEST(SpinBox64Events, WheelStepsByOneOrTenWithControl)
{
    Box b;
    // An angle delta of 120 is one notch of a common wheel, and a positive one turns up.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(b.box, &up);
    EXPECT_EQ(b.box->value(), 501);
    EXPECT_TRUE(up.isAccepted());
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    // Goes on from 501: one notch down with Control counts ten, which gives 491.
    QCoreApplication::sendEvent(b.box, &down);
    EXPECT_EQ(b.box->value(), 491);
}

TEST(SpinBox64Events, EnterInterpretsSelectsAndTravelsOn)
{
    for (const bool tracking : {false, true}) {
        SCOPED_TRACE(tracking);
        Box b;
        b.box->setKeyboardTracking(tracking);
        QSignalSpy changed(b.box, QOverload<qint64>::of(&QSpinBox64::valueChanged));
        QSignalSpy finished(b.box, &QAbstractSpinBox64::editingFinished);

        // Starts as true, so that the false expected below can only come from the event. An
        // unaccepted key goes on to the parent widget, which lets a dialog react to Enter as well.
        bool accepted = true;
        sendKey(b.box, Qt::Key_Return, Qt::NoModifier, &accepted);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(changed.count(), tracking ? 1 : 0); // unchanged value: only tracking emits
        EXPECT_EQ(b.box->lineEdit()->selectedText(), QStringLiteral("500"));

        b.box->lineEdit()->setText(QStringLiteral("77"));
        // Taken after setText, so that the comparison below counts just what the Enter key emits.
        // The count may already be 1 here from the first key when tracking is on.
        const int before = changed.count();
        sendKey(b.box, Qt::Key_Enter);
        EXPECT_EQ(b.box->value(), 77);
        EXPECT_EQ(changed.count(), before + 1);
        EXPECT_EQ(finished.count(), 2);
    }
}

TEST(SpinBox64Events, ControlUClearsAndShiftEndStopsBeforeTheSuffix)
{
    Box b;
    b.box->setSuffix(QStringLiteral(" ms"));
    b.box->setValue(123);
    QLineEdit* edit = b.box->lineEdit();
    // The text is 123 ms. From behind the 1, Shift+End selects 23 and leaves the suffix out; from
    // behind the 2, Shift+Home selects 12.
    edit->setCursorPosition(1);
    sendKey(b.box, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("23"));

    edit->setCursorPosition(2);
    sendKey(b.box, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("12"));

    sendKey(b.box, Qt::Key_U, Qt::ControlModifier);
    // Clearing removes the number but keeps the suffix, with the cursor in front of it, ready for
    // a new number.
    EXPECT_EQ(edit->text(), QStringLiteral(" ms"));
    EXPECT_EQ(edit->cursorPosition(), 0);

    // Read-only blocks the key but not the program: setValue still changes the text, and Control+U
    // then leaves it alone.
    b.box->setReadOnly(true);
    b.box->setValue(5);
    sendKey(b.box, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("5 ms"));
}

TEST(SpinBox64Events, SelectAllSelectsTheNumberOnly)
{
    Box b;
    b.box->setPrefix(QStringLiteral("v="));
    b.box->setSuffix(QStringLiteral(" ms"));
    b.box->setValue(42);
    // In v=42 ms the number spans positions 2 to 4, so a selection made forwards would leave the
    // cursor at 4.
    b.box->selectAll();
    EXPECT_EQ(b.box->lineEdit()->selectedText(), QStringLiteral("42"));
    EXPECT_EQ(b.box->lineEdit()->cursorPosition(), 2); // the selection runs backwards
}

class SpinBox64Mouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Owned by the fixture, because QWidget::setStyle does not take ownership of the style.
        style = new FastRepeatStyle;
        b.box->setStyle(style);
        b.parent.resize(140, 40);
        b.box->resize(120, 30);
        b.parent.show();
        // The mouse tests need the window on screen with its final geometry before they ask for
        // the position of an arrow.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.parent));
    }
    void TearDown() override
    {
        b.parent.hide();
        // The box lets go of the style before it is deleted, since the box itself lives on until
        // the fixture is destroyed.
        b.box->setStyle(nullptr);
        delete style;
    }

    // Asks the style for the arrow's rectangle, with the option filled from the box itself,
    // instead of using fixed coordinates. The tests thus hold for whatever layout the style
    // chooses at this size.
    QPoint arrowCentre(QStyle::SubControl control) const
    {
        QStyleOptionSpinBox opt;
        b.box->initStyleOption(&opt);
        return b.box->style()->subControlRect(QStyle::CC_SpinBox, &opt, control, b.box).center();
    }

    Box b;
    QStyle* style = nullptr;
};

TEST_F(SpinBox64Mouse, HeldArrowRepeatsStopsAtTheMaximumAndTurnsAround)
{
    b.box->setRange(0, 520);
    b.box->setValue(500);
    b.box->setAccelerated(true);
    const QPoint up = arrowCentre(QStyle::SC_SpinBoxUp);
    QTest::mousePress(b.box, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(b.box->value(), 501); // one step at once
    EXPECT_TRUE(waitFor([&] { return b.box->value() == 520; }));
    // Long enough for several repeats at 20 ms, so a value that went past the maximum or wrapped
    // would show.
    QTest::qWait(100);
    EXPECT_EQ(b.box->value(), 520);

    // Moving onto the down arrow while the repeat runs turns it around.
    b.box->setValue(510);
    QTest::mouseRelease(b.box, Qt::LeftButton, Qt::NoModifier, up);
    QTest::mousePress(b.box, Qt::LeftButton, Qt::NoModifier, up);
    // The press itself steps from 510 to 511, so reaching 513 shows that the repeat is running
    // before the mouse moves.
    ASSERT_TRUE(waitFor([&] { return b.box->value() >= 513; }));
    // Sent with the left button still among the pressed ones, so the box sees a drag and not a
    // hover. The value must then fall below the 510 it was set to, with no new press.
    QMouseEvent move(QEvent::MouseMove, arrowCentre(QStyle::SC_SpinBoxDown), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(b.box, &move);
    EXPECT_TRUE(waitFor([&] { return b.box->value() <= 505; }));
    QTest::mouseRelease(b.box, Qt::LeftButton, Qt::NoModifier, arrowCentre(QStyle::SC_SpinBoxDown));
    // After the release no timer may go on stepping, so the value has to be the same 100 ms later.
    const qint64 released = b.box->value();
    QTest::qWait(100);
    EXPECT_EQ(b.box->value(), released);
}

TEST_F(SpinBox64Mouse, ContextMenuAtTheMaximumDisablesStepUp)
{
    b.box->setValue(1000);
    QStringList enabled;
    QStringList disabled;
    // Queued before the event is sent, because the menu runs its own event loop and sendEvent
    // returns only once it is closed. The lambda runs inside that loop, sorts the entries into the
    // two lists and closes the menu; an open menu would block the test.
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            (action->isEnabled() ? enabled : disabled) << action->text();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), b.box->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(b.box, &event);
    EXPECT_TRUE(disabled.contains(QStringLiteral("&Step up")));
    EXPECT_TRUE(enabled.contains(QStringLiteral("Step &down")));
    // Closing the menu without choosing an entry must not step.
    EXPECT_EQ(b.box->value(), 1000);
}

} // namespace
