/*
 * Runs a spin box widget over qint64 values held in QVariants, with a line edit for the text.
 * Typed text passes the validator and the widget's validate, becomes a value through
 * valueFromText, and ends in setValue, which fits it to the range, rewrites the editor and emits.
 * Text that has not become a value yet is marked by emitPending, and stepBy reads it in before it
 * steps. A text emptied by clear() is marked by editCleared, which stops updateEdit and interpret
 * until the flag is reset. The widget owns the private object and must set its back pointer before
 * init runs.
 */
#include "QAbstractSpinBox64_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionSpinBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------
// Value helpers. Only qint64 and invalid variants reach them.

namespace {

void warnDifferentTypes(const QVariant& a, const QVariant& b, int line)
{
    qWarning("QAbstractSpinBox64: Internal error: Different types (%s vs %s) (%s:%d)", a.typeName(), b.typeName(),
             __FILE__, line);
}

} // namespace

// Gives -1, 0 or 1. A right-hand side that is not a qint64 counts as equal, so a bound that was
// not set does not limit a value in bound().
int QAbstractSpinBox64Private::variantCompare(const QVariant& a, const QVariant& b)
{
    if (b.type() != QVariant::LongLong)
        return 0;
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Unlike bound(), this clamps without regard to wrapping: 500 in the range 0 to 120 gives 120.
QVariant QAbstractSpinBox64Private::variantBound(const QVariant& min, const QVariant& value, const QVariant& max)
{
    if (variantCompare(min, value) < 0)
        return variantCompare(value, max) < 0 ? value : max;
    return min;
}

// Sums and differences wrap around in two's complement; the arithmetic is done
// unsigned because signed overflow is undefined.
QVariant QAbstractSpinBox64Private::variantPlus(const QVariant& a, const QVariant& b)
{
    // The warning does not stop the sum. If a is a qint64 and b is invalid, b counts as 0 and a
    // comes back unchanged.
    if (a.type() != b.type())
        warnDifferentTypes(a, b, __LINE__);
    if (a.type() != QVariant::LongLong)
        return QVariant();
    const quint64 sum = quint64(a.toLongLong()) + quint64(b.toLongLong());
    return QVariant(qint64(sum));
}

QVariant QAbstractSpinBox64Private::variantMinus(const QVariant& a, const QVariant& b)
{
    if (a.type() != b.type())
        warnDifferentTypes(a, b, __LINE__);
    if (a.type() != QVariant::LongLong)
        return QVariant();
    const quint64 difference = quint64(a.toLongLong()) - quint64(b.toLongLong());
    return QVariant(qint64(difference));
}

// The product is formed in long double (a 64-bit mantissa on x86-64, so exact
// for every whole-number step count) and truncated toward zero. A product
// outside the qint64 range (or not a number) becomes the qint64 minimum: the
// conversion itself would be undefined.
QVariant QAbstractSpinBox64Private::variantMult(const QVariant& a, double factor)
{
    if (a.type() != QVariant::LongLong)
        return QVariant();
    const long double product = static_cast<long double>(a.toLongLong()) * factor;
    constexpr long double lowest = -9223372036854775808.0L;
    constexpr long double beyondHighest = 9223372036854775808.0L;
    // Written as a negation so that NaN, for which both comparisons are false, also takes this
    // branch. The upper limit is 2^63 itself and is excluded, since the largest qint64 is one
    // less.
    if (!(product >= lowest && product < beyondHighest))
        return QVariant(std::numeric_limits<qint64>::min());
    return QVariant(static_cast<qint64>(std::trunc(product)));
}

double QAbstractSpinBox64Private::variantDiv(const QVariant& a, const QVariant& b)
{
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    // A zero divisor gives 0 instead of an infinity, so the caller cannot tell it from a zero
    // dividend.
    if (x == 0 || y == 0)
        return 0.0;
    return double(x) / double(y);
}

// ---------------------------------------------------------------------------
// Private object

QAbstractSpinBox64Private::QAbstractSpinBox64Private()
    : textCache(QChar(0x0001)), emitPending(false), readOnly(false), wrapping(false), ignoreCursorChange(false),
      frame(true), accelerated(false), keyboardTracking(true), editCleared(false), skipShowUpdate(false)
{}

QAbstractSpinBox64Private::~QAbstractSpinBox64Private() = default;

void QAbstractSpinBox64Private::init()
{
    QAbstractSpinBox64* q = q_func();
    // This comes first because the lines below already use the editor pointer.
    q->setLineEdit(new QLineEdit(q));
    editor->setObjectName(QStringLiteral("qt_spinbox_lineedit"));
    spinValidator = new QSpinBox64Validator(q, this);
    spinValidator->setObjectName(QStringLiteral("qt_spinbox64validator"));
    editor->setValidator(spinValidator);

    QStyleOptionSpinBox opt;
    q->initStyleOption(&opt);
    repeatInterval = q->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, &opt, q);
    thresholdInterval = q->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, &opt, q);

    q->setFocusPolicy(Qt::WheelFocus);
    q->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed, QSizePolicy::SpinBox));
    q->setAttribute(Qt::WA_InputMethodEnabled);
    q->setAttribute(Qt::WA_MacShowFocusRect);
}

