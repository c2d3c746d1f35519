// QAbstractSpinBox64's reactions to the user and the window system: keys,
// mouse, wheel, auto-repeat with acceleration, context menu, focus, show and
// hide, painting through the widget style, geometry and size hints.
#include "QAbstractSpinBox64_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionSpinBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace {

// With a 100 ms interval each tick takes off 5 ms, so the period reaches 10 ms after 18 ticks; the
// next would give 5 ms, and the running timer is kept instead.
constexpr int kMinimumRepeatMs = 10; // acceleration never repeats faster
constexpr int kPageSteps = 10;       // PageUp/PageDown and Control+wheel
constexpr int kHintMaxChars = 18;    // longest text the size hint makes room for

} // namespace

bool QAbstractSpinBox64::event(QEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    switch (event->type()) {
    case QEvent::FontChange:
    // A default QSize is -1 by -1, which fails the "at least 1" test in both hint methods and
    // makes them measure again. This happens before QWidget::event() passes the change on to
    // changeEvent().
    case QEvent::StyleChange: d->sizeHintCache = d->minimumSizeHintCache = QSize(); break;
    case QEvent::ApplicationLayoutDirectionChange:
    case QEvent::LayoutDirectionChange: d->updateEditFieldGeometry(); break;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove: d->updateHoverControl(static_cast<QHoverEvent*>(event)->pos()); break;
    case QEvent::ShortcutOverride:
        // The line edit gets the first say, so that a key it uses for editing is not taken by a
        // shortcut elsewhere in the window.
        if (d->editor->event(event))
            return true;
        break;
    // setLineEdit() turns input methods off on the editor, so composed text that reaches the box
    // has to be handed on here.
    case QEvent::InputMethod: return d->editor->event(event);
    default: break;
    }
    return QWidget::event(event);
}

void QAbstractSpinBox64::showEvent(QShowEvent*)
{
    QAbstractSpinBox64Private* d = d_func();
    d->reset();
    // keyPressEvent() sets this flag when a key was handled while the box was hidden. The next
    // show then leaves the editor's text alone, once, instead of refreshing it.
    if (d->skipShowUpdate)
        d->skipShowUpdate = false;
    else
        d->updateEdit();
}

void QAbstractSpinBox64::changeEvent(QEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    switch (event->type()) {
    case QEvent::StyleChange:
        // Both timings belong to the style, so they are read again here. The reset() that follows
        // keeps a held arrow from running on with the old ones.
        d->repeatInterval = style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate);
        d->thresholdInterval = style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold);
        d->reset();
        d->updateEditFieldGeometry();
        break;
    case QEvent::EnabledChange:
        // A disabled box gets no more mouse or key releases, so a held arrow has to be ended here.
        if (!isEnabled())
            d->reset();
        break;
    case QEvent::ActivationChange:
        // Losing the active window counts like leaving the screen: typed text that is still
        // pending is taken now.
        if (!isActiveWindow())
            d->resetAndInterpret();
        break;
    default: break;
    }
    QWidget::changeEvent(event);
}

void QAbstractSpinBox64::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d_func()->updateEditFieldGeometry();
    update();
}

QSize QAbstractSpinBox64::sizeHint() const
{
    QAbstractSpinBox64Private* d = d_func();
    if (d->sizeHintCache.width() >= 1 && d->sizeHintCache.height() >= 1)
        return d->sizeHintCache;
    // Style sheets and inherited fonts are settled only after polishing; measuring before it could
    // cache a width for the wrong font.
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    const int h = d->editor->sizeHint().height();
    int w = 0;
    // Either limit can be the wider one, for example -1000 in a range of -1000 to 99, so both are
    // measured with prefix and suffix.
    for (const QVariant& limit : {d->minimum, d->maximum}) {
        QString s = d->prefix + d->textFromValue(limit) + d->suffix + QLatin1Char(' ');
        // The cut counts prefix and suffix too. The lowest qint64 has 20 characters with its sign
        // and is measured by its first 18, which keeps a full-range box from growing very wide.
        s.truncate(kHintMaxChars);
        w = qMax(w, fm.horizontalAdvance(s));
    }
    // The special text is measured whole, without the cut above.
    if (!d->specialValueText.isEmpty())
        w = qMax(w, fm.horizontalAdvance(d->specialValueText));
    w += 2; // room for the blinking cursor
    d->sizeHintCache = d->contentsToSize(w, h);
    return d->sizeHintCache;
}

