// Editor factories: each gives a property of its manager a widget, keeps a
// map from property to its open editors and back, updates open editors with
// their signals blocked when the manager changes, and forgets an editor when
// it is destroyed.
#pragma once

#include "QtInt64PropertyManager.h"
#include "QtPropertyManagers.h"
#include "TEditorMap.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox64;

class QtCheckBoxFactory : public QtAbstractEditorFactory<QtBoolPropertyManager>
{
    Q_OBJECT
public:
    explicit QtCheckBoxFactory(QObject* parent = nullptr);
    ~QtCheckBoxFactory() override;

protected:
    void connectPropertyManager(QtBoolPropertyManager* manager) override;
    QWidget* createEditor(QtBoolPropertyManager* manager, QtProperty* property, QWidget* parent) override;
    void disconnectPropertyManager(QtBoolPropertyManager* manager) override;

private:
    void slotPropertyChanged(QtProperty* property, bool value);
    TEditorMap<QCheckBox> m_editors;
};

// QDoubleSpinBox with keyboard tracking off: only committed values reach the manager.
class QtDoubleSpinBoxFactory : public QtAbstractEditorFactory<QtDoublePropertyManager>
{
    Q_OBJECT
public:
    explicit QtDoubleSpinBoxFactory(QObject* parent = nullptr);
    ~QtDoubleSpinBoxFactory() override;

protected:
    void connectPropertyManager(QtDoublePropertyManager* manager) override;
    QWidget* createEditor(QtDoublePropertyManager* manager, QtProperty* property, QWidget* parent) override;
    void disconnectPropertyManager(QtDoublePropertyManager* manager) override;

private:
    void slotPropertyChanged(QtProperty* property, double value);
    void slotRangeChanged(QtProperty* property, double min, double max);
    void slotSingleStepChanged(QtProperty* property, double step);
    void slotDecimalsChanged(QtProperty* property, int prec);
    TEditorMap<QDoubleSpinBox> m_editors;
};

// QLineEdit validated by the manager's pattern; every accepted keystroke
// goes to the manager.
class QtLineEditFactory : public QtAbstractEditorFactory<QtStringPropertyManager>
{
    Q_OBJECT
public:
    explicit QtLineEditFactory(QObject* parent = nullptr);
    ~QtLineEditFactory() override;

protected:
    void connectPropertyManager(QtStringPropertyManager* manager) override;
    QWidget* createEditor(QtStringPropertyManager* manager, QtProperty* property, QWidget* parent) override;
    void disconnectPropertyManager(QtStringPropertyManager* manager) override;

private:
    void slotPropertyChanged(QtProperty* property, const QString& value);
    void slotRegExpChanged(QtProperty* property, const QRegExp& regExp);
    TEditorMap<QLineEdit> m_editors;
};

class QtEnumEditorFactory : public QtAbstractEditorFactory<QtEnumPropertyManager>
{
    Q_OBJECT
public:
    explicit QtEnumEditorFactory(QObject* parent = nullptr);
    ~QtEnumEditorFactory() override;

protected:
    void connectPropertyManager(QtEnumPropertyManager* manager) override;
    QWidget* createEditor(QtEnumPropertyManager* manager, QtProperty* property, QWidget* parent) override;
    void disconnectPropertyManager(QtEnumPropertyManager* manager) override;

private:
    void slotPropertyChanged(QtProperty* property, int value);
    void slotEnumNamesChanged(QtProperty* property, const QStringList& names);
    TEditorMap<QComboBox> m_editors;
};

// QSpinBox64 editors for 64-bit integer properties: step, range and value are
// set in that order, keyboard tracking is off, and a committed value goes to
// the manager once.
class QtSpinBox64Factory : public QtAbstractEditorFactory<QtInt64PropertyManager>
{
    Q_OBJECT
public:
    explicit QtSpinBox64Factory(QObject* parent = nullptr);
    ~QtSpinBox64Factory() override;

protected:
    void connectPropertyManager(QtInt64PropertyManager* manager) override;
    QWidget* createEditor(QtInt64PropertyManager* manager, QtProperty* property, QWidget* parent) override;
    void disconnectPropertyManager(QtInt64PropertyManager* manager) override;

private slots:
    void slotPropertyChanged(QtProperty* property, qint64 value);
    void slotRangeChanged(QtProperty* property, qint64 min, qint64 max);
    void slotSingleStepChanged(QtProperty* property, qint64 step);
    void slotSetValue(qint64 value);
    void slotEditorDestroyed(QObject* object);

private:
    TEditorMap<QSpinBox64> m_editors;
};
