// QSpinBox64: a spin box for signed 64-bit integers. A value's text is the
// locale's digits without group separators (for any value of 1000 or more in
// magnitude); typed text is validated against the range as it is typed.
#pragma once

#include "QAbstractSpinBox64.h"

class QSpinBox64Private;

class QSpinBox64 : public QAbstractSpinBox64
{
    Q_OBJECT
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(QString prefix READ prefix WRITE setPrefix)
    Q_PROPERTY(QString cleanText READ cleanText)
    Q_PROPERTY(qint64 minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(qint64 maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(qint64 singleStep READ singleStep WRITE setSingleStep)
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QSpinBox64(QWidget* parent = nullptr);
    QSpinBox64(QWidget* parent, const char* name);
    QSpinBox64(qint64 minValue, qint64 maxValue, qint64 step = 1, QWidget* parent = nullptr,
               const char* name = nullptr);

    qint64 value() const;

    QString prefix() const;
    void setPrefix(const QString& prefix);
    QString suffix() const;
    void setSuffix(const QString& suffix);
    QString cleanText() const;

    qint64 singleStep() const;
    void setSingleStep(qint64 value);
    qint64 minimum() const;
    void setMinimum(qint64 min);
    qint64 maximum() const;
    void setMaximum(qint64 max);
    void setRange(qint64 min, qint64 max);

    // The character the constructor found between the thousands of 4567 in
    // the parent's locale; null when that locale writes no separator there.
    QChar groupSeparator() const;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

public slots:
    void setValue(qint64 value);

signals:
    void valueChanged(qint64 value);
    void valueChanged(const QString& text);

protected:
    virtual qint64 valueFromText(const QString& text) const;
    virtual QString textFromValue(qint64 value) const;
    bool event(QEvent* event) override;

private:
    friend class QSpinBox64Private;
    QSpinBox64Private* d() const;
};
