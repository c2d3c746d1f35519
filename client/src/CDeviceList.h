// The device list: a tree of the cameras found, which says while it is empty
// how to find some, so that a first start does not leave the user looking
// for the right toolbar icon.
#pragma once

#include <QTreeWidget>

namespace ovra {

class CDeviceList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CDeviceList(QWidget* parent = nullptr);

    // What the empty list says.
    static QString EmptyText();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ovra
