// Every modal box of the viewer goes through Ask, so that tests answer it
// instead of a person (SetHandler) and never block on a box.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace ovra {

struct SAskRequest
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

class CAsk
{
public:
    using Handler = std::function<void(const SAskRequest&)>;

    // Shows the box modally (parent may be null) and returns when it closes.
    static void Show(QWidget* parent, const SAskRequest& request);
    // Replaces the box for tests; an empty handler restores it.
    static void SetHandler(Handler handler);
};

} // namespace ovra
