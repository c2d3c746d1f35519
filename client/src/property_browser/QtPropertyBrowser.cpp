/*
 * Keeps trees of properties and mirrors them as rows in browsers. Properties edit their own links
 * and flags and announce it through signals of a manager; a browser listens to the managers of the
 * properties it shows and adds, refreshes or removes rows in answer. A property may sit under
 * several parents and so have several rows, which is why the browser maps each property to a list.
 * Rows belong to the browser, properties to their manager. Editors come from the factory
 * registered for the property's manager.
 */
#include "QtPropertyBrowser.h"

// ---------------------------------------------------------------------------
// QtProperty

QtProperty::QtProperty(QtAbstractPropertyManager* manager) : m_manager(manager)
{}

// Leaves every parent first (so browsers drop the rows), then the manager,
// then forgets its own sub-properties, which belong to their managers.
QtProperty::~QtProperty()
{
    // The links in both directions still stand during these signals; they are cut below, once the
    // listeners are done.
    for (QtProperty* parent : m_parentItems)
        emit parent->m_manager->propertyRemoved(this, parent);
    m_manager->propertyDestroyedBy(this);
    // A sub-property may outlive this object, so it drops its back pointer; otherwise its
    // destructor would later signal through a deleted parent.
    for (QtProperty* sub : qAsConst(m_subItems))
        sub->m_parentItems.remove(this);
    for (QtProperty* parent : qAsConst(m_parentItems))
        parent->m_subItems.removeAll(this);
}

bool QtProperty::hasValue() const
{
    return m_manager->hasValue(this);
}

QIcon QtProperty::valueIcon() const
{
    return m_manager->valueIcon(this);
}

QString QtProperty::valueText() const
{
    return m_manager->valueText(this);
}

void QtProperty::propertyChanged()
{
    emit m_manager->propertyChanged(this);
}

// Compares before storing, so a slot of propertyChanged() that sets the same value again ends here
// instead of looping.
template <class T>
void QtProperty::setMember(T& member, const T& value)
{
    if (member == value)
        return;
    member = value;
    propertyChanged();
}

void QtProperty::setToolTip(const QString& text)
{
    setMember(m_toolTip, text);
}
void QtProperty::setStatusTip(const QString& text)
{
    setMember(m_statusTip, text);
}
void QtProperty::setWhatsThis(const QString& text)
{
    setMember(m_whatsThis, text);
}
void QtProperty::setPropertyName(const QString& text)
{
    setMember(m_name, text);
}
void QtProperty::setPropertyKey(const QString& key)
{
    setMember(m_key, key);
}
void QtProperty::setEnabled(bool enable)
{
    setMember(m_enabled, enable);
}
void QtProperty::setModified(bool modified)
{
    setMember(m_modified, modified);
}
void QtProperty::setAvailable(bool available)
{
    setMember(m_available, available);
}

void QtProperty::addSubProperty(QtProperty* property)
{
    insertSubProperty(property, m_subItems.isEmpty() ? nullptr : m_subItems.last());
}

// Inserts property after afterProperty (at the front for none). A property
// cannot become its own descendant, and is listed at most once.
void QtProperty::insertSubProperty(QtProperty* property, QtProperty* afterProperty)
{
    if (!property || property == this || m_subItems.contains(property))
        return;
    // Walks everything below property, level by level. Meeting this object there means the
    // insertion would close a loop, and createItem() would then recurse without end.
    QList<QtProperty*> pending = property->subProperties();
    while (!pending.isEmpty()) {
        QtProperty* descendant = pending.takeFirst();
        if (descendant == this)
            return;
        pending += descendant->subProperties();
    }
    // For sub-properties a, b, c and afterProperty b, the index is 1 and the new one goes to
    // position 2, before c. An afterProperty that is not listed here cancels the insertion.
    int position = 0;
    if (afterProperty) {
        const int index = m_subItems.indexOf(afterProperty);
        if (index < 0)
            return;
        position = index + 1;
    }
    m_subItems.insert(position, property);
    property->m_parentItems.insert(this);
    emit m_manager->propertyInserted(property, this, afterProperty);
}

