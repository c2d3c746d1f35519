/*
 * Stores a value, limits and a step for each 64-bit property and announces changes. Setters look
 * the property up in m_values, ignore one that is not there, correct the input to fit and emit
 * only when something stored really changed. The data is complete before the first signal goes
 * out, so a slot that calls the getters sees the new state.
 */
#include "QtInt64PropertyManager.h"

// The new minimum wins and pushes the other two up: with 0 to 10 and value 5, a minimum of 20
// makes all three 20.
void QtInt64PropertyManager::Data::setMinimumValue(qint64 newMin)
{
    minVal = newMin;
    if (maxVal < minVal)
        maxVal = minVal;
    if (value < minVal)
        value = minVal;
}

// The mirror case pushes down: with 0 to 10 and value 5, a maximum of -3 makes all three -3.
void QtInt64PropertyManager::Data::setMaximumValue(qint64 newMax)
{
    maxVal = newMax;
    if (minVal > maxVal)
        minVal = maxVal;
    if (value > maxVal)
        value = maxVal;
}

QtInt64PropertyManager::QtInt64PropertyManager(QObject* parent) : QtAbstractPropertyManager(parent)
{}

QtInt64PropertyManager::~QtInt64PropertyManager()
{
    // Must run here, while the uninitializeProperty override and m_values still exist; from the
    // base destructor the virtual call would no longer reach this class.
    clear();
}

qint64 QtInt64PropertyManager::value(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).value : 0;
}

qint64 QtInt64PropertyManager::minimum(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).minVal : 0;
}

qint64 QtInt64PropertyManager::maximum(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).maxVal : 0;
}

qint64 QtInt64PropertyManager::singleStep(const QtProperty* property) const
{
    return m_values.contains(property) ? m_values.value(property).singleStep : 0;
}

QString QtInt64PropertyManager::valueText(const QtProperty* property) const
{
    const auto it = m_values.constFind(property);
    return it == m_values.constEnd() ? QString() : QString::number(it.value().value);
}

void QtInt64PropertyManager::setValue(QtProperty* property, qint64 val)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    Data& data = it.value();
    if (data.value == val)
        return;
    const qint64 oldValue = data.value;
    if (val > data.maxVal)
        val = data.maxVal;
    if (val < data.minVal)
        val = data.minVal;
    // Clamping can lead back to the old value: at 10 in a range of 0 to 10, a request for 15
    // becomes 10 and no signal is sent.
    if (val == oldValue)
        return;
    data.value = val;
    emit propertyChanged(property);
    emit valueChanged(property, data.value);
}

// rangeChanged always comes first; the value signals follow only when the new
// range moved the value.
void QtInt64PropertyManager::notifyRange(QtProperty* property, const Data& data, qint64 oldValue)
{
    emit rangeChanged(property, data.minVal, data.maxVal);
    if (data.value != oldValue) {
        emit propertyChanged(property);
        emit valueChanged(property, data.value);
    }
}

void QtInt64PropertyManager::setMinimum(QtProperty* property, qint64 minVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().minVal == minVal)
        return;
    // Kept before the call because a new minimum may move the value, and notifyRange needs the old
    // one to tell.
    const qint64 oldValue = it.value().value;
    it.value().setMinimumValue(minVal);
    notifyRange(property, it.value(), oldValue);
}

void QtInt64PropertyManager::setMaximum(QtProperty* property, qint64 maxVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end() || it.value().maxVal == maxVal)
        return;
    const qint64 oldValue = it.value().value;
    it.value().setMaximumValue(maxVal);
    notifyRange(property, it.value(), oldValue);
}

void QtInt64PropertyManager::setRange(QtProperty* property, qint64 minVal, qint64 maxVal)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Reversed limits are swapped here, while setMinimum and setMaximum push the other limit
    // instead.
    if (minVal > maxVal)
        qSwap(minVal, maxVal);
    Data& data = it.value();
    if (data.minVal == minVal && data.maxVal == maxVal)
        return;
    const qint64 oldValue = data.value;
    // As the limits are ordered, the second call cannot move the new minimum. From 20 to 30 with
    // value 25, a range of 0 to 10 first gives 0 to 30, then 0 to 10 with value 10, and listeners
    // hear of it once.
    data.setMinimumValue(minVal);
    data.setMaximumValue(maxVal);
    notifyRange(property, data, oldValue);
}

void QtInt64PropertyManager::setSingleStep(QtProperty* property, qint64 step)
{
    const auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // A negative step counts as 0, and the comparison comes after that, so -5 on a step of 0 emits
    // nothing.
    if (step < 0)
        step = 0;
    if (it.value().singleStep == step)
        return;
    it.value().singleStep = step;
    emit singleStepChanged(property, step);
}

void QtInt64PropertyManager::initializeProperty(QtProperty* property)
{
    // Until this entry exists the setters ignore the property; assigning also resets an entry that
    // is already there.
    m_values[property] = Data();
}

void QtInt64PropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}
