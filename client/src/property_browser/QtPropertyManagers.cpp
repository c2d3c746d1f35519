/*
 * Keeps the values behind properties, with one manager class per kind: group, bool, double, string
 * and enum. All but the group manager hold a hash from property to data, filled in
 * initializeProperty() and emptied in uninitializeProperty(), which the base class calls as
 * properties come and go. Setters ignore an unknown property, correct or refuse unfit input and
 * stay silent when nothing changes. When a value changes they emit propertyChanged(), which
 * refreshes the rows, and then valueChanged() with the new value.
 */
#include "QtPropertyManagers.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// A check box drawn by the application's style, as the value icon of a bool row.
QIcon checkBoxIcon(bool checked)
{
    QStyleOptionButton opt;
    opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
    opt.state |= QStyle::State_Enabled;
    const QStyle* style = QApplication::style();
    const int indicatorWidth = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt);
    const int indicatorHeight = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt);
    const int listViewIconSize = indicatorWidth;
    const int pixmapWidth = indicatorWidth;
    // The pixmap is at least as tall as it is wide, with a lower indicator centred in it: 16 wide
    // and 12 high gives a 16 by 16 pixmap and an offset of 2.
    const int pixmapHeight = qMax(indicatorHeight, listViewIconSize);
    opt.rect = QRect(0, 0, indicatorWidth, indicatorHeight);
    QPixmap pixmap(pixmapWidth, pixmapHeight);
    // A new QPixmap holds undefined pixels, and the space around the indicator is not painted
    // later.
    pixmap.fill(Qt::transparent);
    {
        const int yoff = (pixmapHeight > indicatorHeight) ? (pixmapHeight - indicatorHeight) / 2 : 0;
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter painter(&pixmap);
        painter.translate(0, yoff);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter);
    }
    return QIcon(pixmap);
}

} // namespace

// ---------------------------------------------------------------------------

QtGroupPropertyManager::QtGroupPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtGroupPropertyManager::~QtGroupPropertyManager()
{
    clear();
}

bool QtGroupPropertyManager::hasValue(const QtProperty*) const
{
    // Marks these properties as headings without a value of their own.
    return false;
}

void QtGroupPropertyManager::initializeProperty(QtProperty*)
{}

void QtGroupPropertyManager::uninitializeProperty(QtProperty*)
{}

// ---------------------------------------------------------------------------

QtBoolPropertyManager::QtBoolPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtBoolPropertyManager::~QtBoolPropertyManager()
{
    // Cleared here while m_values and this class's uninitializeProperty() can still be reached;
    // from the base destructor the virtual call would no longer get to it. The other managers with
    // data do the same.
    clear();
}

bool QtBoolPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property, false);
}

// An unknown property gives empty text rather than "False". That case arises when addProperty()
// names a property, and so signals a change, before its value exists.
QString QtBoolPropertyManager::valueText(const QtProperty* property) const
{
    const auto it = m_values.constFind(property);
    if (it == m_values.constEnd())
        return QString();
    return it.value() ? tr("True") : tr("False");
}

QIcon QtBoolPropertyManager::valueIcon(const QtProperty* property) const
{
    const auto it = m_values.constFind(property);
    if (it == m_values.constEnd())
        return QIcon();
    return checkBoxIcon(it.value());
}

void QtBoolPropertyManager::setValue(QtProperty* property, bool value)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value() == value)
        return;
    it.value() = value;
    emit propertyChanged(property);
    emit valueChanged(property, value);
}

void QtBoolPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = false;
}

void QtBoolPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---------------------------------------------------------------------------

QtDoublePropertyManager::QtDoublePropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtDoublePropertyManager::~QtDoublePropertyManager()
{
    clear();
}

double QtDoublePropertyManager::value(const QtProperty* property) const
{
    // An unknown property yields the value of a default-built Data, while the limit, step and
    // decimals getters below give 0.
    return m_values.value(property).value;
}

double QtDoublePropertyManager::minimum(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).minimum : 0.0;
}

double QtDoublePropertyManager::maximum(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).maximum : 0.0;
}

double QtDoublePropertyManager::singleStep(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).singleStep : 0.0;
}

int QtDoublePropertyManager::decimals(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).decimals : 0;
}

QString QtDoublePropertyManager::valueText(const QtProperty* property) const
{
    const auto it = m_values.constFind(property);
    if (it == m_values.constEnd())
        return QString();
    // Rounds the text only: 1.239 with 2 decimals shows as 1.24, but value() still returns 1.239.
    return QString::number(it.value().value, 'f', it.value().decimals);
}

void QtDoublePropertyManager::setValue(QtProperty* property, double value)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    Data& data = it.value();
    // Out-of-range input is clamped, not refused. In a range of 0 to 10, 12 becomes 10, and if the
    // value is 10 already nothing is emitted. valueChanged() carries the clamped number, which may
    // differ from the one passed in.
    const double bounded = qBound(data.minimum, value, data.maximum);
    if (bounded == data.value)
        return;
    data.value = bounded;
    emit propertyChanged(property);
    emit valueChanged(property, bounded);
}