void QtProperty::removeSubProperty(QtProperty* property)
{
    if (!m_subItems.contains(property))
        return;
    // Sent while the link still stands; browsers find the rows through their own items, not
    // through m_subItems.
    emit m_manager->propertyRemoved(property, this);
    m_subItems.removeAll(property);
    property->m_parentItems.remove(this);
}

// ---------------------------------------------------------------------------
// QtAbstractPropertyManager

QtAbstractPropertyManager::QtAbstractPropertyManager(QObject* parent) : QObject(parent)
{}

// The subclass part is already destroyed, so clear() would reach only this class's
// uninitializeProperty(). Subclasses that store data per property therefore call clear() in their
// own destructor, which leaves nothing to do here.
QtAbstractPropertyManager::~QtAbstractPropertyManager()
{
    clear();
}

// Each delete takes the property out of m_properties through propertyDestroyedBy(), which is what
// ends the loop. cbegin() is fetched anew each time because that removal invalidates iterators.
void QtAbstractPropertyManager::clear() const
{
    while (!m_properties.isEmpty())
        delete *m_properties.cbegin();
}

QtProperty* QtAbstractPropertyManager::addProperty(const QString& name, const QString& key)
{
    QtProperty* property = createProperty();
    if (!property)
        return nullptr;
    // Both setters may emit propertyChanged() before the property has a value, so slots must cope
    // with a property the manager does not know yet.
    property->setPropertyName(name);
    property->setPropertyKey(key);
    m_properties.insert(property);
    initializeProperty(property);
    return property;
}

// Called from ~QtProperty(). The signal goes first, while the stored value can still be read; then
// the subclass drops its data and the set forgets the property.
void QtAbstractPropertyManager::propertyDestroyedBy(QtProperty* property)
{
    if (!m_properties.contains(property))
        return;
    emit propertyDestroyed(property);
    uninitializeProperty(property);
    m_properties.remove(property);
}

bool QtAbstractPropertyManager::hasValue(const QtProperty*) const
{
    return true;
}

QIcon QtAbstractPropertyManager::valueIcon(const QtProperty*) const
{
    return QIcon();
}

QString QtAbstractPropertyManager::valueText(const QtProperty*) const
{
    return QString();
}

void QtAbstractPropertyManager::uninitializeProperty(QtProperty*)
{}

QtProperty* QtAbstractPropertyManager::createProperty()
{
    return new QtProperty(this);
}

// ---------------------------------------------------------------------------
// QtAbstractPropertyBrowser

QtAbstractPropertyBrowser::QtAbstractPropertyBrowser(QWidget* parent) : QWidget(parent)
{}

