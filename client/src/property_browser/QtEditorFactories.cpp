/*
 * Creates the widgets that edit bool, double, string, enum and 64-bit integer properties and keeps
 * them in step with their managers. An edit runs from the widget's signal through m_editors, which
 * finds the property, to propertyManager, which finds the manager that stores the value. A change
 * in the manager comes back through the slots, which write it to the open editors of that property
 * with signals blocked, so it does not return as a new edit. Each createEditor fills the widget
 * from the manager before it connects the widget's change signal, so the initial values are not
 * written back.
 */
#include "QtEditorFactories.h"

#include "CCheckedSpinBoxes.h"

#include "QSpinBox64.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QSignalBlocker>

namespace {

// A validator for the manager's pattern, or none when there is no pattern.
QValidator* validatorFor(const QRegExp& regExp, QObject* parent)
{
    // An invalid pattern counts as no pattern, so the line edit then accepts any text instead of
    // being locked by an expression that cannot match.
    if (!regExp.isValid() || regExp.isEmpty())
        return nullptr;
    // The parent owns the validator. QLineEdit::setValidator takes no ownership, so without a
    // parent it would leak when the editor closes.
    return new QRegExpValidator(regExp, parent);
}

} // namespace

// ---------------------------------------------------------------------------

QtCheckBoxFactory::QtCheckBoxFactory(QObject* parent) : QtAbstractEditorFactory<QtBoolPropertyManager>(parent)
{}

QtCheckBoxFactory::~QtCheckBoxFactory()
{
    // The editors go here, while m_editors still exists: their destroyed signal runs a lambda that
    // uses the map, and that connection lasts until the QObject base is torn down, which happens
    // after the members are gone.
    m_editors.deleteAll();
}

void QtCheckBoxFactory::connectPropertyManager(QtBoolPropertyManager* manager)
{
    // Only the value is followed, since a check box has no range or step to keep up to date.
    connect(manager, &QtBoolPropertyManager::valueChanged, this, &QtCheckBoxFactory::slotPropertyChanged);
}

void QtCheckBoxFactory::disconnectPropertyManager(QtBoolPropertyManager* manager)
{
    disconnect(manager, &QtBoolPropertyManager::valueChanged, this, &QtCheckBoxFactory::slotPropertyChanged);
}

QWidget* QtCheckBoxFactory::createEditor(QtBoolPropertyManager* manager, QtProperty* property, QWidget* parent)
{
    auto* editor = new QCheckBox(parent);
    // The widget paints its own background, so whatever lies behind it in the parent does not show
    // through around the box.
    editor->setAutoFillBackground(true);
    m_editors.add(property, editor);
    editor->setChecked(manager->value(property));
    // The property is looked up when the signal fires, not captured, so the map decides which
    // property the editor serves at that moment. The value is dropped when no manager is found for
    // it.
    connect(editor, &QCheckBox::toggled, this, [this, editor](bool checked) {
        QtProperty* property = m_editors.property(editor);
        if (QtBoolPropertyManager* manager = propertyManager(property))
            manager->setValue(property, checked);
    });
    // destroyed is emitted from the QObject destructor, when the QCheckBox part is already gone.
    // The pointer may therefore serve only as a key for the map and must not be cast back and used
    // as a check box.
    connect(editor, &QObject::destroyed, this, [this](QObject* object) { m_editors.remove(object); });
    return editor;
}

void QtCheckBoxFactory::slotPropertyChanged(QtProperty* property, bool value)
{
    for (QCheckBox* editor : m_editors.editors(property)) {
        // Without the blocker, setChecked would emit toggled and the lambda from createEditor
        // would send the value to the manager a second time.
        const QSignalBlocker blocker(editor);
        editor->setChecked(value);
    }
}

// ---------------------------------------------------------------------------

QtDoubleSpinBoxFactory::QtDoubleSpinBoxFactory(QObject* parent)
    : QtAbstractEditorFactory<QtDoublePropertyManager>(parent)
{}

QtDoubleSpinBoxFactory::~QtDoubleSpinBoxFactory()
{
    m_editors.deleteAll();
}

void QtDoubleSpinBoxFactory::connectPropertyManager(QtDoublePropertyManager* manager)
{
    connect(manager, &QtDoublePropertyManager::valueChanged, this, &QtDoubleSpinBoxFactory::slotPropertyChanged);
    connect(manager, &QtDoublePropertyManager::rangeChanged, this, &QtDoubleSpinBoxFactory::slotRangeChanged);
    connect(manager, &QtDoublePropertyManager::singleStepChanged, this, &QtDoubleSpinBoxFactory::slotSingleStepChanged);
    connect(manager, &QtDoublePropertyManager::decimalsChanged, this, &QtDoubleSpinBoxFactory::slotDecimalsChanged);
}