QSize QAbstractSpinBox64::minimumSizeHint() const
{
    QAbstractSpinBox64Private* d = d_func();
    if (d->minimumSizeHintCache.width() >= 1 && d->minimumSizeHintCache.height() >= 1)
        return d->minimumSizeHintCache;
    ensurePolished();
    const int h = d->editor->minimumSizeHint().height();
    // A fixed sample rather than the range, so a layout may squeeze the box below the width of its
    // longest value. The 2 is the same cursor room as in sizeHint().
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("1000")) + 2;
    d->minimumSizeHintCache = d->contentsToSize(w, h);
    return d->minimumSizeHintCache;
}

void QAbstractSpinBox64::paintEvent(QPaintEvent*)
{
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_SpinBox, opt);
}

void QAbstractSpinBox64::keyPressEvent(QKeyEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // Text typed in front of the prefix would damage it, so the cursor first moves behind it: with
    // the prefix "x=" a cursor at 0 goes to 2. Keys that carry no text leave the cursor where it
    // is.
    if (!event->text().isEmpty() && d->editor->cursorPosition() < d->prefix.size())
        d->editor->setCursorPosition(d->prefix.size());

    int steps = 1;
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: steps = kPageSteps; Q_FALLTHROUGH();
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Accepted before the limit check, so that an arrow key at the end of the range does not
        // wander off to a parent widget.
        event->accept();
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        if (!(stepEnabled() & (up ? StepUpAllowed : StepDownAllowed)))
            return;
        // Marks the arrow as pressed for painting. keyReleaseEvent() tests the same style hint
        // before it clears the mark, so the two conditions have to stay alike.
        if (style()->styleHint(QStyle::SH_SpinBox_AnimateButton, nullptr, this)) {
            d->pressState = QAbstractSpinBox64Private::PressedByKeyboard |
                            (up ? QAbstractSpinBox64Private::PressedUp : QAbstractSpinBox64Private::PressedDown);
        }
        stepBy(up ? steps : -steps);
        return;
    }
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // With keyboard tracking, Enter asks for the signals even if the value is unchanged;
        // without it, only a changed value is announced.
        d->interpret(d->keyboardTracking ? EmitAlways : EmitWhenChanged);
        selectAll();
        event->ignore(); // a dialog's default button still sees the key
        emit editingFinished();
        return;
    case Qt::Key_U:
        // Control+U empties the field. A read-only box still accepts the key but does nothing with
        // it; a plain U goes on to the line edit.
        if (event->modifiers() & Qt::ControlModifier) {
            event->accept();
            if (!isReadOnly())
                clear();
            return;
        }
        break;
    case Qt::Key_End:
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ShiftModifier) {
            // Shift+End and Shift+Home should select up to the edge of the number, not across
            // suffix or prefix. The cases left out below fall through to the line edit's own
            // handling.
            const int cursor = d->editor->cursorPosition();
            const int length = d->editor->displayText().size();
            if (event->key() == Qt::Key_End) {
                const int end = length - d->suffix.size();
                // For "x=42 ms" with prefix "x=" and suffix " ms", end is 7 - 3 = 4; from cursor 2
                // the selection covers two characters, "42". A cursor at 0 before a prefix, or
                // already at or past end, is left to the line edit.
                if (!((cursor == 0 && !d->prefix.isEmpty()) || cursor >= end)) {
                    d->editor->setSelection(cursor, end - cursor);
                    event->accept();
                    return;
                }
            } else {
                const int start = d->prefix.size();
                if (!((cursor == length && !d->suffix.isEmpty()) || cursor <= start)) {
                    // The length is negative here, so the selection runs backwards and the cursor
                    // ends up at the start of the number: from 4 to 2 in "x=42 ms".
                    d->editor->setSelection(cursor, start - cursor);
                    event->accept();
                    return;
                }
            }
        }
        break;
    default:
        if (event == QKeySequence::SelectAll) {
            selectAll();
            event->accept();
            return;
        }
        break;
    }

    // Whatever was not handled above is ordinary editing and belongs to the line edit.
    d->editor->event(event);
    if (!isVisible())
        d->skipShowUpdate = true;
}