// The view of a subclass is gone by now; only the bookkeeping is freed here.
QtAbstractPropertyBrowser::~QtAbstractPropertyBrowser()
{
    // A manager or factory that is a child of this widget is deleted in the base destructors, when
    // the hashes of this class are gone. Cutting the connections here keeps its last signals away
    // from the slots.
    for (auto it = m_managerItemCount.cbegin(); it != m_managerItemCount.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    for (QtAbstractEditorFactoryBase* factory : qAsConst(m_managerToFactory))
        disconnect(factory, nullptr, this, nullptr);
    QList<QtBrowserItem*> pending = m_topLevelIndexes.values();
    while (!pending.isEmpty()) {
        QtBrowserItem* item = pending.takeFirst();
        pending += item->m_children;
        delete item;
    }
}

QList<QtBrowserItem*> QtAbstractPropertyBrowser::topLevelItems() const
{
    QList<QtBrowserItem*> items;
    for (QtProperty* property : m_topLevelProperties)
        items.append(m_topLevelIndexes.value(property));
    return items;
}

void QtAbstractPropertyBrowser::clear()
{
    const QList<QtProperty*> properties = m_topLevelProperties;
    for (auto it = properties.crbegin(); it != properties.crend(); ++it)
        removeProperty(*it);
}

QtBrowserItem* QtAbstractPropertyBrowser::addProperty(QtProperty* property)
{
    return insertProperty(property, m_topLevelProperties.isEmpty() ? nullptr : m_topLevelProperties.last());
}

// Returns null and changes nothing for a null property, one already at top level, or an
// afterProperty that is not at top level. A property with rows under a parent can still be added
// here.
QtBrowserItem* QtAbstractPropertyBrowser::insertProperty(QtProperty* property, QtProperty* afterProperty)
{
    if (!property || m_topLevelIndexes.contains(property))
        return nullptr;
    int position = 0;
    if (afterProperty) {
        const int index = m_topLevelProperties.indexOf(afterProperty);
        if (index < 0)
            return nullptr;
        position = index + 1;
    }
    m_topLevelProperties.insert(position, property);
    QtBrowserItem* after = afterProperty ? m_topLevelIndexes.value(afterProperty) : nullptr;
    QtBrowserItem* item = createItem(property, nullptr, after);
    // Entered only after createItem() returns, so topLevelItem() does not know the row yet while
    // itemInserted() runs.
    m_topLevelIndexes.insert(property, item);
    return item;
}

// Updates both top-level containers before the rows go, so itemRemoved() sees them without the
// property. One not at top level is ignored.
void QtAbstractPropertyBrowser::removeProperty(QtProperty* property)
{
    QtBrowserItem* item = m_topLevelIndexes.take(property);
    if (!item)
        return;
    m_topLevelProperties.removeAll(property);
    removeItem(item);
}

void QtAbstractPropertyBrowser::setCurrentItem(QtBrowserItem* item)
{
    if (item == m_currentItem)
        return;
    m_currentItem = item;
    emit currentItemChanged(item);
}

void QtAbstractPropertyBrowser::unsetFactoryForManager(QtAbstractPropertyManager* manager)
{
    QtAbstractEditorFactoryBase* factory = m_managerToFactory.take(manager);
    if (!factory)
        return;
    factory->breakConnection(manager);
    // One factory may serve several managers, so its connections to this browser last until the
    // final one is unset.
    if (!m_managerToFactory.values().contains(factory))
        disconnect(factory, nullptr, this, nullptr);
}

void QtAbstractPropertyBrowser::registerFactory(QtAbstractPropertyManager* manager,
                                                QtAbstractEditorFactoryBase* factory)
{
    m_managerToFactory.insert(manager, factory);
    // A unique connection keeps a factory set for two managers from being connected twice.
    connect(factory, &QObject::destroyed, this, &QtAbstractPropertyBrowser::factoryDestroyed, Qt::UniqueConnection);
}

void QtAbstractPropertyBrowser::factoryDestroyed(QObject* factory)
{
    for (auto it = m_managerToFactory.begin(); it != m_managerToFactory.end();) {
        if (it.value() == factory)
            it = m_managerToFactory.erase(it);
        else
            ++it;
    }
}

QWidget* QtAbstractPropertyBrowser::createEditor(QtProperty* property, QWidget* parent)
{
    QtAbstractEditorFactoryBase* factory = m_managerToFactory.value(property->propertyManager());
    return factory ? factory->createEditor(property, parent) : nullptr;
}

// Makes the row of property (after the row `after` of the same parent, or
// first), then the rows of its sub-properties in order.
QtBrowserItem* QtAbstractPropertyBrowser::createItem(QtProperty* property, QtBrowserItem* parent, QtBrowserItem* after)
{
    auto* item = new QtBrowserItem(this, property, parent);
    if (parent) {
        const int index = after ? parent->m_children.indexOf(after) + 1 : 0;
        parent->m_children.insert(index, item);
    }
    // The row is listed before itemInserted() runs, so the subclass can already find it through
    // items().
    m_propertyToItems[property].append(item);
    watchManager(property->propertyManager());
    itemInserted(item, after);

    // Each sub-row goes after the one just made. The recursion ends because insertSubProperty()
    // admits no loops.
    QtBrowserItem* previous = nullptr;
    for (QtProperty* sub : property->subProperties())
        previous = createItem(sub, item, previous);
    return item;
}

// Removes a row and all below it, children first, so itemRemoved() meets a row after its
// descendants are gone. The property must still exist, as its manager is read near the end.
void QtAbstractPropertyBrowser::removeItem(QtBrowserItem* item)
{
    const QList<QtBrowserItem*> children = item->m_children;
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        removeItem(*it);

    // Done before the delete so that currentItem() does not keep pointing to a freed row.
    if (item == m_currentItem)
        setCurrentItem(nullptr);
    itemRemoved(item);

    if (item->m_parent)
        item->m_parent->m_children.removeAll(item);
    QtProperty* property = item->m_property;
    QList<QtBrowserItem*>& list = m_propertyToItems[property];
    list.removeAll(item);
    if (list.isEmpty())
        m_propertyToItems.remove(property);
    releaseManager(property->propertyManager());
    delete item;
}

// Counts rows per manager and connects only for the first. With three rows from one manager the
// count is 3 but each slot is connected once, so a change refreshes a row once, not three times.
void QtAbstractPropertyBrowser::watchManager(QtAbstractPropertyManager* manager)
{
    if (m_managerItemCount[manager]++ > 0)
        return;
    connect(manager, &QtAbstractPropertyManager::propertyInserted, this,
            &QtAbstractPropertyBrowser::onPropertyInserted);
    connect(manager, &QtAbstractPropertyManager::propertyRemoved, this, &QtAbstractPropertyBrowser::onPropertyRemoved);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtAbstractPropertyBrowser::onPropertyChanged);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
            &QtAbstractPropertyBrowser::onPropertyDestroyed);
}