QVariant QAbstractSpinBox64Private::getZeroVariant() const
{
    return valueType == QVariant::LongLong ? QVariant(qint64(0)) : QVariant();
}

QString QAbstractSpinBox64Private::textFromValue(const QVariant&) const
{
    return QString();
}

QVariant QAbstractSpinBox64Private::valueFromText(const QString&) const
{
    return QVariant();
}

void QAbstractSpinBox64Private::emitSignals(EmitPolicy, const QVariant&)
{}

// The special text stands for the minimum alone, and an empty special text turns the feature off.
bool QAbstractSpinBox64Private::specialValue() const
{
    return value == minimum && !specialValueText.isEmpty();
}

void QAbstractSpinBox64Private::clearCache() const
{
    textCache.clear();
    valueCache.clear();
    stateCache = QValidator::Acceptable;
}

// Takes prefix, suffix and outer blanks off a text; the special value text keeps its prefix and
// suffix characters. With prefix "$" and suffix " mm", "$ 12 mm" is first cut to " 12" and then
// trimmed to "12". The position moves back by the number of trimmed blanks, here 1, and not by the
// length of the prefix.
QString QAbstractSpinBox64Private::stripped(const QString& t, int* pos) const
{
    QString text = t;
    if (specialValueText.isEmpty() || text != specialValueText) {
        int from = 0;
        int size = text.size();
        bool changed = false;
        if (!prefix.isEmpty() && text.startsWith(prefix)) {
            from += prefix.size();
            size -= from;
            changed = true;
        }
        if (!suffix.isEmpty() && text.endsWith(suffix)) {
            size -= suffix.size();
            changed = true;
        }
        if (changed)
            text = text.mid(from, size);
    }
    const int untrimmedSize = text.size();
    text = text.trimmed();
    if (pos)
        *pos -= untrimmedSize - text.size();
    return text;
}

