/*
 * Turns typed spin box text into numbers and words the reason why a number may not be written. A
 * checked box parses its text in its own locale through TypedNumber, without prefix and suffix,
 * then asks IntegerRefusal or FloatRefusal, where an empty string lets the value pass. ShowRefusal
 * puts such a reason on the editor.
 */
#include "CCheckedSpinBoxes.h"

#include <QCoreApplication>
#include <QToolTip>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("CCheckedSpinBoxes", text);
}

QString TypedText(const QString& prefix, const QString& suffix, const QString& input)
{
    QString text = input;
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

} // namespace

bool TypedNumber(const QWidget& box, const QString& prefix, const QString& suffix, const QString& input, qint64& value)
{
    bool ok = false;
    value = box.locale().toLongLong(TypedText(prefix, suffix, input), &ok);
    return ok;
}

bool TypedNumber(const QWidget& box, const QString& prefix, const QString& suffix, const QString& input, double& value)
{
    bool ok = false;
    value = box.locale().toDouble(TypedText(prefix, suffix, input), &ok);
    return ok;
}

QString IntegerRefusal(qint64 value, qint64 minimum, qint64 maximum, qint64 step)
{
    if (value > maximum)
        return Tr("%1 is above the maximum %2: nothing was written.").arg(value).arg(maximum);
    if (value < minimum)
        return Tr("%1 is below the minimum %2: nothing was written.").arg(value).arg(minimum);
    // Differences in unsigned arithmetic: the range may span all of qint64.
    const quint64 offset = quint64(value) - quint64(minimum);
    // Steps count from the minimum, not from zero. With minimum 5, maximum 100 and step 10, the
    // value 18 has offset 13 and remainder 3, so 15 is offered, and 25 with it.
    if (step > 1 && offset % quint64(step) != 0) {
        const qint64 lower = qint64(quint64(value) - offset % quint64(step));
        QString nearest = QString::number(lower);
        // The upper neighbour is named only if it stays within the maximum: with 0 to 25 in steps
        // of 10, 23 gets just 20.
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
    // An empty reason clears the previous tooltip and pops up nothing.
    editor->setToolTip(reason);
    if (!reason.isEmpty())
        QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
}