void QAbstractSpinBox64::keyReleaseEvent(QKeyEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // While a key is held, the system may send releases marked as auto-repeat. They must not end
    // the press, or the arrow would flicker.
    if ((d->pressState & QAbstractSpinBox64Private::PressedByKeyboard) && !event->isAutoRepeat() &&
        style()->styleHint(QStyle::SH_SpinBox_AnimateButton, nullptr, this)) {
        d->reset();
    } else {
        d->editor->event(event);
    }
}

void QAbstractSpinBox64::wheelEvent(QWheelEvent* event)
{
    // Only the sign of the vertical delta counts, so a fast turn delivered as one event of 240 is
    // still one step.
    const int steps = event->angleDelta().y() > 0 ? 1 : -1;
    if (stepEnabled() & (steps > 0 ? StepUpAllowed : StepDownAllowed))
        stepBy(event->modifiers() & Qt::ControlModifier ? steps * kPageSteps : steps);
    // Accepted even when no step was possible; otherwise a surrounding scroll area would start to
    // move once the limit is reached.
    event->accept();
}

void QAbstractSpinBox64::focusInEvent(QFocusEvent* event)
{
    d_func()->editor->event(event);
    // Only arrival by Tab or Backtab selects; after a click the cursor stays where the user put
    // it.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        selectAll();
    QWidget::focusInEvent(event);
}

void QAbstractSpinBox64::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // Pending text has to be interpreted before updateEdit() below refreshes the field, or the
    // typed digits could be lost. editingFinished() comes last, so that its listeners see the
    // settled value.
    if (d->emitPending)
        d->interpret(EmitWhenChanged);
    d->reset();
    d->editor->event(event);
    d->updateEdit();
    QWidget::focusOutEvent(event);
    emit editingFinished();
}

// Leaving the screen ends a held arrow and takes pending typed text.
void QAbstractSpinBox64Private::resetAndInterpret()
{
    reset();
    if (emitPending)
        interpret(EmitWhenChanged);
}

void QAbstractSpinBox64::closeEvent(QCloseEvent* event)
{
    d_func()->resetAndInterpret();
    QWidget::closeEvent(event);
}

void QAbstractSpinBox64::hideEvent(QHideEvent* event)
{
    d_func()->resetAndInterpret();
    QWidget::hideEvent(event);
}

void QAbstractSpinBox64::timerEvent(QTimerEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // Auto-repeat has two phases. The threshold timer fires once and is replaced by the repeat
    // timer, and both phases go on to the step at the end, so the first automatic step falls at
    // the end of the threshold.
    if (event->timerId() == d->thresholdTimerId) {
        killTimer(d->thresholdTimerId);
        d->thresholdTimerId = -1;
        d->repeatTimerId = startTimer(d->repeatInterval);
    } else if (event->timerId() == d->repeatTimerId) {
        if (d->accelerated) {
            // The gain is rounded down to whole milliseconds: an interval of 100 gives 5 per tick,
            // one of 30 gives 1.
            d->accelerationMs += int(d->repeatInterval * 0.05);
            if (d->repeatPeriod() >= kMinimumRepeatMs) {
                // A running timer cannot change its period, so it is replaced and its new id
                // stored, since later ticks are recognised by that id.
                killTimer(d->repeatTimerId);
                d->repeatTimerId = startTimer(d->repeatPeriod());
            }
        }
    } else {
        // Timers that are not ours go to the base class and must not cause a step.
        QWidget::timerEvent(event);
        return;
    }

    // Asked anew on each tick, because the previous step may have reached a limit; the reset()
    // calls below then end the repeat.
    const StepsAllowed allowed = stepEnabled();
    if (d->pressState & QAbstractSpinBox64Private::PressedUp) {
        if (allowed & StepUpAllowed)
            stepBy(1);
        else
            d->reset();
    } else if (d->pressState & QAbstractSpinBox64Private::PressedDown) {
        if (allowed & StepDownAllowed)
            stepBy(-1);
        else
            d->reset();
    }
}

