#include "CCheckedSpinBoxes.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QToolTip>

#include <cmath>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("CCheckedSpinBoxes", text);
}

// The typed text without prefix and suffix, as a number of the locale.
template <class TSpinBox, class TValue>
bool TypedNumber(const TSpinBox& box, const QString& input, TValue& value)
{
    QString text = input;
    if (text.startsWith(box.prefix()))
        text.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && text.endsWith(box.suffix()))
        text.chop(box.suffix().size());
    text = text.trimmed();
    bool ok = false;
    if constexpr (std::is_same_v<TValue, double>)
        value = box.locale().toDouble(text, &ok);
    else
        value = box.locale().toLongLong(text, &ok);
    return ok;
}

} // namespace

QString IntegerRefusal(qint64 value, qint64 minimum, qint64 maximum, qint64 step)
{
    if (value > maximum)
        return Tr("%1 is above the maximum %2: nothing was written.").arg(value).arg(maximum);
    if (value < minimum)
        return Tr("%1 is below the minimum %2: nothing was written.").arg(value).arg(minimum);
    // Differences in unsigned arithmetic: the range may span all of qint64.
    const quint64 offset = quint64(value) - quint64(minimum);
    if (step > 1 && offset % quint64(step) != 0) {
        const qint64 lower = qint64(quint64(value) - offset % quint64(step));
        QString nearest = QString::number(lower);
        if (maximum - lower >= step)
            nearest += Tr(" or %1").arg(lower + step);
        return Tr("%1 is not a step of %2 from %3 (try %4): nothing was written.")
            .arg(value)
            .arg(step)
            .arg(minimum)
            .arg(nearest);
    }
    return QString();
}

QString FloatRefusal(double value, double minimum, double maximum)
{
    if (value > maximum)
        return Tr("%1 is above the maximum %2: nothing was written.").arg(value).arg(maximum);
    if (value < minimum)
        return Tr("%1 is below the minimum %2: nothing was written.").arg(value).arg(minimum);
    return QString();
}

void ShowRefusal(QWidget* editor, const QString& reason)
{
    editor->setToolTip(reason);
    if (!reason.isEmpty())
        QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
}

// A number the feature refuses is Intermediate, not Invalid: the keystroke
// stays, and committing it reverts the editor through fixup.
QValidator::State CCheckedSpinBox64::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox64::validate(input, pos);
    qint64 value = 0;
    if (state == QValidator::Invalid && TypedNumber(*this, input, value))
        return QValidator::Intermediate;
    if (state == QValidator::Acceptable && TypedNumber(*this, input, value) &&
        !IntegerRefusal(value, minimum(), maximum(), singleStep()).isEmpty())
        return QValidator::Intermediate;
    return state;
}

void CCheckedSpinBox64::fixup(QString& input) const
{
    QSpinBox64::fixup(input);
    qint64 value = 0;
    if (TypedNumber(*this, input, value)) {
        const QString reason = IntegerRefusal(value, minimum(), maximum(), singleStep());
        if (!reason.isEmpty())
            emit inputRefused(reason);
    }
}

QValidator::State CCheckedDoubleSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    double value = 0;
    if (state == QValidator::Invalid && TypedNumber(*this, input, value) && std::isfinite(value))
        return QValidator::Intermediate;
    return state;
}

void CCheckedDoubleSpinBox::fixup(QString& input) const
{
    QDoubleSpinBox::fixup(input);
    double value = 0;
    if (TypedNumber(*this, input, value)) {
        const QString reason = FloatRefusal(value, minimum(), maximum());
        if (!reason.isEmpty())
            emit inputRefused(reason);
    }
}
