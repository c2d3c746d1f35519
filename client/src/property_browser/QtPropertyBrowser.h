// The property-browser layer: properties made by managers, editor factories
// that give each property a widget and keep it in step with the manager, and
// browsers that show properties as rows of browser items.
//
// A property carries, beside its display name, a key (the name its creator
// knows it by; the feature browser stores a GenICam node name there) and an
// availability flag (false when the value behind it cannot be read at
// present). Every setter of a property has its manager emit
// propertyChanged() only when the stored value really changes.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QWidget>

class QtAbstractPropertyManager;
class QtAbstractPropertyBrowser;

class QtProperty
{
public:
    virtual ~QtProperty();

    QList<QtProperty*> subProperties() const { return m_subItems; }
    QtAbstractPropertyManager* propertyManager() const { return m_manager; }

    QString toolTip() const { return m_toolTip; }
    QString statusTip() const { return m_statusTip; }
    QString whatsThis() const { return m_whatsThis; }
    QString propertyName() const { return m_name; }
    QString propertyKey() const { return m_key; }
    bool isEnabled() const { return m_enabled; }
    bool isModified() const { return m_modified; }
    bool isAvailable() const { return m_available; }

    bool hasValue() const;
    QIcon valueIcon() const;
    QString valueText() const;

    void setToolTip(const QString& text);
    void setStatusTip(const QString& text);
    void setWhatsThis(const QString& text);
    void setPropertyName(const QString& text);
    void setPropertyKey(const QString& key);
    void setEnabled(bool enable);
    void setModified(bool modified);
    void setAvailable(bool available);

    void addSubProperty(QtProperty* property);
    void insertSubProperty(QtProperty* property, QtProperty* afterProperty);
    void removeSubProperty(QtProperty* property);

protected:
    explicit QtProperty(QtAbstractPropertyManager* manager);
    void propertyChanged();

private:
    friend class QtAbstractPropertyManager;
    template <class T>
    void setMember(T& member, const T& value);

    QSet<QtProperty*> m_parentItems;
    QList<QtProperty*> m_subItems;
    QString m_toolTip;
    QString m_statusTip;
    QString m_whatsThis;
    QString m_name;
    QString m_key;
    bool m_enabled = true;
    bool m_modified = false;
    bool m_available = true;
    QtAbstractPropertyManager* m_manager;
};

class QtAbstractPropertyManager : public QObject
{
    Q_OBJECT
public:
    explicit QtAbstractPropertyManager(QObject* parent = nullptr);
    ~QtAbstractPropertyManager() override;

    QSet<QtProperty*> properties() const { return m_properties; }
    // Deletes every property of this manager.
    void clear() const;

    // Creates a property, names it, sets its key, enters it into the set and
    // only then initialises it, so initializeProperty() sees the key.
    QtProperty* addProperty(const QString& name = QString(), const QString& key = QString());

signals:
    void propertyInserted(QtProperty* property, QtProperty* parent, QtProperty* after);
    void propertyChanged(QtProperty* property);
    void propertyRemoved(QtProperty* property, QtProperty* parent);
    void propertyDestroyed(QtProperty* property);

protected:
    virtual bool hasValue(const QtProperty* property) const;
    virtual QIcon valueIcon(const QtProperty* property) const;
    virtual QString valueText(const QtProperty* property) const;
    virtual void initializeProperty(QtProperty* property) = 0;
    virtual void uninitializeProperty(QtProperty* property);
    virtual QtProperty* createProperty();

private:
    friend class QtProperty;
    void propertyDestroyedBy(QtProperty* property);

    QSet<QtProperty*> m_properties;
};

class QtAbstractEditorFactoryBase : public QObject
{
    Q_OBJECT
public:
    virtual QWidget* createEditor(QtProperty* property, QWidget* parent) = 0;

signals:
    // An editor of the property kept a typed value back, for this reason.
    void valueRefused(QtProperty* property, const QString& reason);

protected:
    explicit QtAbstractEditorFactoryBase(QObject* parent = nullptr) : QObject(parent) {}
    virtual void breakConnection(QtAbstractPropertyManager* manager) = 0;
    virtual void managerDestroyed(QObject* manager) = 0;

    friend class QtAbstractPropertyBrowser;
};

template <class PropertyManager>
class QtAbstractEditorFactory : public QtAbstractEditorFactoryBase
{
public:
    explicit QtAbstractEditorFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}

    QWidget* createEditor(QtProperty* property, QWidget* parent) override
    {
        PropertyManager* manager = propertyManager(property);
        return manager ? createEditor(manager, property, parent) : nullptr;
    }

    void addPropertyManager(PropertyManager* manager)
    {
        if (!manager || m_managers.contains(manager))
            return;
        m_managers.insert(manager);
        connectPropertyManager(manager);
        connect(manager, &QObject::destroyed, this, &QtAbstractEditorFactory::managerDestroyed);
    }

    void removePropertyManager(PropertyManager* manager)
    {
        if (!m_managers.contains(manager))
            return;
        disconnect(manager, &QObject::destroyed, this, &QtAbstractEditorFactory::managerDestroyed);
        disconnectPropertyManager(manager);
        m_managers.remove(manager);
    }

    QSet<PropertyManager*> propertyManagers() const { return m_managers; }

    // The manager of property when this factory serves it, else none.
    PropertyManager* propertyManager(QtProperty* property) const
    {
        QtAbstractPropertyManager* manager = property ? property->propertyManager() : nullptr;
        for (PropertyManager* served : m_managers) {
            if (served == manager)
                return served;
        }
        return nullptr;
    }