void QAbstractSpinBox64::contextMenuEvent(QContextMenuEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // The open menu would swallow the mouse release, so a held arrow is ended first.
    d->reset();
    // exec() runs its own event loop, in which the box and the menu with it may be destroyed. The
    // QPointer then turns null and the delete below does nothing.
    QPointer<QMenu> menu = d->editor->createStandardContextMenu();
    if (!menu)
        return;

    // Created like the other entries but never shown: the line edit's own
    // select-all entry already sits in the menu.
    QAction* selectAllAction = new QAction(tr("&Select All"), menu);
    menu->addSeparator();
    const StepsAllowed allowed = stepEnabled();
    QAction* up = menu->addAction(tr("&Step up"));
    up->setEnabled(allowed & StepUpAllowed);
    QAction* down = menu->addAction(tr("Step &down"));
    down->setEnabled(allowed & StepDownAllowed);
    menu->addSeparator();

    // For the same reason the box itself is watched: no step may be made through a destroyed
    // object after the menu closes.
    const QPointer<QAbstractSpinBox64> guard = this;
    // A menu opened from the keyboard has no useful pointer position, so it is placed relative to
    // the box: an 80 by 20 box with event x 0 gives the point 40, 10, its centre.
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->globalPos()
                           : mapToGlobal(QPoint(event->pos().x(), 0)) + QPoint(width() / 2, height() / 2);
    const QAction* chosen = menu->exec(pos);
    delete static_cast<QMenu*>(menu);
    if (guard && chosen) {
        if (chosen == up)
            stepBy(1);
        else if (chosen == down)
            stepBy(-1);
        else if (chosen == selectAllAction)
            selectAll();
    }
    event->accept();
}

void QAbstractSpinBox64::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    d->updateHoverControl(event->pos());
    // Applies only once the repeat timer runs. Sliding onto the other arrow changes direction, and
    // sliding off both arrows ends the press.
    if (d->repeatTimerId != -1 && d->buttonSymbols != NoButtons) {
        const StepsAllowed allowed = stepEnabled();
        if ((allowed & StepUpAllowed) && d->hoveredControl == QStyle::SC_SpinBoxUp)
            d->updateState(true);
        else if ((allowed & StepDownAllowed) && d->hoveredControl == QStyle::SC_SpinBoxDown)
            d->updateState(false);
        else
            d->reset();
        event->accept();
    }
}

void QAbstractSpinBox64::mousePressEvent(QMouseEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // While a press is in progress, from the mouse or the keyboard, a further one is dropped, so
    // each press has one source and one direction.
    if (event->button() != Qt::LeftButton || d->pressState != QAbstractSpinBox64Private::PressedNone)
        return;
    // The press is judged by hoveredControl, which may be out of date if no move event came before
    // the click.
    d->updateHoverControl(event->pos());
    event->accept();
    if (d->buttonSymbols == NoButtons) {
        event->ignore();
        return;
    }
    const StepsAllowed allowed = stepEnabled();
    if ((allowed & StepUpAllowed) && d->hoveredControl == QStyle::SC_SpinBoxUp)
        d->updateState(true);
    else if ((allowed & StepDownAllowed) && d->hoveredControl == QStyle::SC_SpinBoxDown)
        d->updateState(false);
    else
        event->ignore();
}

