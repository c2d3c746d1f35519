/*
 * Turns the generic 64-bit spin box into one for qint64 values: it converts between number and
 * text, judges typed text against the range and emits the value signals. The public methods are
 * thin wrappers that pack numbers into QVariants for the private object and unpack them again.
 * Typed text runs through validateAndInterpret(), which serves validate() and valueFromText()
 * alike and keeps its last result. Conversions cross between the halves: the private overrides
 * call the public textFromValue() and valueFromText(), and the latter calls back into the private
 * parser.
 */
#include "QSpinBox64.h"

#include "QAbstractSpinBox64_p.h"

#include <QLineEdit>
#include <QLocale>

class QSpinBox64Private : public QAbstractSpinBox64Private
{
public:
    explicit QSpinBox64Private(QWidget* parent);

    void emitSignals(EmitPolicy policy, const QVariant& old) override;
    QString textFromValue(const QVariant& value) const override;
    QVariant valueFromText(const QString& text) const override;
    QVariant validateAndInterpret(QString& input, int& pos, QValidator::State& state) const;

    // Valid because QSpinBox64's constructor is what creates this object and passes it to the base
    // class.
    QSpinBox64* q() const { return static_cast<QSpinBox64*>(q_ptr); }

    QChar groupSeparator;
};

namespace {

// The locale's group separator as it appears in 4567: the second of exactly
// five characters. Fixed once; later locale changes do not alter it.
QChar groupSeparatorOf(const QLocale& locale)
{
    const QString text = locale.toString(4567);
    // A locale that writes plain "4567" yields four characters and so a null QChar, which the
    // parser and fixup() read as "no separator to remove".
    return text.size() == 5 ? text.at(1) : QChar();
}

} // namespace

QSpinBox64Private::QSpinBox64Private(QWidget* parent)
    : groupSeparator(groupSeparatorOf(parent ? parent->locale() : QLocale()))
{
    minimum = QVariant(qint64(0));
    maximum = QVariant(qint64(99));
    value = minimum;
    singleStep = QVariant(qint64(1));
    // Must be set before setLineEdit() runs, which connects the editor's signals only for a valid
    // type.
    valueType = QVariant::LongLong;
}

void QSpinBox64Private::emitSignals(EmitPolicy policy, const QVariant& old)
{
    if (policy == EmitNever)
        return;
    // Cleared even if the value turns out to be unchanged, since the typed text has then been
    // dealt with.
    emitPending = false;
    if (policy == EmitAlways || value != old) {
        QSpinBox64* box = q();
        // The text is read from the editor, so the editor has to show the new value before this is
        // called.
        emit box->valueChanged(editor->displayText());
        emit box->valueChanged(value.toLongLong());
    }
}

QString QSpinBox64Private::textFromValue(const QVariant& v) const
{
    return q()->textFromValue(v.toLongLong());
}

QVariant QSpinBox64Private::valueFromText(const QString& text) const
{
    return QVariant(q()->valueFromText(text));
}

// Validation of typed text against the range. The result is cached with the
// text, so that the line edit's call and the spin box's own calls on the same
// text parse it once.
QVariant QSpinBox64Private::validateAndInterpret(QString& input, int& pos, QValidator::State& state) const
{
    // A hit leaves pos as it is. Empty text is never answered from the cache, as an unused cache
    // is empty as well.
    if (!input.isEmpty() && input == textCache) {
        state = stateCache;
        return valueCache;
    }
    const qint64 max = maximum.toLongLong();
    const qint64 min = minimum.toLongLong();
    QString copy = stripped(input, &pos);
    state = QValidator::Acceptable;
    qint64 num = min;

    // Empty text or a lone sign can still grow into a number, but only a sign that the range
    // permits. With max equal to min nothing is left to type, so such text is parsed below and
    // fails.
    if (max != min &&
        (copy.isEmpty() || (min < 0 && copy == QLatin1String("-")) || (min >= 0 && copy == QLatin1String("+")))) {
        state = QValidator::Intermediate;
    } else if (copy.startsWith(QLatin1Char('-')) && min >= 0) {
        state = QValidator::Invalid;
    } else {
        const QLocale locale = q()->locale();
        bool ok = false;
        bool removedSeparators = false;
        num = locale.toLongLong(copy, &ok);
        // If the locale rejects "45,67", the text is read again as "4567" and the cursor moves
        // back by the one character removed. This is tried only when the range reaches four
        // digits.
        if (!ok && !groupSeparator.isNull() && copy.contains(groupSeparator) && (max >= 1000 || min <= -1000)) {
            const int before = copy.size();
            copy.remove(groupSeparator);
            pos = qMax(0, pos - (before - copy.size()));
            removedSeparators = true;
            num = locale.toLongLong(copy, &ok);
        }
        // Out-of-range text is Intermediate while more digits could still help. In 10 to 99, a 5
        // may become 50, but 150 is Invalid; in -50 to -10, -5 is Intermediate and -60 Invalid.
        if (!ok)
            state = QValidator::Invalid;
        else if (num >= min && num <= max)
            state = removedSeparators ? QValidator::Intermediate : QValidator::Acceptable;
        else if (max == min)
            state = QValidator::Invalid;
        else if ((num >= 0 && num > max) || (num < 0 && num < min))
            state = QValidator::Invalid;
        else
            state = QValidator::Intermediate;
    }
    // Text that is not acceptable yields a limit instead of what was typed: 0 for the range 0 to
    // 99, -10 for -50 to -10. Callers that must tell the difference have to look at the state.
    if (state != QValidator::Acceptable)
        num = max > 0 ? min : max;

    // Typed "42" with the suffix " ms" becomes "42 ms". The cache is keyed by this completed text,
    // so the follow-up call on it is a hit.
    input = prefix + copy + suffix;
    textCache = input;
    stateCache = state;
    valueCache = QVariant(num);
    return valueCache;
}

