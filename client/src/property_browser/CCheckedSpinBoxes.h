// The feature browser's number editors. A plain spin box throws away a
// keystroke that would leave its range (typing 500 with a maximum of 120
// gives 50, which is then written) and snaps a value off the increment back
// without a word. These keep what the user typed, write nothing that the
// feature would refuse, and say why in the editor's tooltip (shown at once):
// the limit, or the increment with the nearest allowed values.
#pragma once

#include <QDoubleSpinBox>
#include <QString>

#include <cmath>
#include <functional>
#include <type_traits>

#include "QSpinBox64.h"

// Why the value may not be written; empty when it may. A step of 0 or less
// means any value in the range.
QString IntegerRefusal(qint64 value, qint64 minimum, qint64 maximum, qint64 step);
QString FloatRefusal(double value, double minimum, double maximum);

// Shows the reason at the editor and keeps it as its tooltip.
void ShowRefusal(QWidget* editor, const QString& reason);

// The typed text without prefix and suffix, as a number of the box's locale.
bool TypedNumber(const QWidget& box, const QString& prefix, const QString& suffix, const QString& input, qint64& value);
bool TypedNumber(const QWidget& box, const QString& prefix, const QString& suffix, const QString& input, double& value);

// One checked editor over either spin box: TBase is QSpinBox64 or
// QDoubleSpinBox, its value type decides which refusal applies.
template <class TBase>
class TCheckedSpinBox : public TBase
{
public:
    using Value = std::decay_t<decltype(std::declval<const TBase&>().value())>;
    using TBase::TBase;

    // Called with the reason when typed text was not written.
    void OnRefused(std::function<void(const QString&)> handler) { m_onRefused = std::move(handler); }

    // A number the feature refuses is Intermediate, not Invalid: the
    // keystroke stays, and committing it reverts the editor through fixup.
    QValidator::State validate(QString& input, int& pos) const override
    {
        const QValidator::State state = TBase::validate(input, pos);
        Value value{};
        if (!Typed(input, value))
            return state;
        if (state == QValidator::Invalid && Usable(value))
            return QValidator::Intermediate;
        if (state == QValidator::Acceptable && !Refusal(value).isEmpty())
            return QValidator::Intermediate;
        return state;
    }

    void fixup(QString& input) const override
    {
        TBase::fixup(input);
        Value value{};
        if (!Typed(input, value))
            return;
        const QString reason = Refusal(value);
        if (!reason.isEmpty() && m_onRefused)
            m_onRefused(reason);
    }

private:
    bool Typed(const QString& input, Value& value) const
    {
        return TypedNumber(*this, this->prefix(), this->suffix(), input, value);
    }
    static bool Usable(Value value)
    {
        if constexpr (std::is_floating_point_v<Value>)
            return std::isfinite(value);
        return true;
    }
    QString Refusal(Value value) const
    {
        if constexpr (std::is_floating_point_v<Value>)
            return FloatRefusal(value, this->minimum(), this->maximum());
        else
            return IntegerRefusal(value, this->minimum(), this->maximum(), this->singleStep());
    }

    std::function<void(const QString&)> m_onRefused;
};

using CCheckedSpinBox64 = TCheckedSpinBox<QSpinBox64>;
using CCheckedDoubleSpinBox = TCheckedSpinBox<QDoubleSpinBox>;