void QtDoublePropertyManager::setSingleStep(QtProperty* property, double step)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // A negative step becomes 0. No propertyChanged() follows, because the step is not part of the
    // value text.
    step = qMax(step, 0.0);
    if (it.value().singleStep == step)
        return;
    it.value().singleStep = step;
    emit singleStepChanged(property, step);
}

void QtDoublePropertyManager::setDecimals(QtProperty* property, int prec)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Bounded before the comparison, so asking for 20 places when 13 are set counts as no change.
    prec = qBound(0, prec, 13);
    if (it.value().decimals == prec)
        return;
    it.value().decimals = prec;
    emit decimalsChanged(property, prec);
    emit propertyChanged(property); // the text shows a different number of places
}

void QtDoublePropertyManager::applyRange(QtProperty* property, Data& data, double minVal, double maxVal)
{
    const double oldValue = data.value;
    data.minimum = minVal;
    data.maximum = maxVal;
    data.value = qBound(minVal, data.value, maxVal);
    emit rangeChanged(property, minVal, maxVal);
    if (data.value != oldValue) {
        emit propertyChanged(property);
        emit valueChanged(property, data.value);
    }
}

// A minimum above the maximum drags the maximum along: 15 on a range of 0 to 10 gives 15 to 15,
// and the value becomes 15.
void QtDoublePropertyManager::setMinimum(QtProperty* property, double minVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().minimum == minVal)
        return;
    applyRange(property, it.value(), minVal, qMax(it.value().maximum, minVal));
}

// Mirrors setMinimum(): a maximum of -5 on a range of 0 to 10 gives -5 to -5.
void QtDoublePropertyManager::setMaximum(QtProperty* property, double maxVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().maximum == maxVal)
        return;
    applyRange(property, it.value(), qMin(it.value().minimum, maxVal), maxVal);
}

void QtDoublePropertyManager::setRange(QtProperty* property, double minVal, double maxVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Swapped before the comparison, so the reversed pair 10, 2 is recognised when the range is 2
    // to 10 already.
    if (minVal > maxVal)
        qSwap(minVal, maxVal);
    if (it.value().minimum == minVal && it.value().maximum == maxVal)
        return;
    applyRange(property, it.value(), minVal, maxVal);
}

void QtDoublePropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data();
}

void QtDoublePropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---------------------------------------------------------------------------

QtStringPropertyManager::QtStringPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtStringPropertyManager::~QtStringPropertyManager()
{
    clear();
}

QString QtStringPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}

QRegExp QtStringPropertyManager::regExp(const QtProperty* property) const
{
    return m_values.value(property).regExp;
}

QString QtStringPropertyManager::valueText(const QtProperty* property) const
{
    return m_values.value(property).value;
}

void QtStringPropertyManager::setValue(QtProperty* property, const QString& value)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().value == value)
        return;
    // The whole text has to match: with the pattern [0-9]+, 42 is stored and 42a is dropped
    // without a signal. An empty or invalid pattern lets every text through.
    const QRegExp& pattern = it.value().regExp;
    if (pattern.isValid() && !pattern.isEmpty() && !pattern.exactMatch(value))
        return;
    it.value().value = value;
    emit propertyChanged(property);
    emit valueChanged(property, value);
}

// The stored text is left as it is; the pattern applies from the next setValue() on. The shown
// text stays the same, so no propertyChanged() is sent.
void QtStringPropertyManager::setRegExp(QtProperty* property, const QRegExp& regExp)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().regExp == regExp)
        return;
    it.value().regExp = regExp;
    emit regExpChanged(property, regExp);
}

void QtStringPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data();
}

void QtStringPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---------------------------------------------------------------------------

QtEnumPropertyManager::QtEnumPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtEnumPropertyManager::~QtEnumPropertyManager()
{
    clear();
}

int QtEnumPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}

QStringList QtEnumPropertyManager::enumNames(const QtProperty* property) const
{
    return m_values.value(property).names;
}

QString QtEnumPropertyManager::valueText(const QtProperty* property) const
{
    const Data data = m_values.value(property);
    // The bounds check also covers -1, the index for no choice, which has no name to show.
    return data.value >= 0 && data.value < data.names.size() ? data.names.at(data.value) : QString();
}

void QtEnumPropertyManager::setValue(QtProperty* property, int value)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    Data& data = it.value();
    // With three names, -1 to 2 are accepted. Anything else is refused rather than clamped, since
    // the nearest index would name a different choice.
    if (value < -1 || value >= data.names.size())
        return;
    if (data.value == value)
        return;
    data.value = value;
    emit propertyChanged(property);
    emit valueChanged(property, value);
}

// New names reset the index to 0, or to -1 for an empty list, even when the old index would still
// fit, so a caller that wants another choice must call setValue() afterwards. valueChanged() is
// sent even if the index was 0 before, because 0 may now stand for another name.
// enumNamesChanged() goes first so listeners have the list before the index.
void QtEnumPropertyManager::setEnumNames(QtProperty* property, const QStringList& names)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().names == names)
        return;
    it.value().names = names;
    it.value().value = names.isEmpty() ? -1 : 0;
    emit enumNamesChanged(property, names);
    emit propertyChanged(property);
    emit valueChanged(property, it.value().value);
}

void QtEnumPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data();
}

void QtEnumPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}