void QtDoubleSpinBoxFactory::disconnectPropertyManager(QtDoublePropertyManager* manager)
{
    // Drops all connections from this manager to this factory at once, so a signal added in
    // connectPropertyManager needs no matching line here. A connection made elsewhere between the
    // same two objects goes too.
    disconnect(manager, nullptr, this, nullptr);
}

QWidget* QtDoubleSpinBoxFactory::createEditor(QtDoublePropertyManager* manager, QtProperty* property, QWidget* parent)
{
    auto* editor = new CCheckedDoubleSpinBox(parent);
    m_editors.add(property, editor);
    // A refused entry does not go to the manager from here: the reason is shown at the editor and
    // passed on to listeners of valueRefused.
    editor->OnRefused([this, editor, property](const QString& reason) {
        ShowRefusal(editor, reason);
        emit valueRefused(property, reason);
    });
    // Decimals and range must be in place before the value, because QDoubleSpinBox rounds and
    // clamps in setValue. With its defaults of two decimals and 0 to 99.99, a value of 1.234 would
    // be kept as 1.23 and 250 as 99.99.
    editor->setDecimals(manager->decimals(property));
    editor->setSingleStep(manager->singleStep(property));
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setValue(manager->value(property));
    editor->setKeyboardTracking(false);
    connect(editor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, editor](double value) {
        // A value that gets this far clears the editor's tooltip, whether or not a manager is
        // found below.
        editor->setToolTip(QString());
        QtProperty* property = m_editors.property(editor);
        if (QtDoublePropertyManager* manager = propertyManager(property))
            manager->setValue(property, value);
    });
    connect(editor, &QObject::destroyed, this, [this](QObject* object) { m_editors.remove(object); });
    return editor;
}

void QtDoubleSpinBoxFactory::slotPropertyChanged(QtProperty* property, double value)
{
    for (QDoubleSpinBox* editor : m_editors.editors(property)) {
        // The editor in which the value was entered normally holds it already and is left alone.
        // If the manager reports a different number, the comparison fails and the editor takes
        // over the manager's value.
        if (editor->value() == value)
            continue;
        const QSignalBlocker blocker(editor);
        editor->setValue(value);
    }
}

void QtDoubleSpinBoxFactory::slotRangeChanged(QtProperty* property, double min, double max)
{
    QtDoublePropertyManager* manager = propertyManager(property);
    if (!manager)
        return;
    for (QDoubleSpinBox* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        editor->setRange(min, max);
        // setRange may have clamped the editor's own value with its signals blocked, so the value
        // is read again from the manager, which has the last word.
        editor->setValue(manager->value(property));
    }
}

void QtDoubleSpinBoxFactory::slotSingleStepChanged(QtProperty* property, double step)
{
    for (QDoubleSpinBox* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        editor->setSingleStep(step);
    }
}

void QtDoubleSpinBoxFactory::slotDecimalsChanged(QtProperty* property, int prec)
{
    QtDoublePropertyManager* manager = propertyManager(property);
    if (!manager)
        return;
    for (QDoubleSpinBox* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        editor->setDecimals(prec);
        // The editor keeps only the rounded number. If the manager holds 1.234 and the editor had
        // two decimals, it holds 1.23, and going to three would show 1.230; setting the value
        // again brings back 1.234.
        editor->setValue(manager->value(property));
    }
}

// ---------------------------------------------------------------------------

QtLineEditFactory::QtLineEditFactory(QObject* parent) : QtAbstractEditorFactory<QtStringPropertyManager>(parent)
{}

QtLineEditFactory::~QtLineEditFactory()
{
    m_editors.deleteAll();
}

void QtLineEditFactory::connectPropertyManager(QtStringPropertyManager* manager)
{
    connect(manager, &QtStringPropertyManager::valueChanged, this, &QtLineEditFactory::slotPropertyChanged);
    connect(manager, &QtStringPropertyManager::regExpChanged, this, &QtLineEditFactory::slotRegExpChanged);
}

void QtLineEditFactory::disconnectPropertyManager(QtStringPropertyManager* manager)
{
    disconnect(manager, nullptr, this, nullptr);
}

