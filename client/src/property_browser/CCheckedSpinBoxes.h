// The feature browser's number editors. A plain spin box throws away a
// keystroke that would leave its range (typing 500 with a maximum of 120
// gives 50, which is then written) and snaps a value off the increment back
// without a word. These keep what the user typed, write nothing that the
// feature would refuse, and say why in the editor's tooltip (shown at once):
// the limit, or the increment with the nearest allowed values.
#pragma once

#include <QDoubleSpinBox>
#include <QString>

#include "QSpinBox64.h"

// Why the value may not be written; empty when it may. A step of 0 or less
// means any value in the range.
QString IntegerRefusal(qint64 value, qint64 minimum, qint64 maximum, qint64 step);
QString FloatRefusal(double value, double minimum, double maximum);

class CCheckedSpinBox64 : public QSpinBox64
{
    Q_OBJECT
public:
    using QSpinBox64::QSpinBox64;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    // Typed text that was not written, and why.
    void inputRefused(const QString& reason) const;
};

class CCheckedDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    void inputRefused(const QString& reason) const;
};

// Shows the reason at the editor and keeps it as its tooltip.
void ShowRefusal(QWidget* editor, const QString& reason);
