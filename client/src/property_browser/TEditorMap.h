// The two maps every editor factory keeps: property to its open editors and
// editor back to its property. An editor leaves both when it is destroyed.
#pragma once

#include <QList>
#include <QMap>

class QtProperty;

template <class Editor>
class TEditorMap
{
public:
    void add(QtProperty* property, Editor* editor)
    {
        m_editors[property].append(editor);
        m_properties.insert(editor, property);
    }

    QList<Editor*> editors(QtProperty* property) const { return m_editors.value(property); }

    // The property of a registered editor, else none.
    QtProperty* property(const QObject* editor) const
    {
        for (auto it = m_properties.cbegin(); it != m_properties.cend(); ++it) {
            if (it.key() == editor)
                return it.value();
        }
        return nullptr;
    }

    void remove(const QObject* object)
    {
        for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
            if (it.key() != object)
                continue;
            Editor* editor = it.key();
            QtProperty* property = it.value();
            m_properties.erase(it);
            QList<Editor*>& list = m_editors[property];
            list.removeAll(editor);
            if (list.isEmpty())
                m_editors.remove(property);
            return;
        }
    }

    // Deletes every editor still listed; for the factory's destructor.
    void deleteAll()
    {
        const QList<Editor*> editors = m_properties.keys();
        m_properties.clear();
        m_editors.clear();
        qDeleteAll(editors);
    }

private:
    QMap<QtProperty*, QList<Editor*>> m_editors;
    QMap<Editor*, QtProperty*> m_properties;
};