protected:
    virtual void connectPropertyManager(PropertyManager* manager) = 0;
    virtual QWidget* createEditor(PropertyManager* manager, QtProperty* property, QWidget* parent) = 0;
    virtual void disconnectPropertyManager(PropertyManager* manager) = 0;

    void managerDestroyed(QObject* manager) override
    {
        for (PropertyManager* served : m_managers) {
            if (served == manager) {
                m_managers.remove(served);
                return;
            }
        }
    }

private:
    void breakConnection(QtAbstractPropertyManager* manager) override
    {
        for (PropertyManager* served : m_managers) {
            if (served == manager) {
                removePropertyManager(served);
                return;
            }
        }
    }

    QSet<PropertyManager*> m_managers;
};

class QtBrowserItem
{
public:
    QtProperty* property() const { return m_property; }
    QtBrowserItem* parent() const { return m_parent; }
    QList<QtBrowserItem*> children() const { return m_children; }
    QtAbstractPropertyBrowser* browser() const { return m_browser; }

private:
    friend class QtAbstractPropertyBrowser;
    QtBrowserItem(QtAbstractPropertyBrowser* browser, QtProperty* property, QtBrowserItem* parent)
        : m_browser(browser), m_property(property), m_parent(parent)
    {}

    QtAbstractPropertyBrowser* m_browser;
    QtProperty* m_property;
    QtBrowserItem* m_parent;
    QList<QtBrowserItem*> m_children;
};

// A browser shows its top-level properties with all their sub-properties. It
// follows the managers: a sub-property inserted or removed later appears or
// disappears in every place its parent is shown, and a changed property has
// every row that shows it refreshed.
class QtAbstractPropertyBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit QtAbstractPropertyBrowser(QWidget* parent = nullptr);
    ~QtAbstractPropertyBrowser() override;

    QList<QtProperty*> properties() const { return m_topLevelProperties; }
    QList<QtBrowserItem*> items(QtProperty* property) const { return m_propertyToItems.value(property); }
    QtBrowserItem* topLevelItem(QtProperty* property) const { return m_topLevelIndexes.value(property); }
    QList<QtBrowserItem*> topLevelItems() const;
    // Removes every top-level property from the view; deletes none of them.
    void clear();

    template <class PropertyManager>
    void setFactoryForManager(PropertyManager* manager, QtAbstractEditorFactory<PropertyManager>* factory)
    {
        unsetFactoryForManager(manager);
        factory->addPropertyManager(manager);
        registerFactory(manager, factory);
    }
    void unsetFactoryForManager(QtAbstractPropertyManager* manager);

    QtBrowserItem* currentItem() const { return m_currentItem; }
    void setCurrentItem(QtBrowserItem* item);

signals:
    void currentItemChanged(QtBrowserItem* current);

public slots:
    QtBrowserItem* addProperty(QtProperty* property);
    QtBrowserItem* insertProperty(QtProperty* property, QtProperty* afterProperty);
    void removeProperty(QtProperty* property);

protected:
    virtual void itemInserted(QtBrowserItem* item, QtBrowserItem* afterItem) = 0;
    virtual void itemRemoved(QtBrowserItem* item) = 0;
    virtual void itemChanged(QtBrowserItem* item) = 0;
    // An editor for property from the factory set for its manager, or none.
    virtual QWidget* createEditor(QtProperty* property, QWidget* parent);

private:
    void registerFactory(QtAbstractPropertyManager* manager, QtAbstractEditorFactoryBase* factory);
    void factoryDestroyed(QObject* factory);
    QtBrowserItem* createItem(QtProperty* property, QtBrowserItem* parent, QtBrowserItem* after);
    void removeItem(QtBrowserItem* item);
    void watchManager(QtAbstractPropertyManager* manager);
    void releaseManager(QtAbstractPropertyManager* manager);

    void onPropertyInserted(QtProperty* property, QtProperty* parent, QtProperty* after);
    void onPropertyRemoved(QtProperty* property, QtProperty* parent);
    void onPropertyChanged(QtProperty* property);
    void onPropertyDestroyed(QtProperty* property);

    QList<QtProperty*> m_topLevelProperties;
    QHash<QtProperty*, QtBrowserItem*> m_topLevelIndexes;
    QHash<QtProperty*, QList<QtBrowserItem*>> m_propertyToItems;
    QHash<QtAbstractPropertyManager*, int> m_managerItemCount;
    QHash<QtAbstractPropertyManager*, QtAbstractEditorFactoryBase*> m_managerToFactory;
    QtBrowserItem* m_currentItem = nullptr;
};