QWidget* QtLineEditFactory::createEditor(QtStringPropertyManager* manager, QtProperty* property, QWidget* parent)
{
    auto* editor = new QLineEdit(parent);
    m_editors.add(property, editor);
    // The validator is a child of the editor and is deleted with it. Without a pattern none is
    // set.
    if (QValidator* validator = validatorFor(manager->regExp(property), editor))
        editor->setValidator(validator);
    editor->setText(manager->value(property));
    // Committed once, with Enter or when the editor loses the focus, as the
    // other editors are: a write per keystroke would close the editor after
    // the first letter (the panel is busy while the camera answers).
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] {
        QtProperty* property = m_editors.property(editor);
        QtStringPropertyManager* manager = propertyManager(property);
        // editingFinished can come twice for one edit, on Enter and again when the focus leaves,
        // and also when nothing was typed. The comparison lets only a real change through to the
        // manager.
        if (manager && editor->text() != manager->value(property))
            manager->setValue(property, editor->text());
    });
    connect(editor, &QObject::destroyed, this, [this](QObject* object) { m_editors.remove(object); });
    return editor;
}

void QtLineEditFactory::slotPropertyChanged(QtProperty* property, const QString& value)
{
    for (QLineEdit* editor : m_editors.editors(property)) {
        // setText moves the cursor to the end and clears the selection and the undo history, so an
        // editor that already shows this text is not touched.
        if (editor->text() == value)
            continue;
        const QSignalBlocker blocker(editor);
        editor->setText(value);
    }
}

void QtLineEditFactory::slotRegExpChanged(QtProperty* property, const QRegExp& regExp)
{
    for (QLineEdit* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        // The old validator is fetched first because setValidator replaces the pointer without
        // deleting the object. It is deleted only after the new one is in place, so the editor
        // never refers to a dead validator. Either may be null: a null new one turns validation
        // off, and deleting a null old one does nothing.
        const QValidator* old = editor->validator();
        editor->setValidator(validatorFor(regExp, editor));
        delete old;
    }
}

// ---------------------------------------------------------------------------

QtEnumEditorFactory::QtEnumEditorFactory(QObject* parent) : QtAbstractEditorFactory<QtEnumPropertyManager>(parent)
{}

QtEnumEditorFactory::~QtEnumEditorFactory()
{
    m_editors.deleteAll();
}

void QtEnumEditorFactory::connectPropertyManager(QtEnumPropertyManager* manager)
{
    connect(manager, &QtEnumPropertyManager::valueChanged, this, &QtEnumEditorFactory::slotPropertyChanged);
    connect(manager, &QtEnumPropertyManager::enumNamesChanged, this, &QtEnumEditorFactory::slotEnumNamesChanged);
}

void QtEnumEditorFactory::disconnectPropertyManager(QtEnumPropertyManager* manager)
{
    disconnect(manager, nullptr, this, nullptr);
}

QWidget* QtEnumEditorFactory::createEditor(QtEnumPropertyManager* manager, QtProperty* property, QWidget* parent)
{
    auto* editor = new QComboBox(parent);
    // The size hint comes from a minimum length of one character plus room for an icon, not from
    // the longest name, so long enum names do not force the editor to be wide.
    editor->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    editor->setMinimumContentsLength(1);
    m_editors.add(property, editor);
    // The property's value is the row index into the names, so the rows must exist before it can
    // be selected. Adding rows to an empty box selects row 0 by itself; the signal is connected
    // further down, so that passing selection does not reach the manager.
    editor->addItems(manager->enumNames(property));
    editor->setCurrentIndex(manager->value(property));
    connect(editor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, editor](int index) {
        QtProperty* property = m_editors.property(editor);
        if (QtEnumPropertyManager* manager = propertyManager(property))
            manager->setValue(property, index);
    });
    connect(editor, &QObject::destroyed, this, [this](QObject* object) { m_editors.remove(object); });
    return editor;
}

void QtEnumEditorFactory::slotPropertyChanged(QtProperty* property, int value)
{
    for (QComboBox* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        editor->setCurrentIndex(value);
    }
}

void QtEnumEditorFactory::slotEnumNamesChanged(QtProperty* property, const QStringList& names)
{
    QtEnumPropertyManager* manager = propertyManager(property);
    if (!manager)
        return;
    for (QComboBox* editor : m_editors.editors(property)) {
        // Refilling moves the selection by itself: clear() sets the index to -1 and addItems() to
        // 0. Unblocked, both would be written to the manager as edits, and the value read back
        // below would no longer be the one it held before.
        const QSignalBlocker blocker(editor);
        editor->clear();
        editor->addItems(names);
        editor->setCurrentIndex(manager->value(property));
    }
}