// Fits val into the range. A wrapping step from a previous value is told
// apart from a plain setting: a sum that went past an end of the qint64 range
// (its comparison with the old value disagrees with the step direction) is
// read as wrapped.
QVariant QAbstractSpinBox64Private::bound(const QVariant& val, const QVariant& old, int steps) const
{
    QVariant v = val;
    // A plain setting, or a step without wrapping. With the range 0 to 10, 12 becomes 10, or 0
    // when wrapping is on, and -1 becomes 0, or 10 when wrapping.
    if (!wrapping || steps == 0 || !old.isValid()) {
        if (variantCompare(v, minimum) < 0)
            v = wrapping ? maximum : minimum;
        if (variantCompare(v, maximum) > 0)
            v = wrapping ? minimum : maximum;
        return v;
    }
    const bool wasMin = old == minimum;
    const bool wasMax = old == maximum;
    const int oldcmp = variantCompare(v, old);
    const int maxcmp = variantCompare(v, maximum);
    const int mincmp = variantCompare(v, minimum);
    // Going up must give a larger value and going down a smaller one; the opposite shows that the
    // sum overflowed in variantPlus.
    const bool wrapped = (oldcmp > 0 && steps < 0) || (oldcmp < 0 && steps > 0);
    // A step past the maximum stops there first and wraps only from the maximum itself. In the
    // range 0 to 10, 8 plus 5 gives 10, while 10 plus 1 gives 0.
    if (maxcmp > 0) {
        v = ((wasMax && !wrapped && steps > 0) || (steps < 0 && !wasMin && wrapped)) ? minimum : maximum;
    } else if (wrapped && mincmp < 0) {
        // The sum overflowed and landed below the range. With a maximum at the top of qint64 and a
        // minimum of 0, one step up from the maximum arrives here and gives 0.
        v = ((wasMax && steps > 0) || (!wasMin && steps < 0)) ? minimum : maximum;
    } else if (mincmp < 0) {
        // The same rule at the lower end: in the range 0 to 10, 3 minus 5 stops at 0, and 0 minus
        // 1 goes round to 10.
        v = (!wasMax && !wasMin) ? minimum : maximum;
    }
    return v;
}

// Every change of the value made in this code goes through here. With doUpdate false the editor
// keeps its text as typed, so that the user is not interrupted in the middle of a number.
void QAbstractSpinBox64Private::setValue(const QVariant& val, EmitPolicy policy, bool doUpdate)
{
    const QVariant old = value;
    value = bound(val);
    emitPending = false;
    // Must be reset before updateEdit, which leaves the editor alone while the flag is set.
    editCleared = false;
    if (doUpdate)
        updateEdit();
    q_func()->update();
    // Signals go out last, so that a slot finds the new value and text in place. EmitAlways also
    // reports a value that this call did not change, which stepBy relies on.
    if (policy == EmitAlways || (policy == EmitWhenChanged && value != old))
        emitSignals(policy, old);
}

// A maximum below the minimum is raised to it, leaving a range of one value. The reset also ends a
// running button repeat.
void QAbstractSpinBox64Private::setRange(const QVariant& min, const QVariant& max)
{
    clearCache();
    minimum = min;
    maximum = variantCompare(min, max) < 0 ? max : min;
    sizeHintCache = QSize();
    reset();
    const QVariant bounded = bound(value);
    // With a new range of 0 to 20, a value of 50 becomes 20, or 0 when wrapping is on, and the
    // change is signalled. A value that stays but now equals the minimum may have to show the
    // special text instead.
    if (bounded != value)
        setValue(bounded, EmitWhenChanged);
    else if (value == minimum && !specialValueText.isEmpty())
        updateEdit();
}

void QAbstractSpinBox64Private::updateEdit()
{
    if (valueType == QVariant::Invalid)
        return;
    const QString newText = specialValue() ? specialValueText : prefix + textFromValue(value) + suffix;
    // Leaving an unchanged text alone also keeps the user's cursor and selection.
    if (newText == editor->displayText() || editCleared)
        return;

    const bool empty = editor->text().isEmpty();
    int cursor = editor->cursorPosition();
    const int selSize = editor->selectionStart() >= 0 ? editor->selectedText().size() : 0;
    // With signals on, setText would come back through editorTextChanged as if the user had typed
    // the text.
    const bool wasBlocked = editor->blockSignals(true);
    editor->setText(newText);
    if (!specialValue()) {
        // Keeps the cursor within the number: for "$120 mm" with prefix "$" and suffix " mm" it
        // stays between 1 and 4.
        cursor = qBound(prefix.size(), cursor, editor->displayText().size() - suffix.size());
        if (selSize > 0)
            editor->setSelection(cursor, selSize);
        else
            editor->setCursorPosition(empty ? prefix.size() : cursor);
    }
    editor->blockSignals(wasBlocked);
    q_func()->update();
}

