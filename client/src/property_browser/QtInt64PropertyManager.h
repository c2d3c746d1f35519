// Signed 64-bit integer properties: a value, a minimum, a maximum and a
// single step per property, with the rules of an int property in qint64.
#pragma once

#include "QtPropertyBrowser.h"

#include <QMap>

#include <limits>

class QtInt64PropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtInt64PropertyManager(QObject* parent = nullptr);
    ~QtInt64PropertyManager() override;

    // Each gives 0 for a property this manager does not hold.
    qint64 value(const QtProperty* property) const;
    qint64 minimum(const QtProperty* property) const;
    qint64 maximum(const QtProperty* property) const;
    qint64 singleStep(const QtProperty* property) const;

public slots:
    void setValue(QtProperty* property, qint64 val);
    void setMinimum(QtProperty* property, qint64 minVal);
    void setMaximum(QtProperty* property, qint64 maxVal);
    void setRange(QtProperty* property, qint64 minVal, qint64 maxVal);
    void setSingleStep(QtProperty* property, qint64 step);

signals:
    void valueChanged(QtProperty* property, qint64 val);
    void rangeChanged(QtProperty* property, qint64 minVal, qint64 maxVal);
    void singleStepChanged(QtProperty* property, qint64 step);

protected:
    QString valueText(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // Invariant: minimum <= value <= maximum, singleStep >= 0. The default
    // minimum is -(2^63 - 1), not -2^63.
    struct Data
    {
        qint64 value = 0;
        qint64 minVal = -std::numeric_limits<qint64>::max();
        qint64 maxVal = std::numeric_limits<qint64>::max();
        qint64 singleStep = 1;

        qint64 minimumValue() const { return minVal; }
        qint64 maximumValue() const { return maxVal; }
        void setMinimumValue(qint64 newMin);
        void setMaximumValue(qint64 newMax);
    };
    void notifyRange(QtProperty* property, const Data& data, qint64 oldValue);

    QMap<const QtProperty*, Data> m_values;
};