// ---------------------------------------------------------------------------

QtSpinBox64Factory::QtSpinBox64Factory(QObject* parent) : QtAbstractEditorFactory<QtInt64PropertyManager>(parent)
{}

QtSpinBox64Factory::~QtSpinBox64Factory()
{
    m_editors.deleteAll();
}

void QtSpinBox64Factory::connectPropertyManager(QtInt64PropertyManager* manager)
{
    connect(manager, &QtInt64PropertyManager::valueChanged, this, &QtSpinBox64Factory::slotPropertyChanged);
    connect(manager, &QtInt64PropertyManager::rangeChanged, this, &QtSpinBox64Factory::slotRangeChanged);
    connect(manager, &QtInt64PropertyManager::singleStepChanged, this, &QtSpinBox64Factory::slotSingleStepChanged);
}

void QtSpinBox64Factory::disconnectPropertyManager(QtInt64PropertyManager* manager)
{
    // These lines mirror connectPropertyManager one by one: a signal connected there must be
    // disconnected here as well, or the factory keeps reacting to a manager it has let go.
    disconnect(manager, &QtInt64PropertyManager::valueChanged, this, &QtSpinBox64Factory::slotPropertyChanged);
    disconnect(manager, &QtInt64PropertyManager::rangeChanged, this, &QtSpinBox64Factory::slotRangeChanged);
    disconnect(manager, &QtInt64PropertyManager::singleStepChanged, this, &QtSpinBox64Factory::slotSingleStepChanged);
}

QWidget* QtSpinBox64Factory::createEditor(QtInt64PropertyManager* manager, QtProperty* property, QWidget* parent)
{
    auto* editor = new CCheckedSpinBox64(parent);
    m_editors.add(property, editor);
    editor->OnRefused([this, editor, property](const QString& reason) {
        ShowRefusal(editor, reason);
        emit valueRefused(property, reason);
    });
    // The range comes before the value so that the value is judged against the property's limits
    // and not those the spin box starts with.
    editor->setSingleStep(manager->singleStep(property));
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setValue(manager->value(property));
    editor->setKeyboardTracking(false);
    // Qt calls slots in the order they were connected, so the tooltip is cleared before
    // slotSetValue hands the value to the manager.
    connect(editor, QOverload<qint64>::of(&QSpinBox64::valueChanged), editor,
            [editor] { editor->setToolTip(QString()); });
    connect(editor, QOverload<qint64>::of(&QSpinBox64::valueChanged), this, &QtSpinBox64Factory::slotSetValue);
    connect(editor, &QObject::destroyed, this, &QtSpinBox64Factory::slotEditorDestroyed);
    return editor;
}

void QtSpinBox64Factory::slotPropertyChanged(QtProperty* property, qint64 value)
{
    for (QSpinBox64* editor : m_editors.editors(property)) {
        if (editor->value() == value)
            continue;
        const QSignalBlocker blocker(editor);
        editor->setValue(value);
    }
}

void QtSpinBox64Factory::slotRangeChanged(QtProperty* property, qint64 min, qint64 max)
{
    const QList<QSpinBox64*> editors = m_editors.editors(property);
    QtInt64PropertyManager* manager = propertyManager(property);
    if (editors.isEmpty() || !manager)
        return;
    for (QSpinBox64* editor : editors) {
        const QSignalBlocker blocker(editor);
        editor->setRange(min, max);
        // The manager has already adjusted its value when it emits rangeChanged. With 0 to 100 and
        // value 50, a new range of 60 to 100 makes it 60; the editor gets 60 here, and the
        // valueChanged that follows finds it equal in slotPropertyChanged and skips it.
        editor->setValue(manager->value(property));
    }
}

void QtSpinBox64Factory::slotSingleStepChanged(QtProperty* property, qint64 step)
{
    for (QSpinBox64* editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        editor->setSingleStep(step);
    }
}

void QtSpinBox64Factory::slotSetValue(qint64 value)
{
    // sender() names the editor only while its signal is being delivered, so this slot must be
    // reached through the connection made in createEditor and not called directly.
    QtProperty* property = m_editors.property(sender());
    if (QtInt64PropertyManager* manager = propertyManager(property))
        manager->setValue(property, value);
}

void QtSpinBox64Factory::slotEditorDestroyed(QObject* object)
{
    // The object serves only as a key here, as its spin box part is already destroyed.
    m_editors.remove(object);
}