// ---------------------------------------------------------------------------

QSpinBox64::QSpinBox64(QWidget* parent) : QAbstractSpinBox64(std::make_unique<QSpinBox64Private>(parent), parent)
{
    // Layout-item margins (SE_SpinBoxLayoutItem) need Qt's private widget
    // data; the style element is empty on every style this runs with.
}

QSpinBox64::QSpinBox64(QWidget* parent, const char* name) : QSpinBox64(parent)
{
    setObjectName(QString::fromLatin1(name));
}

QSpinBox64::QSpinBox64(qint64 minValue, qint64 maxValue, qint64 step, QWidget* parent, const char* name)
    : QSpinBox64(parent)
{
    QSpinBox64Private* p = d();
    // The limits may come in either order: 9 and 3 give the range 3 to 9.
    p->minimum = QVariant(qMin(minValue, maxValue));
    p->maximum = QVariant(qMax(minValue, maxValue));
    p->singleStep = QVariant(step);
    if (name)
        setObjectName(QString::fromLatin1(name));
}

QSpinBox64Private* QSpinBox64::d() const
{
    return static_cast<QSpinBox64Private*>(d_func());
}

qint64 QSpinBox64::value() const
{
    return d()->value.toLongLong();
}

void QSpinBox64::setValue(qint64 value)
{
    d()->setValue(QVariant(value), EmitWhenChanged);
}

QString QSpinBox64::prefix() const
{
    return d()->prefix;
}

void QSpinBox64::setPrefix(const QString& prefix)
{
    d()->prefix = prefix;
    d()->updateEdit();
}

QString QSpinBox64::suffix() const
{
    return d()->suffix;
}

void QSpinBox64::setSuffix(const QString& suffix)
{
    d()->suffix = suffix;
    d()->updateEdit();
}

QString QSpinBox64::cleanText() const
{
    return d()->stripped(lineEdit()->displayText());
}

qint64 QSpinBox64::singleStep() const
{
    return d()->singleStep.toLongLong();
}

void QSpinBox64::setSingleStep(qint64 value)
{
    // Negative steps are ignored and the old one stays; zero is accepted.
    if (value < 0)
        return;
    d()->singleStep = QVariant(value);
    d()->updateEdit();
}

qint64 QSpinBox64::minimum() const
{
    return d()->minimum.toLongLong();
}

void QSpinBox64::setMinimum(qint64 min)
{
    // A minimum above the maximum pulls the maximum along: 150 set on 0 to 99 gives 150 to 150.
    // setMaximum() mirrors this downwards.
    setRange(min, qMax(maximum(), min));
}

qint64 QSpinBox64::maximum() const
{
    return d()->maximum.toLongLong();
}

void QSpinBox64::setMaximum(qint64 max)
{
    setRange(qMin(minimum(), max), max);
}

void QSpinBox64::setRange(qint64 min, qint64 max)
{
    d()->setRange(QVariant(min), QVariant(max));
}

QChar QSpinBox64::groupSeparator() const
{
    return d()->groupSeparator;
}

// Group separators are dropped from every value of four digits or more, so
// that the text re-validates under Qt's strict parsing. -999..999 keep the
// locale's text; the qint64 minimum is covered without taking its magnitude.
QString QSpinBox64::textFromValue(qint64 value) const
{
    QString text = locale().toString(value);
    if (value >= 1000 || value <= -1000)
        text.remove(d()->groupSeparator);
    return text;
}

qint64 QSpinBox64::valueFromText(const QString& text) const
{
    // The parser rewrites its arguments, so it works on a copy, and the new text, cursor and state
    // are dropped. Unacceptable text therefore returns the parser's fallback limit without any
    // sign of failure.
    QString copy = text;
    int pos = lineEdit()->cursorPosition();
    QValidator::State state = QValidator::Acceptable;
    return d()->validateAndInterpret(copy, pos, state).toLongLong();
}

QValidator::State QSpinBox64::validate(QString& input, int& pos) const
{
    // Needs no start value, as both the cache hit and the full parse assign it.
    QValidator::State state;
    d()->validateAndInterpret(input, pos, state);
    return state;
}

void QSpinBox64::fixup(QString& input) const
{
    // Turns "45,67" into "4567", which can then pass as Acceptable instead of Intermediate.
    if (!d()->groupSeparator.isNull())
        input.remove(d()->groupSeparator);
}

bool QSpinBox64::event(QEvent* event)
{
    return QAbstractSpinBox64::event(event);
}