// Undoes one watchManager(). At 0 just these four connections are cut, so others from the manager
// to the browser stay.
void QtAbstractPropertyBrowser::releaseManager(QtAbstractPropertyManager* manager)
{
    auto it = m_managerItemCount.find(manager);
    if (it == m_managerItemCount.end() || --it.value() > 0)
        return;
    m_managerItemCount.erase(it);
    disconnect(manager, &QtAbstractPropertyManager::propertyInserted, this,
               &QtAbstractPropertyBrowser::onPropertyInserted);
    disconnect(manager, &QtAbstractPropertyManager::propertyRemoved, this,
               &QtAbstractPropertyBrowser::onPropertyRemoved);
    disconnect(manager, &QtAbstractPropertyManager::propertyChanged, this,
               &QtAbstractPropertyBrowser::onPropertyChanged);
    disconnect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
               &QtAbstractPropertyBrowser::onPropertyDestroyed);
}

// Adds a row under each row that shows parent. The row of after differs from one parent row to the
// next, so it is looked up every time; with after null nothing matches and the new row goes first.
void QtAbstractPropertyBrowser::onPropertyInserted(QtProperty* property, QtProperty* parent, QtProperty* after)
{
    const QList<QtBrowserItem*> parentItems = m_propertyToItems.value(parent);
    for (QtBrowserItem* parentItem : parentItems) {
        QtBrowserItem* afterItem = nullptr;
        for (QtBrowserItem* child : qAsConst(parentItem->m_children)) {
            if (after && child->m_property == after) {
                afterItem = child;
                break;
            }
        }
        createItem(property, parentItem, afterItem);
    }
}

// Works on copies because removeItem() edits the originals. The parent rows survive the loop,
// since a parent cannot lie below its own sub-property.
void QtAbstractPropertyBrowser::onPropertyRemoved(QtProperty* property, QtProperty* parent)
{
    const QList<QtBrowserItem*> parentItems = m_propertyToItems.value(parent);
    for (QtBrowserItem* parentItem : parentItems) {
        const QList<QtBrowserItem*> children = parentItem->m_children;
        for (QtBrowserItem* child : children) {
            if (child->m_property == property)
                removeItem(child);
        }
    }
}

void QtAbstractPropertyBrowser::onPropertyChanged(QtProperty* property)
{
    const QList<QtBrowserItem*> items = m_propertyToItems.value(property);
    for (QtBrowserItem* item : items)
        itemChanged(item);
}

// Only a top-level row can be left at this point: ~QtProperty() has already had the rows under
// parents removed through propertyRemoved().
void QtAbstractPropertyBrowser::onPropertyDestroyed(QtProperty* property)
{
    removeProperty(property);
}
