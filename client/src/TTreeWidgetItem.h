// A tree row carrying one payload value; the payload is not owned.
#pragma once

#include <QTreeWidgetItem>

namespace ovra {

template <class T>
class TTreeWidgetItem : public QTreeWidgetItem
{
public:
    TTreeWidgetItem(const QStringList& texts, const T& payload) : QTreeWidgetItem(texts), m_payload(payload) {}
    const T& Payload() const { return m_payload; }

private:
    T m_payload;
};

} // namespace ovra