// Turns the text in the editor into the value, whatever state it is in. Text that is not
// acceptable gets one chance through fixup, and its result counts only if it differs from the
// input and then validates.
void QAbstractSpinBox64Private::interpret(EmitPolicy policy)
{
    if (valueType == QVariant::Invalid || editCleared)
        return;
    QAbstractSpinBox64* q = q_func();
    QVariant v = getZeroVariant();
    QString text = editor->displayText();
    int pos = editor->cursorPosition();
    const int oldPos = pos;
    bool fromText = true;
    if (q->validate(text, pos) != QValidator::Acceptable) {
        const QString copy = text;
        q->fixup(text);
        fromText = text != copy && q->validate(text, pos) == QValidator::Acceptable;
        // Nothing usable was typed. CorrectToNearestValue fits zero into the range, so 5 to 10
        // gives 5; otherwise the previous value returns. The typed number itself plays no part.
        if (!fromText)
            v = correctionMode == QAbstractSpinBox64::CorrectToNearestValue ? variantBound(minimum, v, maximum) : value;
    }
    if (fromText)
        v = valueFromText(text);
    clearCache();
    setValue(v, policy, true);
    // setValue may have placed the cursor anew, so a position that validate or fixup asked for is
    // applied after it.
    if (pos != oldPos)
        editor->setCursorPosition(pos);
}

void QAbstractSpinBox64Private::editorTextChanged(const QString& text)
{
    // Without keyboard tracking the text waits, unchecked, until interpret reads it.
    if (!keyboardTracking) {
        emitPending = true;
        return;
    }
    // validate may change its argument, so it works on a copy. The editor is rewritten only if
    // that copy came back different.
    QString tmp = text;
    int pos = editor->cursorPosition();
    if (q_func()->validate(tmp, pos) == QValidator::Acceptable) {
        const QVariant v = valueFromText(tmp);
        setValue(v, EmitWhenChanged, tmp != text);
        emitPending = false;
    } else {
        // The value stays as it was while the text is incomplete.
        emitPending = true;
    }
}

// Keeps the cursor out of the prefix and the suffix.
void QAbstractSpinBox64Private::editorCursorPositionChanged(int oldPos, int newPos)
{
    if (editor->hasSelectedText() || ignoreCursorChange || specialValue())
        return;
    // Together with the blocked signals below, this keeps the correction from triggering itself.
    ignoreCursorChange = true;
    const int length = editor->text().size();
    int pos = -1;
    // Position 0 is allowed. With a prefix of three characters, a move from 0 to 1 jumps to 3, and
    // a move from 3 to 2 goes back to 3.
    if (newPos > 0 && newPos < prefix.size())
        pos = oldPos == 0 ? prefix.size() : oldPos;
    else if (newPos > length - suffix.size() && newPos < length)
        pos = oldPos == length ? length - suffix.size() : length;
    if (pos != -1) {
        const bool wasBlocked = editor->blockSignals(true);
        editor->setCursorPosition(pos);
        editor->blockSignals(wasBlocked);
    }
    ignoreCursorChange = false;
}

void QAbstractSpinBox64Private::reset()
{
    QAbstractSpinBox64* q = q_func();
    pressState = PressedNone;
    // An id of -1 means that no timer runs; both ids return to it below, so that a later reset
    // does not kill a timer twice.
    if (repeatTimerId != -1)
        q->killTimer(repeatTimerId);
    if (thresholdTimerId != -1)
        q->killTimer(thresholdTimerId);
    repeatTimerId = thresholdTimerId = -1;
    accelerationMs = 0;
    q->update();
}

