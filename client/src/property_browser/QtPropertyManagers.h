// The value managers of the property-browser layer: group (no value), bool,
// double, string and enumeration properties. Each keeps one record per
// property and notifies through its own signals and propertyChanged().
#pragma once

#include "QtPropertyBrowser.h"

#include <QMap>
#include <QRegExp>
#include <QStringList>

#include <limits>

// Keeps no record per property; the override that matters is hasValue(). Where it reports false,
// the tree leaves column 1 unset, lets the first column span the row, and editItem() refuses to
// open an editor.
class QtGroupPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtGroupPropertyManager(QObject* parent = nullptr);
    ~QtGroupPropertyManager() override;

protected:
    bool hasValue(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;
};

class QtBoolPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtBoolPropertyManager(QObject* parent = nullptr);
    // Cleanup that needs this class's overrides or its map has to happen here: once the base
    // destructor runs, virtual calls no longer reach uninitializeProperty() of this class.
    ~QtBoolPropertyManager() override;

    bool value(const QtProperty* property) const;

public slots:
    void setValue(QtProperty* property, bool value);

signals:
    void valueChanged(QtProperty* property, bool value);

protected:
    QString valueText(const QtProperty* property) const override;
    QIcon valueIcon(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // Keyed by the property's address, const so that the const getters can look it up. A later
    // property may be given the same address, so a record must not outlive its property.
    QMap<const QtProperty*, bool> m_values;
    QIcon m_checkedIcon;
    QIcon m_uncheckedIcon;
};

class QtDoublePropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtDoublePropertyManager(QObject* parent = nullptr);
    ~QtDoublePropertyManager() override;

    double value(const QtProperty* property) const;
    double minimum(const QtProperty* property) const;
    double maximum(const QtProperty* property) const;
    double singleStep(const QtProperty* property) const;
    int decimals(const QtProperty* property) const;

public slots:
    void setValue(QtProperty* property, double value);
    void setSingleStep(QtProperty* property, double step);
    void setDecimals(QtProperty* property, int prec);
    void setMinimum(QtProperty* property, double minVal);
    void setMaximum(QtProperty* property, double maxVal);
    // Takes both limits at once. Moving 0..1 to 10..20 one limit at a time would ask for 10..1 or
    // 0..20 on the way.
    void setRange(QtProperty* property, double minVal, double maxVal);

signals:
    void valueChanged(QtProperty* property, double value);
    void rangeChanged(QtProperty* property, double minVal, double maxVal);
    void singleStepChanged(QtProperty* property, double step);
    void decimalsChanged(QtProperty* property, int prec);

protected:
    // The tree asks for a property's text three times when it refreshes an enabled row without its
    // own tool tip, so building it should be cheap and give the same text each time.
    QString valueText(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    struct Data
    {
        double value = 0.0;
        // Must be -max(): min() of a double is the smallest positive normal number, about
        // 2.2e-308, and would shut out zero, the default value, and all negatives.
        double minimum = -std::numeric_limits<double>::max();
        double maximum = std::numeric_limits<double>::max();
        double singleStep = 1.0;
        int decimals = 2;
    };
    // A reference into m_values holds only while that record stays in the map, which matters once
    // signals run slots that may remove properties.
    void applyRange(QtProperty* property, Data& data, double minVal, double maxVal);

    QMap<const QtProperty*, Data> m_values;
};

class QtStringPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtStringPropertyManager(QObject* parent = nullptr);
    ~QtStringPropertyManager() override;

    QString value(const QtProperty* property) const;
    QRegExp regExp(const QtProperty* property) const;

public slots:
    // Refuses text that does not match the property's pattern as a whole.
    void setValue(QtProperty* property, const QString& value);
    void setRegExp(QtProperty* property, const QRegExp& regExp);

signals:
    void valueChanged(QtProperty* property, const QString& value);
    void regExpChanged(QtProperty* property, const QRegExp& regExp);

protected:
    QString valueText(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    struct Data
    {
        QString value;
        // A default QRegExp has an empty pattern, which as a whole matches only empty text, so it
        // agrees with the empty start value.
        QRegExp regExp;
    };
    QMap<const QtProperty*, Data> m_values;
};

class QtEnumPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtEnumPropertyManager(QObject* parent = nullptr);
    ~QtEnumPropertyManager() override;

    // -1: no choice (empty text).
    int value(const QtProperty* property) const;
    QStringList enumNames(const QtProperty* property) const;

public slots:
    void setValue(QtProperty* property, int value);
    // An equal list changes nothing; another list resets the value.
    void setEnumNames(QtProperty* property, const QStringList& names);

signals:
    void valueChanged(QtProperty* property, int value);
    void enumNamesChanged(QtProperty* property, const QStringList& names);

protected:
    QString valueText(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    struct Data
    {
        // Starts at -1 because the name list starts empty: even index 0 would point past its end.
        int value = -1;
        QStringList names;
    };
    QMap<const QtProperty*, Data> m_values;
};