void QAbstractSpinBox64::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractSpinBox64Private* d = d_func();
    // A press that began on the keyboard is left alone; keyReleaseEvent() ends that one.
    if (d->pressState & QAbstractSpinBox64Private::PressedByMouse)
        d->reset();
    event->accept();
}

void QAbstractSpinBox64::initStyleOption(QStyleOptionSpinBox* option) const
{
    if (!option)
        return;
    const QAbstractSpinBox64Private* d = d_func();
    option->initFrom(this);
    option->activeSubControls = QStyle::SC_None;
    option->buttonSymbols = QAbstractSpinBox::ButtonSymbols(d->buttonSymbols);
    option->subControls = QStyle::SC_SpinBoxFrame;
    if (d->buttonSymbols != NoButtons) {
        option->subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        if (d->pressState & QAbstractSpinBox64Private::PressedUp)
            option->activeSubControls = QStyle::SC_SpinBoxUp;
        else if (d->pressState & QAbstractSpinBox64Private::PressedDown)
            option->activeSubControls = QStyle::SC_SpinBoxDown;
    }
    // While an arrow is held it stays the active part, wherever the pointer is. With nothing
    // pressed the hovered part is active instead, which gives the hover highlight.
    if (d->pressState != QAbstractSpinBox64Private::PressedNone)
        option->state |= QStyle::State_Sunken;
    else
        option->activeSubControls = d->hoveredControl;

    // Some styles do not grey out an arrow at the limit; they are told that both directions are
    // open. This affects painting only, as the handlers still ask stepEnabled() themselves.
    const StepsAllowed allowed = style()->styleHint(QStyle::SH_SpinControls_DisableOnBounds, nullptr, this)
                                     ? stepEnabled()
                                     : StepsAllowed(StepUpAllowed | StepDownAllowed);
    option->stepEnabled = QAbstractSpinBox::StepEnabled(int(allowed));
    option->frame = d->frame;
}

void QAbstractSpinBox64::setLineEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    QAbstractSpinBox64Private* d = d_func();
    delete d->editor;
    d->editor = edit;
    // An editor that brings its own validator keeps it; otherwise the shared one is installed,
    // which checks text through the box's validate().
    if (!edit->validator())
        edit->setValidator(d->spinValidator);
    if (edit->parent() != this)
        edit->setParent(this);
    // The frame is painted by the box around editor and arrows together, so the editor must not
    // draw a second one.
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setAcceptDrops(false);
    setFocusProxy(edit);
    if (d->valueType != QVariant::Invalid) {
        connect(edit, &QLineEdit::textChanged, this, &QAbstractSpinBox64::editorTextChanged);
        connect(edit, &QLineEdit::cursorPositionChanged, this, &QAbstractSpinBox64::editorCursorPositionChanged);
    }
    d->updateEditFieldGeometry();
    // With this policy Qt passes the context menu event on to the parent, so contextMenuEvent()
    // above can add the step entries.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    if (isVisible()) {
        edit->show();
        d->updateEdit();
    }
}

// Grows a content size by the style's room around the edit field; the room
// is measured twice because styles may size it from the box itself.
QSize QAbstractSpinBox64Private::contentsToSize(int w, int h) const
{
    QAbstractSpinBox64* q = q_func();
    QStyleOptionSpinBox opt;
    q->initStyleOption(&opt);
    const QSize hint(w, h);
    QSize extra(35, 6);
    for (int pass = 0; pass < 2; ++pass) {
        // For a content of 60 by 18 the first trial is 95 by 24. If the style then leaves a field
        // of 70 by 18, the width is 10 too large and extra drops to 25 by 6; the second pass
        // checks this at 85 by 24.
        opt.rect.setSize(hint + extra);
        extra += hint - q->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, q).size();
    }
    // The trial size must not leak into sizeFromContents(), so the real rectangle is restored
    // first.
    opt.rect = q->rect();
    return q->style()
        ->sizeFromContents(QStyle::CT_SpinBox, &opt, hint + extra, q)
        .expandedTo(QApplication::globalStrut());
}