void QAbstractSpinBox64Private::updateState(bool up)
{
    const unsigned arrow = up ? PressedUp : PressedDown;
    // The arrow is already held, so a repeated call neither steps again nor restarts the delay.
    if (pressState & arrow)
        return;
    reset();
    QAbstractSpinBox64* q = q_func();
    const auto allowed = q->stepEnabled();
    if (allowed & (up ? QAbstractSpinBox64::StepUpAllowed : QAbstractSpinBox64::StepDownAllowed)) {
        // The timer and the press state are set before stepBy, because a slot that answers the
        // step may call setRange, and its reset can only stop a timer whose id is stored.
        thresholdTimerId = q->startTimer(thresholdInterval);
        pressState = arrow | PressedByMouse;
        q->stepBy(up ? 1 : -1);
    }
}

void QAbstractSpinBox64Private::updateEditFieldGeometry()
{
    QAbstractSpinBox64* q = q_func();
    QStyleOptionSpinBox opt;
    q->initStyleOption(&opt);
    opt.subControls = QStyle::SC_SpinBoxEditField;
    editor->setGeometry(q->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, q));
}

QStyle::SubControl QAbstractSpinBox64Private::newHoverControl(const QPoint& pos)
{
    QAbstractSpinBox64* q = q_func();
    QStyleOptionSpinBox opt;
    q->initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    hoveredControl = q->style()->hitTestComplexControl(QStyle::CC_SpinBox, &opt, pos, q);
    hoveredRect = q->style()->subControlRect(QStyle::CC_SpinBox, &opt, hoveredControl, q);
    return hoveredControl;
}

bool QAbstractSpinBox64Private::updateHoverControl(const QPoint& pos)
{
    QAbstractSpinBox64* q = q_func();
    // Both copies are needed because newHoverControl overwrites the members; the old and the new
    // area each need a repaint.
    const QRect lastRect = hoveredRect;
    const QStyle::SubControl lastControl = hoveredControl;
    const bool hovers = q->testAttribute(Qt::WA_Hover);
    // newHoverControl stands first so that the hovered control is refreshed even without the hover
    // attribute. The result is false only if hover is on and the control is the same.
    if (lastControl != newHoverControl(pos) && hovers) {
        q->update(lastRect);
        q->update(hoveredRect);
        return true;
    }
    return !hovers;
}

// ---------------------------------------------------------------------------
// Validator

QSpinBox64Validator::QSpinBox64Validator(QAbstractSpinBox64* spinBox, QAbstractSpinBox64Private* dp)
    : QValidator(spinBox), m_spinBox(spinBox), m_dptr(dp)
{}

QValidator::State QSpinBox64Validator::validate(QString& input, int& pos) const
{
    // Checked before the additions below, since the special text is shown without prefix and
    // suffix.
    if (!m_dptr->specialValueText.isEmpty() && input == m_dptr->specialValueText)
        return QValidator::Acceptable;
    // Puts back a prefix or suffix that an edit removed, so that the widget's validate gets the
    // full text: with prefix "$", "12" arrives as "$12".
    if (!m_dptr->prefix.isEmpty() && !input.startsWith(m_dptr->prefix))
        input.prepend(m_dptr->prefix);
    if (!m_dptr->suffix.isEmpty() && !input.endsWith(m_dptr->suffix))
        input.append(m_dptr->suffix);
    return m_spinBox->validate(input, pos);
}

void QSpinBox64Validator::fixup(QString& input) const
{
    m_spinBox->fixup(input);
}

// ---------------------------------------------------------------------------
// Widget: construction and mechanical operations

QAbstractSpinBox64::QAbstractSpinBox64(QWidget* parent)
    : QAbstractSpinBox64(std::make_unique<QAbstractSpinBox64Private>(), parent)
{}

QAbstractSpinBox64::QAbstractSpinBox64(std::unique_ptr<QAbstractSpinBox64Private> d, QWidget* parent)
    : QWidget(parent), d_ptr(std::move(d))
{
    // init reaches the widget through this pointer, so it has to be set first.
    d_ptr->q_ptr = this;
    d_ptr->init();
}

// The line edit is a child and outlives this object's own data (QWidget
// deletes children later); a focused one is told of its focus-out then and
// would ask the validator, which reaches that data. Cut it loose first.
QAbstractSpinBox64::~QAbstractSpinBox64()
{
    if (QLineEdit* edit = d_ptr->editor) {
        edit->setValidator(nullptr);
        disconnect(edit, nullptr, this, nullptr);
    }
}

QAbstractSpinBox64::ButtonSymbols QAbstractSpinBox64::buttonSymbols() const
{
    return d_ptr->buttonSymbols;
}

void QAbstractSpinBox64::setButtonSymbols(ButtonSymbols symbols)
{
    if (d_ptr->buttonSymbols != symbols) {
        d_ptr->buttonSymbols = symbols;
        update();
    }
}

QString QAbstractSpinBox64::text() const
{
    return d_ptr->editor->displayText();
}

QString QAbstractSpinBox64::specialValueText() const
{
    return d_ptr->specialValueText;
}

void QAbstractSpinBox64::setSpecialValueText(const QString& text)
{
    // The text affects the size hint and what counts as acceptable input, so both caches are
    // dropped before the editor is refreshed.
    d_ptr->specialValueText = text;
    d_ptr->sizeHintCache = QSize();
    d_ptr->clearCache();
    d_ptr->updateEdit();
}

bool QAbstractSpinBox64::wrapping() const
{
    return d_ptr->wrapping;
}

void QAbstractSpinBox64::setWrapping(bool wrapping)
{
    d_ptr->wrapping = wrapping;
}

bool QAbstractSpinBox64::isReadOnly() const
{
    return d_ptr->readOnly;
}

void QAbstractSpinBox64::setReadOnly(bool readOnly)
{
    d_ptr->readOnly = readOnly;
    d_ptr->editor->setReadOnly(readOnly);
    update();
}

bool QAbstractSpinBox64::keyboardTracking() const
{
    return d_ptr->keyboardTracking;
}

void QAbstractSpinBox64::setKeyboardTracking(bool tracking)
{
    d_ptr->keyboardTracking = tracking;
}

bool QAbstractSpinBox64::hasFrame() const
{
    return d_ptr->frame;
}

void QAbstractSpinBox64::setFrame(bool frame)
{
    d_ptr->frame = frame;
    update();
    // The frame takes room from the edit field, so the editor is laid out again.
    d_ptr->updateEditFieldGeometry();
}

bool QAbstractSpinBox64::isAccelerated() const
{
    return d_ptr->accelerated;
}

void QAbstractSpinBox64::setAccelerated(bool on)
{
    d_ptr->accelerated = on;
}

QAbstractSpinBox64::CorrectionMode QAbstractSpinBox64::correctionMode() const
{
    return d_ptr->correctionMode;
}

void QAbstractSpinBox64::setCorrectionMode(CorrectionMode mode)
{
    d_ptr->correctionMode = mode;
}

bool QAbstractSpinBox64::hasAcceptableInput() const
{
    return d_ptr->editor->hasAcceptableInput();
}

Qt::Alignment QAbstractSpinBox64::alignment() const
{
    return d_ptr->editor->alignment();
}

void QAbstractSpinBox64::setAlignment(Qt::Alignment flag)
{
    d_ptr->editor->setAlignment(flag);
}

QLineEdit* QAbstractSpinBox64::lineEdit() const
{
    return d_ptr->editor;
}

void QAbstractSpinBox64::interpretText()
{
    d_ptr->interpret(EmitWhenChanged);
}

// Accepts everything by default; a subclass narrows it, and the validator, interpret and stepBy
// all follow its answer.
QValidator::State QAbstractSpinBox64::validate(QString&, int&) const
{
    return QValidator::Acceptable;
}

void QAbstractSpinBox64::fixup(QString&) const
{}

void QAbstractSpinBox64::stepUp()
{
    stepBy(1);
}

void QAbstractSpinBox64::stepDown()
{
    stepBy(-1);
}

// Without wrapping, a direction is open while the value has not reached that end: in the range 0
// to 10, a value of 10 allows a step down only.
QAbstractSpinBox64::StepsAllowed QAbstractSpinBox64::stepEnabled() const
{
    const QAbstractSpinBox64Private* d = d_ptr.get();
    if (d->readOnly || d->valueType == QVariant::Invalid)
        return StepNone;
    if (d->wrapping)
        return StepsAllowed(StepUpAllowed | StepDownAllowed);
    StepsAllowed allowed = StepNone;
    if (QAbstractSpinBox64Private::variantCompare(d->value, d->maximum) < 0)
        allowed |= StepUpAllowed;
    if (QAbstractSpinBox64Private::variantCompare(d->value, d->minimum) > 0)
        allowed |= StepDownAllowed;
    return allowed;
}

void QAbstractSpinBox64::stepBy(int steps)
{
    QAbstractSpinBox64Private* d = d_ptr.get();
    const QVariant old = d->value;
    QString text = d->editor->displayText();
    int cursor = d->editor->cursorPosition();
    bool dontStep = false;
    EmitPolicy policy = EmitWhenChanged;
    if (d->emitPending) {
        // Asked before interpret, which replaces the text. Text that is not acceptable is only
        // corrected by this call, and no step follows.
        dontStep = validate(text, cursor) != QValidator::Acceptable;
        // interpret would return at once with this flag set.
        d->editCleared = false;
        d->interpret(EmitNever);
        // interpret kept its change silent, so it must be reported here even if the step adds
        // nothing. In the range 0 to 20 with an old value of 5 and a pending "20", a step up stays
        // at 20, and EmitWhenChanged would miss the move from 5.
        if (d->value != old)
            policy = EmitAlways;
    }
    if (!dontStep) {
        const QVariant sum = QAbstractSpinBox64Private::variantPlus(
            d->value, QAbstractSpinBox64Private::variantMult(d->singleStep, steps));
        d->setValue(d->bound(sum, old, steps), policy);
    } else if (policy == EmitAlways) {
        d->emitSignals(policy, old);
    }
    selectAll();
}

// The selection runs from the end of the number back to its start, so that
// the cursor stands at the start of the number.
void QAbstractSpinBox64::selectAll()
{
    QAbstractSpinBox64Private* d = d_ptr.get();
    if (d->specialValue()) {
        d->editor->selectAll();
        return;
    }
    const int end = d->editor->displayText().size() - d->suffix.size();
    // A negative length selects backwards: "$120 mm" with prefix "$" and suffix " mm" gives start
    // 4 and length -3.
    d->editor->setSelection(end, -(end - d->prefix.size()));
}

void QAbstractSpinBox64::clear()
{
    QAbstractSpinBox64Private* d = d_ptr.get();
    d->editor->setText(d->prefix + d->suffix);
    d->editor->setCursorPosition(d->prefix.size());
    // Set last, because the setText above can lead through editorTextChanged to setValue, which
    // resets the flag.
    d->editCleared = true;
}

// updateEdit blocks the editor's signals, so the box's own rewriting does not arrive here, while
// the setText in clear() can.
void QAbstractSpinBox64::editorTextChanged(const QString& text)
{
    d_ptr->editorTextChanged(text);
}

void QAbstractSpinBox64::editorCursorPositionChanged(int oldPos, int newPos)
{
    d_ptr->editorCursorPositionChanged(oldPos, newPos);
}
